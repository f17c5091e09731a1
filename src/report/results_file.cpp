#include "report/results_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "report/section_write.h"

namespace report {
namespace {

const char exeExtension[] = ".exe";
const char iniExtension[] = ".ini";
// The journal's name is the results file's with this behind it.
const char journalSuffix[] = "-journal";

// Readers, scanners and backup programs may hold the results file open, and
// anyone may change its folder: opening them shared all three ways leaves
// all of that as it is.
constexpr std::uint32_t shareAll =
    winsys::fileShareRead | winsys::fileShareWrite | winsys::fileShareDelete;

// How long a run waits for another run to finish its writes to the same
// results file; five writes take a few milliseconds, so only a run that hangs
// or is being debugged holds the lock this long.
constexpr std::uint32_t lockWaitMilliseconds = 10000;

constexpr std::uint64_t fnvOffsetBasis = 0xCBF29CE484222325u;

// 64-bit FNV-1a over the bytes of `text`, going on from `hash`: the hash of
// two texts one after the other is that of the second from that of the first.
std::uint64_t fnv1a(const std::string& text, std::uint64_t hash = fnvOffsetBasis) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

// The low `count` hex digits of `value`, lower case, leading zeros kept.
std::string hexDigits(std::uint64_t value, int count) {
  const char digits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xFu];
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Where a run's five writes go.
struct WriteTarget {
  enum class Kind {
    nowhere,    // no writes at all: the path was cut short, or names no .exe
    emptyName,  // the executable's path is unknown: the writes go to the
                // empty file name, which the platform refuses
    file,       // the results file at `path`
  };
  Kind kind = Kind::nowhere;
  std::string path{};  // the lowered full path, for a file only
};

// Where the results of this run go, from the executable's path.
// GetModuleFileNameA returns the number of bytes copied; a result of the
// full buffer size means the path was cut short and may lack its zero byte,
// and the cut path names some other file.
WriteTarget resultsFileTarget() {
  std::array<char, winsys::maxPath> buffer{};
  std::uint32_t length = winsys::getModuleFileName(nullptr, buffer.data(), winsys::maxPath);
  if (length == 0) return {WriteTarget::Kind::emptyName};
  if (length >= winsys::maxPath) return {WriteTarget::Kind::nowhere};
  std::string lowered(buffer.data(), length);
  winsys::charLowerBuff(lowered.data(), length);
  // Anything but a final ".exe" would make the executable itself, or a file
  // in some other folder, the results file.
  if (!endsWith(lowered, exeExtension)) return {WriteTarget::Kind::nowhere};
  lowered.replace(lowered.size() - (sizeof exeExtension - 1), sizeof exeExtension - 1,
                  iniExtension);
  return {WriteTarget::Kind::file, lowered};
}

// The folder that holds the results file, with its trailing backslash, so
// that a file in a drive's root gives "c:\" (the root) and not "c:" (the
// drive's current folder).
std::string folderOf(const std::string& path) {
  return path.substr(0, path.rfind('\\') + 1);
}

std::string fileNameOf(const std::string& path) {
  return path.substr(path.rfind('\\') + 1);
}

// The mutex name for the file at `path`: from the identity of its folder,
// which every spelling of the path shares, or, when the folder cannot be
// opened, from the path's own bytes.
std::string lockName(const std::string& path) {
  // Reading the attributes is all the asking needs. Without backup
  // semantics CreateFileA opens no folder.
  const std::uint32_t access = winsys::fileReadAttributes;
  const std::uint32_t flags = winsys::fileFlagBackupSemantics;
  const winsys::ScopedObject folder(
      winsys::createFile(folderOf(path).c_str(), access, shareAll, winsys::openExisting, flags));
  winsys::FileIdentity identity;
  if (!folder.isOpen() || !winsys::getFileInformationByHandle(folder.get(), identity)) {
    return resultsMutexName(path);
  }
  return resultsMutexName(identity, fileNameOf(path));
}

// The ownership of a mutex that waitToOwn gave: released when it goes out
// of scope. An empty one (the wait did not make this run the owner) releases
// nothing. It is never copied, so the release happens once; the mutex's
// ScopedObject must outlive it.
class [[nodiscard]] MutexOwnership {
 public:
  explicit MutexOwnership(winsys::KernelObject owned) : mutex(owned) {}
  ~MutexOwnership() {
    if (mutex != winsys::noObject) winsys::releaseMutex(mutex);
  }
  MutexOwnership(const MutexOwnership&) = delete;
  MutexOwnership& operator=(const MutexOwnership&) = delete;

  // False when the wait failed or gave up: the run must then leave the file
  // alone.
  [[nodiscard]] bool owns() const { return mutex != winsys::noObject; }

