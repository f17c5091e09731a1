#include "report/journal.h"

namespace report {
namespace {

constexpr std::size_t magicSize = sizeof journalMagic - 1;
// Where the file's index begins: behind the magic and the 4 bytes a run
// once wrote the volume's serial number into, which are not read (a
// journal of an older run then names the file as one of today's does).
constexpr std::size_t indexAt = magicSize + 4;
constexpr std::size_t identitySize = indexAt + 8;
constexpr std::size_t headSize = identitySize + 8;
constexpr std::size_t tailSize = 16;

// 64-bit FNV-1a over `size` bytes at `bytes`.
std::uint64_t fnv1a(const char* bytes, std::size_t size) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 0x100000001B3u;
  }
  return hash;
}

void putNumber(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

std::uint64_t takeNumber(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::string headOf(const winsys::FileIdentity& file) {
  std::string head = journalMagic;
  putNumber(head, 0, 4);
  putNumber(head, file.fileIndexHigh, 4);
  putNumber(head, file.fileIndexLow, 4);
  return head;
}

// Whether `bytes` begin as a journal of ours does (or are a start of that).
bool beginsAsOurs(const std::string& bytes) {
  const std::size_t begun = bytes.size() < magicSize ? bytes.size() : magicSize;
  return bytes.compare(0, begun, journalMagic, begun) == 0;
}

// Whether `bytes` are a whole journal: as long as the length they record
// says, with the hash of all that comes before it.
bool complete(const std::string& bytes) {
  if (bytes.size() < headSize + tailSize) return false;
  const std::uint64_t length = takeNumber(bytes, bytes.size() - tailSize, 8);
  return length == bytes.size() - headSize - tailSize &&
         takeNumber(bytes, bytes.size() - 8, 8) == fnv1a(bytes.data(), bytes.size() - 8);
}

// Whether the file, last written at `fileTime`, can have been written by
// the run that made the journal `bytes` (or by one putting it back).
bool writtenByThatRun(std::uint64_t fileTime, const std::string& bytes, std::uint64_t journalTime) {
  const std::uint64_t slowest = journalTimeAfter + (bytes.size() >> 20) * journalTimePerMebibyte;
  return fileTime >= takeNumber(bytes, identitySize, 8) && fileTime <= journalTime + slowest;
}

constexpr JournalPlan leftAsItIs(Writes writes) {
  JournalPlan plan;
  plan.writes = writes;
  return plan;
}

constexpr JournalPlan disposed(Writes writes, Writes writesIfItStays) {
  JournalPlan plan;
  plan.dispose = true;
  plan.writes = writes;
  plan.writesIfItStays = writesIfItStays;
  return plan;
}

constexpr JournalPlan putBackAndDisposed(Writes writes, Writes writesIfItStays) {
  JournalPlan plan = disposed(writes, writesIfItStays);
  plan.putBack = true;
  return plan;
}

}  // namespace

std::string journalBytes(const winsys::FileIdentity& file, std::uint64_t lastWriteTime,
                         const std::string& content) {
  std::string bytes = headOf(file);
  putNumber(bytes, lastWriteTime, 8);
  bytes += content;
  putNumber(bytes, content.size(), 8);
  putNumber(bytes, fnv1a(bytes.data(), bytes.size()), 8);
  return bytes;
}

std::string journalContent(const std::string& journal) {
  return journal.substr(headSize, journal.size() - headSize - tailSize);
}

JournalState classifyJournal(const Look& journal, const Look& file) {
  // Without the file's bytes a run can neither compare nor put back.
  if (file.kind == Look::Kind::unreadable) return JournalState::cannotTell;
  switch (journal.kind) {
    case Look::Kind::absent: return JournalState::absent;
    case Look::Kind::folder: return JournalState::notOurs;
    case Look::Kind::unreadable: return JournalState::cannotTell;
    case Look::Kind::read: break;
  }
  if (!beginsAsOurs(journal.bytes)) return JournalState::notOurs;
  if (!complete(journal.bytes)) return JournalState::incomplete;
  if (file.kind != Look::Kind::read ||
      journal.bytes.compare(indexAt, identitySize - indexAt, headOf(file.identity), indexAt,
                            identitySize - indexAt) != 0) {
    return JournalState::stale;
  }
  if (journalContent(journal.bytes) == file.bytes) return JournalState::unchanged;
  return writtenByThatRun(file.lastWriteTime, journal.bytes, journal.lastWriteTime)
             ? JournalState::hot
             : JournalState::stale;
}

JournalPlan planFor(JournalState state) {
  switch (state) {
    case JournalState::absent: return leftAsItIs(Writes::withJournal);
    case JournalState::notOurs: return leftAsItIs(Writes::withoutJournal);
    // Never put back, whatever becomes of them: taking the name, they only
    // keep this run from a journal of its own.
    case JournalState::incomplete:
    case JournalState::stale: return disposed(Writes::withJournal, Writes::withoutJournal);
    // One that stays whole once the file holds its bytes would put the file
    // back again over later writes: nothing is written until it is gone.
    case JournalState::hot: return putBackAndDisposed(Writes::withJournal, Writes::none);
    case JournalState::unchanged: return disposed(Writes::withJournal, Writes::none);
    // It may be hot: nothing is written until it can be read.
    case JournalState::cannotTell: break;
  }
  return leftAsItIs(Writes::none);
}

}  // namespace report
