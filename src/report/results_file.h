// results_file: the INI file in which a run records what it found.
//
// The results file lies beside the executable, named after it, lower-cased,
// with ".ini" in the place of its final ".exe"; the program only ever writes
// it, one section "LastResults" of five keys. Nothing here reports a failure:
// a write the platform refuses leaves the run to go on as before.
//
// Runs started at the same time must not mix their writes, and a run killed
// during them must not lose the file: the platform's profile functions read
// and rewrite (truncate, then write) the whole file for each key, with no
// lock between processes. Each run therefore owns a named mutex in the
// session's namespace while it writes, named after the identity of the
// folder that holds the file and the file's name (resultsMutexName), so
// that every spelling of the path shares it (folders of other volumes with
// the same index share it too: their runs only take turns); a run waits at most 10 seconds
// for it and, when it cannot own it (not made, wait failed or gave up),
// leaves the file alone. The writes go to the file itself, so that its
// identity, links, attributes, permissions and sharing stay as they are.
// Where the bytes the run has read show that one WritePrivateProfileSectionA
// leaves exactly the bytes of the five WritePrivateProfileStringA calls
// (section_write.h), the run makes that one call, which reads and rewrites
// the file once instead of five times; everywhere else it makes the five.
// Before them the run reads the file whole and copies its bytes into a
// journal beside it (resultsJournalPath; its layout and rules in
// report/journal.h), created new and flushed to the disk; after them the
// file is flushed and the journal removed (emptied where its name stays).
// A write that fails has the run put the bytes it read back itself. A run that finds a hot
// journal of the file (its run was killed during its writes) puts those
// bytes back into the file first, in place, as a rollback journal does.
#pragma once

#include <string>

#include "report/report.h"
#include "winsys/winsys.h"

namespace report {

// The prefix of the mutex names that guard results files.
constexpr const char resultsMutexPrefix[] = "Local\\Zarvik.";

// The name of the mutex that guards results file `fileName` (lowered, no
// folder) in the folder whose identity getFileIdentity gave as `folder`:
// resultsMutexPrefix, the high and the low half of the file index as 8
// lower-case hex digits each, ".", and the 64-bit FNV-1a hash of the file
// name's bytes as 16 hex digits. Always 46 bytes with no backslash behind
// the prefix.
[[nodiscard]] std::string resultsMutexName(const winsys::FileIdentity& folder,
                                           const std::string& fileName);

// The name used instead when the folder cannot be opened, from `resultsPath`
// (the lowered full path, as writeResultsFile builds it): resultsMutexPrefix
// and the 64-bit FNV-1a hash of the path's bytes as 16 lower-case hex
// digits. Always 29 bytes with no backslash behind the prefix, however long
// the path; the empty path gives the hash's offset basis, cbf29ce484222325.
[[nodiscard]] std::string resultsMutexName(const std::string& resultsPath);

// The journal of the results file at `resultsPath`: the same path with
// "-journal" behind it, the one name beside the file that a run ever makes.
[[nodiscard]] std::string resultsJournalPath(const std::string& resultsPath);

// `value` with each CR and each LF byte made a blank, so that it stays on
// its key's line in the results file; every other byte unchanged.
[[nodiscard]] std::string oneLineValue(const std::string& value);

// Writes Class, Name, Caption (each through oneLineValue, an empty one as an
// empty text), Handle (the unsigned handleText) and bMatch (the
// matchWording), in that order, into section "LastResults" of the results
// file; where the five writes are made, all five are, whatever each
// returns. The path comes from
// GetModuleFileNameA for the executable: when it fails (0) the writes go to
// the empty file name, which the platform refuses, with no lock and no journal;
// when it fills the whole MAX_PATH buffer (the path was cut short) or the
// lowered path does not end in ".exe", nothing is written, so the executable
// or some other file is never touched.
// For a named file: the folder is opened (CreateFileA with
// FILE_FLAG_BACKUP_SEMANTICS) for its identity and closed again, the mutex
// made and waited for; when it is not owned, nothing more happens. Owned,
// the run reads the file whole (opened for reading, shared all ways; its
// identity, last-write time, length and bytes), then what lies at the
// journal's name (its attributes; a file opened for reading and read as far
// as it begins as a journal of ours), and does what planFor says for the
// state classifyJournal gives: puts a hot journal's bytes back into the
// file from its start, ends the file behind them (SetEndOfFile) and flushes
// it, having first written the journal's last bytes again; empties the
// journal (opened for writing where it can be) and removes it, and asks
// for its attributes afterwards, since the platform may answer that it
// removed one that stays. Then, with a journal: the run's own is created
// with CREATE_NEW (so nothing there is ever opened or replaced), shared for
// deleting only, filled, and flushed (FlushFileBuffers); when any of that
// fails it is removed and the run writes without one. Then, for a file
// that exists, the disk is asked for its room (GetDiskFreeSpaceA on the
// folder): without room for the values and a cluster, or when it cannot
// tell, nothing is written and the journal removed. Then the writes to the
// file: the one section write where sectionWriteGivesTheSameBytes admits it
// for the bytes the run read, or for no file when there was none; the five
// writes otherwise. When the one or any of the five fails, the file is put
// back to the bytes the run read (unless it holds them still); once the
// file is whole, the file is flushed and the journal removed, then closed,
// and emptied only where its name stays. A file that exists but cannot be read whole, or a journal
// that cannot be read, has the run write nothing.
// The mutex is released (only when owned) and closed at the end.
void writeResultsFile(const Results& results);

}  // namespace report