 private:
  winsys::KernelObject mutex;
};

// Makes (or opens) the named mutex that makes the writes of a run one unit
// against the writes of other runs to the results file at `path`.
winsys::ScopedObject openResultsFileMutex(const std::string& path) {
  return winsys::ScopedObject(winsys::createMutex(lockName(path).c_str()));
}

// Waits for `mutex`; the ownership is empty when it was not made, or the
// wait failed or gave up.
MutexOwnership waitToOwn(const winsys::ScopedObject& mutex) {
  if (!mutex.isOpen()) return MutexOwnership(winsys::noObject);
  // An abandoned mutex is owned all the same: its last owner ended in the
  // middle of its writes, and its journal puts the file back.
  std::uint32_t waited = winsys::waitForSingleObject(mutex.get(), lockWaitMilliseconds);
  const bool owned = waited == winsys::waitObject0 || waited == winsys::waitAbandoned;
  return MutexOwnership(owned ? mutex.get() : winsys::noObject);
}

// What a run knows of the results file's bytes before its writes.
struct FileBefore {
  bool known = false;                  // false: the run cannot tell
  std::optional<std::string> bytes{};  // when known: none when there is no file
};

bool writeValue(const char* key, const std::string& value, const std::string& path) {
  // An empty value goes as an empty text: a null one would delete the key.
  return winsys::writePrivateProfileString(resultsSection, key, value.c_str(), path.c_str());
}

// Writes the results into the file at `path`, which held `before`: with one
// section write where that leaves exactly the bytes of the five writes (the
// platform reads and rewrites the whole file for each call that changes it),
// else with the five writes, each made whatever the one before it returned.
// True when every call made succeeded.
bool writeValues(const Results& results, const std::string& path, const FileBefore& before) {
  const ResultsValues values = {oneLineValue(results.className), oneLineValue(results.name),
                                oneLineValue(results.caption),
                                handleText(results.handle, Reading::unsignedValue),
                                matchWording(results.handle, results.stage)};
  if (before.known && sectionWriteGivesTheSameBytes(before.bytes, values)) {
    // The text holds zero bytes: its data, not c_str's, goes on.
    const std::string text = sectionText(values);
    return winsys::writePrivateProfileSection(resultsSection, text.data(), path.c_str());
  }
  bool all = true;
  for (std::size_t i = 0; i < resultsKeys.size(); ++i) {
    all = writeValue(resultsKeys[i], values[i], path) && all;
  }
  return all;
}

// The journal: the results file's bytes as they were before a run's writes,
// so that a run killed in the middle of them leaves what the next run needs
// to put the file back, as a rollback journal does. Its layout: the 16 bytes
// of journalMagic; the identity of the file it belongs to (volume serial
// number, high and low half of the file index, 4 bytes each); the file's
// bytes; then their length and their 64-bit FNV-1a hash (8 bytes each). All
// numbers are little-endian. A journal is complete when its length agrees
// with the one it records and the hash with its bytes; anything less is one
// that a run was killed while making, before the file was touched.
const char journalMagic[] = "Zarvik journal\r\n";
constexpr std::uint32_t magicSize = sizeof journalMagic - 1;
constexpr std::uint32_t headSize = magicSize + 12;
constexpr std::uint32_t tailSize = 16;
// How much of a file one read or write moves at a time.
constexpr std::uint32_t chunkSize = 65536;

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

std::string journalHead(const winsys::FileIdentity& file) {
  std::string head = journalMagic;
  putNumber(head, file.volumeSerialNumber, 4);
  putNumber(head, file.fileIndexHigh, 4);
  putNumber(head, file.fileIndexLow, 4);
  return head;
}

// Reads exactly `size` bytes into `bytes`; false when the file has fewer or
// the read fails.
bool readExactly(winsys::KernelObject file, std::string& bytes, std::uint32_t size) {
  bytes.assign(size, '\0');
  std::uint32_t got = 0;
  while (got < size) {
    std::uint32_t read = 0;
    if (!winsys::readFile(file, &bytes[got], size - got, read) || read == 0) return false;
    got += read;
  }
  return true;
}

// Copies `length` bytes from `from` to `to` (to none when `to` is
// noObject), from their file pointers, and adds them to `hash` (and to
// `*kept`, when given); false when fewer could be read or a write failed.
bool copyBytes(winsys::KernelObject from, winsys::KernelObject to, std::uint64_t length,
               std::uint64_t& hash, std::string* kept = nullptr) {
  std::string chunk;
  while (length > 0) {
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, chunkSize));
    if (!readExactly(from, chunk, size)) return false;
    hash = fnv1a(chunk, hash);
    if (kept != nullptr) *kept += chunk;
    if (to != winsys::noObject && !winsys::writeFile(to, chunk.data(), size)) return false;
    length -= size;
  }
  return true;
}

