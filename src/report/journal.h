// journal: the rollback journal of the results file, as plain data and
// rules, with no platform call: its bytes, what a run makes of what lies at
// its name, and what the run then does. results_file.cpp makes the calls.
//
// A journal holds the results file's bytes as they were before a run's
// writes, so that a run killed in the middle of them leaves what the next
// run needs to put the file back. Its layout: the 16 bytes of journalMagic;
// the identity of the file it belongs to (4 bytes that were once the
// volume's serial number, written as zeros and not read, then the high and
// low half of the file index, 4 bytes each) and the file's last-write time
// then (8 bytes); the file's bytes; their length (8 bytes); and the 64-bit
// FNV-1a hash of everything before the hash, the head included (8 bytes).
// All numbers are little-endian.
//
// Whether a complete journal is still the file's (hot) rests on two
// signals. The identity: a journal of another file (a folder copied, a file
// renamed over the results file) or of a file that is gone is never put
// back. And the time: a killed run's writes land after the file's last
// write that the journal records and just after the journal was completed,
// so the file's last-write time lies between the two, or at most 10 seconds
// (and 5 for each MiB of the file) after the journal's own; a file that the user made anew or
// changed later lies after that, even where the platform gave a new file the old identity (Wine on
// ext4 does at once), and one copied back with an older time lies before. A run that puts a journal
// back first writes to it again, so that its time is that run's: a run killed while putting it back
// leaves it hot. A file that holds the journal's bytes needs nothing put back. Where the two cannot
// tell (a file made anew within seconds of the kill), the journal is put back: the rule errs
// towards the file as the killed run found it.
#pragma once

#include <cstdint>
#include <string>

#include "winsys/winsys.h"

namespace report {

constexpr const char journalMagic[] = "Zarvik journal\r\n";

// How long after the journal's last write the file's may lie for the file
// to count as written by the run that made it (or by one that was putting
// it back): longer than five writes take at their slowest, 10 seconds and 5
// more for each whole MiB the journal holds (five rewrites at 1 MiB/s).
constexpr std::uint64_t fileTimeSecond = 10000000;  // FILETIME ticks
constexpr std::uint64_t journalTimeAfter = 10 * fileTimeSecond;
constexpr std::uint64_t journalTimePerMebibyte = 5 * fileTimeSecond;

// The journal of a file with identity `file`, last written at
// `lastWriteTime`, that holds `content`.
[[nodiscard]] std::string journalBytes(const winsys::FileIdentity& file,
                                       std::uint64_t lastWriteTime, const std::string& content);

// What a run found at a name: nothing, a folder, a file it could not open
// or read whole, or a file with these bytes and this last-write time.
struct Look {
  enum class Kind { absent, folder, unreadable, read };
  Kind kind = Kind::absent;
  winsys::FileIdentity identity{};
  std::uint64_t lastWriteTime = 0;
  std::string bytes{};
};

// What lies at the journal's name, beside the results file.
enum class JournalState {
  absent,      // nothing
  notOurs,     // a folder, or a file that is no journal of ours
  incomplete,  // ours, cut short or failing its hash: never complete, the
               // file never touched
  hot,         // complete, of this file, and the file changed by the run
               // that made it: to be put back
  unchanged,   // complete, of this file, which holds its bytes already
  stale,       // complete, but of another file, of a file that is gone, or
               // of one changed after that run (made anew, edited)
  cannotTell,  // the journal, or the results file, cannot be read whole
};

// The state of `journal` for the results file as `file` found it. Pure.
[[nodiscard]] JournalState classifyJournal(const Look& journal, const Look& file);

// The bytes a complete journal holds (for hot, unchanged and stale ones).
[[nodiscard]] std::string journalContent(const std::string& journal);

// What a run does with its five writes.
enum class Writes {
  withJournal,     // make its own journal first (without one when none can be made)
  withoutJournal,  // the name is taken: write without one
  none,            // write nothing
};

// What a run does with what lies at the journal's name, from its state.
// A put back that fails writes nothing and leaves the journal as it is.
struct JournalPlan {
  bool putBack = false;          // its bytes go back into the file first
  bool dispose = false;          // then it is emptied (no run puts back an empty
                                 // journal) and removed
  Writes writes = Writes::none;  // then, when it is gone or emptied
  // When it could neither be emptied nor removed.
  Writes writesIfItStays = Writes::none;
};

// The one table from a state to a plan. Pure.
[[nodiscard]] JournalPlan planFor(JournalState state);

}  // namespace report
