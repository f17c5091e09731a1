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
// that every spelling of the path shares it; a run waits at most 10 seconds
// for it and, when it cannot own it (not made, wait failed or gave up),
// leaves the file alone. The writes go to the file itself, so that its
// identity, links, attributes, permissions and sharing stay as they are.
// Where the bytes the run read for its journal (or that there is no file)
// show that one WritePrivateProfileSectionA leaves exactly the bytes of the
// five WritePrivateProfileStringA calls (section_write.h), the run makes
// that one call, which reads and rewrites the file once instead of five
// times; everywhere else it makes the five.
// Before them the run copies the file's bytes into a journal beside it
// (resultsJournalPath), created new and flushed to the disk; after them the
// file is flushed and the journal removed. A run that finds a complete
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
// folder) in the folder whose identity GetFileInformationByHandle gave as
// `folder`: resultsMutexPrefix, the volume serial number, the high and the
// low half of the file index as 8 lower-case hex digits each, ".", and the
// 64-bit FNV-1a hash of the file name's bytes as 16 hex digits. Always 54
// bytes with no backslash behind the prefix.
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
// the run first settles what lies at the journal's name:
// - nothing: the run makes its journal;
// - a complete journal of this file (the identity it records is the file's):
//   its bytes are written back into the file from its start, the file is
//   ended behind them (SetEndOfFile) and flushed, and the journal removed;
//   the run then makes its own journal. Where the file cannot be put back,
//   or the journal not removed once it is, the run writes nothing;
// - a journal of ours that is not complete (a run was killed while making
//   it, before it touched the file): removed, and the run makes its own;
// - anything else (a folder, a file that is no journal of ours, a journal
//   of another file or of a file that is gone, one that cannot be opened or
//   removed): left as it is, and the run writes without a journal.
// The journal is made only when the file exists and can be read: created
// with CREATE_NEW (so nothing there is ever opened or replaced), shared for
// deleting only, filled, and flushed (FlushFileBuffers); when any of that
// fails it is removed and the run writes without one. Then the writes to
// the file: the one section write where sectionWriteGivesTheSameBytes
// admits it, for the bytes the journal was made from or, with no journal
// and no file (GetFileAttributesA), for no file; the five writes otherwise,
// and wherever the bytes are not known. Then, with a journal, the file is
// flushed and the journal
// removed while still open (emptied instead when the platform refuses).
// The mutex is released (only when owned) and closed at the end.
void writeResultsFile(const Results& results);

}  // namespace report