// Opens the results file at `path` for reading and writing, sharing it all
// ways; holding noObject when it cannot be.
winsys::ScopedObject openResultsFile(const std::string& path, std::uint32_t access) {
  return winsys::ScopedObject(winsys::createFile(
      path.c_str(), access, shareAll, winsys::openExisting, winsys::fileAttributeNormal));
}

// What a run found at the journal's name, and what it may do next.
enum class Leftover {
  none,     // no journal, or one put back or removed: the run makes its own
  notOurs,  // a folder, another file, another file's journal, or one that
            // cannot be removed: the run writes without a journal, leaving it
  stuck,    // a journal of the file that could not be put back or removed
            // once put back: the run writes nothing
};

// Puts the `length` bytes that follow the head of `journal` into the
// results file at `path` in place (the same file: written from its start
// and ended behind them, so its attributes and links stay), on the disk
// before the journal goes. The file must be the one whose identity the
// journal records.
Leftover putBack(winsys::KernelObject journal, const std::string& head, std::uint64_t length,
                 std::uint64_t hash, const std::string& path) {
  const winsys::ScopedObject file =
      openResultsFile(path, winsys::genericRead | winsys::genericWrite);
  winsys::FileIdentity identity;
  if (!file.isOpen()) {
    // A journal of a file that is no longer there is not this file's.
    const bool gone = winsys::getFileAttributes(path.c_str()) == winsys::invalidFileAttributes;
    return gone ? Leftover::notOurs : Leftover::stuck;
  }
  if (!winsys::getFileInformationByHandle(file.get(), identity)) return Leftover::stuck;
  if (journalHead(identity) != head) return Leftover::notOurs;
  std::uint64_t again = fnvOffsetBasis;
  const bool restored = winsys::setFilePointer(journal, headSize) &&
                        copyBytes(journal, file.get(), length, again) && again == hash &&
                        winsys::setEndOfFile(file.get()) && winsys::flushFileBuffers(file.get());
  return restored ? Leftover::none : Leftover::stuck;
}

// Looks at what lies at the journal's name before a run makes its own: puts
// a complete journal of ours back into the results file at `path` and
// removes it, and removes one a run was killed while making.
Leftover settleLeftover(const std::string& path, const std::string& journalPath) {
  const std::uint32_t attributes = winsys::getFileAttributes(journalPath.c_str());
  if (attributes == winsys::invalidFileAttributes) return Leftover::none;
  if ((attributes & winsys::fileAttributeDirectory) != 0) return Leftover::notOurs;
  bool complete = false;
  Leftover found = Leftover::notOurs;
  {
    const winsys::ScopedObject journal(
        winsys::createFile(journalPath.c_str(), winsys::genericRead, winsys::fileShareRead,
                           winsys::openExisting, winsys::fileAttributeNormal));
    std::uint64_t size = 0;
    if (!journal.isOpen() || !winsys::getFileSize(journal.get(), size)) return Leftover::notOurs;
    std::string head;
    const auto begun = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, magicSize));
    if (!readExactly(journal.get(), head, begun) || head != std::string(journalMagic, begun)) {
      return Leftover::notOurs;
    }
    // Ours. Cut anywhere short of its hash, it was never complete, and the
    // file was never touched.
    std::string rest;
    std::string tail;
    std::uint64_t hash = fnvOffsetBasis;
    const std::uint64_t length = size >= headSize + tailSize ? size - headSize - tailSize : 0;
    complete = size >= headSize + tailSize &&
               readExactly(journal.get(), rest, headSize - magicSize) &&
               copyBytes(journal.get(), winsys::noObject, length, hash) &&
               readExactly(journal.get(), tail, tailSize) && takeNumber(tail, 0, 8) == length &&
               takeNumber(tail, 8, 8) == hash;
    found = complete ? putBack(journal.get(), head + rest, length, hash, path) : Leftover::none;
  }
  if (found != Leftover::none) return found;
  if (winsys::deleteFile(journalPath.c_str())) return Leftover::none;
  // A journal put back that stayed would put the file back again after this
  // run's writes; one never complete only takes the name.
  return complete ? Leftover::stuck : Leftover::notOurs;
}

