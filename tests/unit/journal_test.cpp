// The journal's rules as plain data: what a run makes of what lies at the
// journal's name (classifyJournal), with no platform in between. What the
// run then does with each state is shown through its effects, in
// report_test.cpp.
#include "report/journal.h"

#include <gtest/gtest.h>

#include <string>

#include "journal.h"

namespace {

using report::JournalState;
using report::Look;

const winsys::FileIdentity fileIdentity = {0x2, 0x100};
// The journal of that file as a run makes it, and as an older one made it,
// with the volume's serial number in front of the index.
const journal::Identity journaled = {0, 0x2, 0x100};
const journal::Identity journaledByAnOlderRun = {0x1234ABCD, 0x2, 0x100};
const std::string before = "[Other]\r\nKey=kept\r\n";
const std::string cut = "[Other]\r\nKe";
constexpr std::uint64_t second = report::fileTimeSecond;
constexpr std::uint64_t journalTime = 0x01D8000000000000u;

Look readJournal(const std::string& bytes) {
  return {.kind = Look::Kind::read, .lastWriteTime = journalTime, .bytes = bytes};
}

// The file's last-write time that the journal records: when it was last
// written before the run that made the journal.
constexpr std::uint64_t journaledFileTime = journalTime - 5 * second;
const Look completeJournal = readJournal(journal::complete(journaled, before, journaledFileTime));

// The results file with `bytes`, last written `after` ticks after the
// journal (before it, when negative).
Look file(const std::string& bytes, std::int64_t after,
          const winsys::FileIdentity& identity = fileIdentity) {
  return {.kind = Look::Kind::read,
          .identity = identity,
          .lastWriteTime = journalTime + static_cast<std::uint64_t>(after),
          .bytes = bytes};
}

std::string withByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

struct ClassifyRow {
  const char* what;
  Look journal;
  Look file;
  JournalState state;
};

TEST(ClassifyJournal, TellsWhatLiesAtTheJournalsName) {
  const Look killedFile = file(cut, 1000);
  const Look unreadable = {.kind = Look::Kind::unreadable};
  const std::string whole = completeJournal.bytes;
  // Its whole size a little over 2 MiB, so two MiB more for the writes.
  const Look largeJournal = readJournal(
      journal::complete(journaled, std::string(2 * 1024 * 1024, 'x'), journaledFileTime));
  const ClassifyRow rows[] = {
      {"nothing", {}, killedFile, JournalState::absent},
      {"a folder", {.kind = Look::Kind::folder}, killedFile, JournalState::notOurs},
      {"a user's file", readJournal("[Mine]\r\n"), killedFile, JournalState::notOurs},
      {"a journal that cannot be opened or read", unreadable, killedFile, JournalState::cannotTell},
      {"the file cannot be read whole", completeJournal, unreadable, JournalState::cannotTell},
      {"the file cannot be read, and nothing at the name",
       {},
       unreadable,
       JournalState::cannotTell},
      {"empty", readJournal(""), killedFile, JournalState::incomplete},
      {"cut in its magic", readJournal(whole.substr(0, 9)), killedFile, JournalState::incomplete},
      {"cut in its bytes", readJournal(whole.substr(0, whole.size() - 1)), killedFile,
       JournalState::incomplete},
      {"its content disagrees with the hash", readJournal(withByte(whole, 30, 'X')), killedFile,
       JournalState::incomplete},
      {"its head (identity) disagrees with the hash", readJournal(withByte(whole, 20, 'X')),
       killedFile, JournalState::incomplete},
      {"its hash holds, its recorded length does not",
       readJournal(journal::complete(journaled, before, journaledFileTime, before.size() + 1)),
       killedFile, JournalState::incomplete},
      {"the file changed within the run that made it", completeJournal, killedFile,
       JournalState::hot},
      {"the file changed at the journal's last write", completeJournal, file(cut, 0),
       JournalState::hot},
      {"the file changed 10 s after the journal (the latest a run's writes count)", completeJournal,
       file(cut, 10 * second), JournalState::hot},
      {"the file changed just later than that", completeJournal, file(cut, 10 * second + 1),
       JournalState::stale},
      {"a journal of 2 MiB: the file changed 20 s after it", largeJournal, file(cut, 20 * second),
       JournalState::hot},
      {"a journal of 2 MiB: the file changed just later", largeJournal, file(cut, 20 * second + 1),
       JournalState::stale},
      {"the file changed no earlier than the time the journal records", completeJournal,
       file(cut, -5 * static_cast<std::int64_t>(second)), JournalState::hot},
      {"the file older than that (a copy put back with its time)", completeJournal,
       file(cut, -5 * static_cast<std::int64_t>(second) - 1), JournalState::stale},
      {"the file holds the journal's bytes", completeJournal, file(before, 1000),
       JournalState::unchanged},
      {"the file holds them, written long ago", completeJournal, file(before, -3600 * second),
       JournalState::unchanged},
      {"the file of another low index", completeJournal, file(cut, 1000, {0x2, 0x101}),
       JournalState::stale},
      {"the file of another high index", completeJournal, file(cut, 1000, {0x3, 0x100}),
       JournalState::stale},
      {"an older run's journal, a volume's serial number before the index",
       readJournal(journal::complete(journaledByAnOlderRun, before, journaledFileTime)), killedFile,
       JournalState::hot},
      {"no file", completeJournal, {}, JournalState::stale},
      {"a folder at the file's name",
       completeJournal,
       {.kind = Look::Kind::folder},
       JournalState::stale},
  };
  for (const ClassifyRow& row : rows) {
    EXPECT_EQ(report::classifyJournal(row.journal, row.file), row.state) << row.what;
  }
}

TEST(JournalBytes, AreTheLayoutTheTestsBuild) {
  EXPECT_EQ(report::journalBytes(fileIdentity, journalTime, before),
            journal::complete(journaled, before, journalTime));
  EXPECT_EQ(report::journalContent(journal::complete(journaled, before)), before);
  EXPECT_EQ(report::journalContent(journal::complete(journaled, "")), "");
}

}  // namespace