// Makes the journal of the results file at `path` before the run's writes:
// created new (never anything that is there opened or replaced), filled and
// on the disk. Returns it open, for commitJournal; holding noObject when
// there is no file to journal or no journal can be made, and then none is
// left. The file's bytes, as read for it, go to `*read`.
winsys::ScopedObject makeJournal(const std::string& path, const std::string& journalPath,
                                 std::string* read) {
  const winsys::ScopedObject file = openResultsFile(path, winsys::genericRead);
  winsys::FileIdentity identity;
  std::uint64_t length = 0;
  if (!file.isOpen() || !winsys::getFileInformationByHandle(file.get(), identity) ||
      !winsys::getFileSize(file.get(), length)) {
    return winsys::ScopedObject(winsys::noObject);
  }
  // Shared for deleting only: no other program opens it while it lives,
  // and commitJournal removes it while it is still open.
  winsys::ScopedObject journal(winsys::createFile(journalPath.c_str(), winsys::genericWrite,
                                                  winsys::fileShareDelete, winsys::createNew,
                                                  winsys::fileAttributeNormal));
  if (!journal.isOpen()) return journal;
  const std::string head = journalHead(identity);
  std::uint64_t hash = fnvOffsetBasis;
  bool made = winsys::writeFile(journal.get(), head.data(), headSize) &&
              copyBytes(file.get(), journal.get(), length, hash, read);
  std::string tail;
  putNumber(tail, length, 8);
  putNumber(tail, hash, 8);
  made = made && winsys::writeFile(journal.get(), tail.data(), tailSize) &&
         winsys::flushFileBuffers(journal.get());
  if (made) return journal;
  winsys::deleteFile(journalPath.c_str());
  return winsys::ScopedObject(winsys::noObject);
}

// Ends a run's writes: the results file at `path` goes to the disk, and then
// its journal, still open as `journal`, is removed. Where the platform does
// not remove it, it is emptied, which no run puts back.
void commitJournal(const std::string& path, const std::string& journalPath,
                   winsys::KernelObject journal) {
  {
    const winsys::ScopedObject file = openResultsFile(path, winsys::genericWrite);
    if (file.isOpen()) winsys::flushFileBuffers(file.get());
  }
  if (winsys::deleteFile(journalPath.c_str())) return;
  if (winsys::setFilePointer(journal, 0)) winsys::setEndOfFile(journal);
}

}  // namespace

std::string resultsMutexName(const std::string& resultsPath) {
  return resultsMutexPrefix + hexDigits(fnv1a(resultsPath), 16);
}

std::string resultsMutexName(const winsys::FileIdentity& folder, const std::string& fileName) {
  return resultsMutexPrefix + hexDigits(folder.volumeSerialNumber, 8) +
         hexDigits(folder.fileIndexHigh, 8) + hexDigits(folder.fileIndexLow, 8) + "." +
         hexDigits(fnv1a(fileName), 16);
}

std::string resultsJournalPath(const std::string& resultsPath) {
  return resultsPath + journalSuffix;
}

std::string oneLineValue(const std::string& value) {
  std::string line = value;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

void writeResultsFile(const Results& results) {
  const WriteTarget target = resultsFileTarget();
  if (target.kind == WriteTarget::Kind::nowhere) return;
  if (target.kind == WriteTarget::Kind::emptyName) {
    // The platform refuses the empty file name: nothing to guard or journal.
    writeValues(results, "", FileBefore{});
    return;
  }
  const std::string& path = target.path;
  // The platform reads and rewrites the whole file for each write, with no
  // lock between processes, truncating it first: runs writing at the same
  // time would lose keys, double them or drop other programs' sections, and
  // a run killed in the middle of a write would leave the file cut. So the
  // writes are made under the lock, and the file's bytes go to a journal
  // first, which the next run puts back when this one does not end its
  // writes; a run that cannot have the lock leaves the file alone.
  const winsys::ScopedObject mutex = openResultsFileMutex(path);
  const MutexOwnership ownership = waitToOwn(mutex);
  if (!ownership.owns()) return;
  const std::string journalPath = resultsJournalPath(path);
  const Leftover leftover = settleLeftover(path, journalPath);
  if (leftover == Leftover::stuck) return;
  std::string read;
  const winsys::ScopedObject journal = leftover == Leftover::none
                                           ? makeJournal(path, journalPath, &read)
                                           : winsys::ScopedObject(winsys::noObject);
  // The bytes the journal holds are the file's; without a journal, only
  // that there is no file is known.
  FileBefore before;
  if (journal.isOpen()) {
    before = {true, std::move(read)};
  } else if (leftover == Leftover::none &&
             winsys::getFileAttributes(path.c_str()) == winsys::invalidFileAttributes) {
    before = {true, std::nullopt};
  }
  // The writes go to the file itself, with a journal or without.
  writeValues(results, path, before);
  if (journal.isOpen()) commitJournal(path, journalPath, journal.get());
}

}  // namespace report
