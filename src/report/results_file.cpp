#include "report/results_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>

#include "report/journal.h"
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

// Where the last backslash of `path` is, read as characters of the ANSI
// code page: in a double-byte one a character's second byte may be 0x5C,
// which is no backslash. npos when there is none.
std::size_t lastSeparator(const std::string& path) {
  std::size_t last = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (winsys::isDbcsLeadByte(static_cast<std::uint8_t>(path[i]))) {
      ++i;  // the second byte of the character
    } else if (path[i] == '\\') {
      last = i;
    }
  }
  return last;
}

// The folder that holds the results file, with its trailing backslash, so
// that a file in a drive's root gives "c:\" (the root) and not "c:" (the
// drive's current folder).
std::string folderOf(const std::string& path) {
  return path.substr(0, lastSeparator(path) + 1);
}

std::string fileNameOf(const std::string& path) {
  return path.substr(lastSeparator(path) + 1);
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
  if (!folder.isOpen() || !winsys::getFileIdentity(folder.get(), identity)) {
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

bool writeValue(const char* key, const std::string& value, const std::string& path) {
  // An empty value goes as an empty text: a null one would delete the key.
  return winsys::writePrivateProfileString(resultsSection, key, value.c_str(), path.c_str());
}

// The results as the values of resultsKeys.
ResultsValues valuesOf(const Results& results) {
  return {oneLineValue(results.className), oneLineValue(results.name),
          oneLineValue(results.caption), handleText(results.handle, Reading::unsignedValue),
          matchWording(results.handle, results.stage)};
}

// Writes the results into the file at `path`, as `before` found it: with
// one section write where that leaves exactly the bytes of the five writes
// (the platform reads and rewrites the whole file for each call that
// changes it), else with the five writes, each made whatever the one before
// it returned. Only a file read whole, or none at all, tells what the
// section write would leave. True when every call made succeeded.
bool writeValues(const Results& results, const std::string& path, const Look& before) {
  const ResultsValues values = valuesOf(results);
  const bool known = before.kind == Look::Kind::read || before.kind == Look::Kind::absent;
  if (known && sectionWriteGivesTheSameBytes(
                   before.kind == Look::Kind::read ? &before.bytes : nullptr, values)) {
    // The text holds zero bytes: its data, not c_str's, goes on.
    const std::string text = sectionText(values);
    return winsys::writePrivateProfileSection(resultsSection, text.data(), path.c_str());
  }
  bool written = true;
  for (std::size_t i = 0; i < resultsKeys.size(); ++i) {
    written = writeValue(resultsKeys[i], values[i], path) && written;
  }
  return written;
}

// At most how many bytes the values add to the file, written either way:
// each key's line and the section's, as if none was there.
std::uint64_t valuesSize(const Results& results) {
  const ResultsValues values = valuesOf(results);
  // "[LastResults]" CR LF, then for each a key, "=" and CR LF.
  return std::accumulate(
      values.begin(), values.end(), std::uint64_t{sizeof resultsSection + 3},
      [](std::uint64_t size, const std::string& value) { return size + value.size() + 16; });
}

// Whether the disk that holds the file at `path` has room for its rewrite
// with `growth` bytes more: a cluster besides them, as the rewrite may need
// one more. Wine's profile functions answer TRUE for a rewrite that the
// full disk cut short, so the run asks before it writes; not known counts
// as no room. Asked through the journal beside the file when the run has
// one open (which spares opening the volume's root), else for the folder.
bool roomFor(const std::string& path, std::uint64_t growth, const winsys::ScopedObject& journal) {
  std::uint64_t free = 0;
  std::uint32_t cluster = 0;
  const bool known =
      (journal.isOpen() && winsys::getDiskFreeSpaceOf(journal.get(), free, cluster)) ||
      winsys::getDiskFreeSpace(folderOf(path).c_str(), free, cluster);
  return known && free >= growth + cluster;
}

// How much of a file one read or write moves at a time.
constexpr std::uint32_t chunkSize = 65536;

// Reads `size` bytes of `file` from its file pointer onto the end of
// `bytes`; false when the file has fewer (a read of 0 bytes is its end: the
// file was cut meanwhile) or a read fails.
bool readExactly(winsys::KernelObject file, std::string& bytes, std::uint64_t size) {
  std::string chunk;
  while (size > 0) {
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, chunkSize));
    chunk.assign(wanted, '\0');
    std::uint32_t read = 0;
    if (!winsys::readFile(file, chunk.data(), wanted, read) || read == 0) return false;
    bytes.append(chunk, 0, read);
    size -= read;
  }
  return true;
}

// Writes `bytes` to `file` from its file pointer, a chunk at a time.
bool writeAll(winsys::KernelObject file, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
    const auto size =
        static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - at, chunkSize));
    if (!winsys::writeFile(file, bytes.data() + at, size)) return false;
  }
  return true;
}

// What an open file or a name that cannot be opened is: a folder, nothing,
// or something that cannot be read.
Look lookAtName(const std::string& path) {
  Look look;
  const std::uint32_t attributes = winsys::getFileAttributes(path.c_str());
  if (attributes == winsys::invalidFileAttributes) return look;
  const bool folder = (attributes & winsys::fileAttributeDirectory) != 0;
  look.kind = folder ? Look::Kind::folder : Look::Kind::unreadable;
  return look;
}

// Reads the open file `file` whole into `look`; with `prefix`, only as much
// as shows that it does not begin with it, when it does not. Unreadable when
// its identity, time or length cannot be had, or it ends before that length.
void readInto(Look& look, winsys::KernelObject file, const char* prefix = nullptr) {
  winsys::FileInformation information;
  std::uint64_t size = 0;
  look.kind = Look::Kind::unreadable;
  // A file too large to hold cannot be read whole either.
  if (!winsys::getFileInformation(file, information) || !winsys::getFileSize(file, size) ||
      size >= look.bytes.max_size()) {
    return;
  }
  std::size_t head = static_cast<std::size_t>(size);
  if (prefix != nullptr) head = std::min(head, std::strlen(prefix));
  if (!readExactly(file, look.bytes, head)) return;
  const bool whole = prefix == nullptr || look.bytes.compare(0, head, prefix, head) != 0 ||
                     readExactly(file, look.bytes, size - head);
  if (!whole) return;
  look.kind = Look::Kind::read;
  look.identity = information.identity;
  look.lastWriteTime = information.lastWriteTime;
}

// Opens the results file at `path`, sharing it all ways; holding noObject
// when it cannot be.
winsys::ScopedObject openResultsFile(const std::string& path, std::uint32_t access) {
  return winsys::ScopedObject(winsys::createFile(
      path.c_str(), access, shareAll, winsys::openExisting, winsys::fileAttributeNormal));
}

// The results file at `path`, read whole.
Look lookAtFile(const std::string& path) {
  const winsys::ScopedObject file = openResultsFile(path, winsys::genericRead);
  if (!file.isOpen()) return lookAtName(path);
  Look look;
  readInto(look, file.get());
  return look;
}

// Whether the results file at `path` holds `bytes`.
bool fileHolds(const std::string& path, const std::string& bytes) {
  const Look look = lookAtFile(path);
  return look.kind == Look::Kind::read && look.bytes == bytes;
}

// Writes `bytes` into the results file at `path` in place (the same file:
// written from its start and ended behind them, so its identity, links and
// attributes stay), and on the disk; false when any of that fails.
bool putBytesBack(const std::string& path, const std::string& bytes) {
  const winsys::ScopedObject file =
      openResultsFile(path, winsys::genericRead | winsys::genericWrite);
  return file.isOpen() && writeAll(file.get(), bytes) && winsys::setEndOfFile(file.get()) &&
         winsys::flushFileBuffers(file.get());
}

// What lies at the journal's name. A file that does not begin as a journal
// of ours is not read further.
Look lookAtJournal(const std::string& journalPath) {
  Look look = lookAtName(journalPath);
  if (look.kind != Look::Kind::unreadable) return look;
  const winsys::ScopedObject journal(winsys::createFile(journalPath.c_str(), winsys::genericRead,
                                                        shareAll, winsys::openExisting,
                                                        winsys::fileAttributeNormal));
  if (journal.isOpen()) readInto(look, journal.get(), journalMagic);
  return look;
}

// Writes the last bytes of `journal` (a journal of ours, open to write)
// again, so that its last-write time is now: a run killed while putting it
// back leaves the file written within the journal's time, and hot for the
// next run.
void touch(winsys::KernelObject journal, const std::string& bytes) {
  const std::size_t at = bytes.size() - 8;
  if (winsys::setFilePointer(journal, at) && writeAll(journal, bytes.substr(at))) {
    winsys::flushFileBuffers(journal);
  }
}

// Empties the journal open as `journal` (no run puts back an empty one);
// false when the platform refuses.
bool empty(winsys::KernelObject journal) {
  return winsys::setFilePointer(journal, 0) && winsys::setEndOfFile(journal) &&
         winsys::flushFileBuffers(journal);
}

// Settles what lies at the journal's name, as planFor says, and tells how
// the run's five writes go. The file's look becomes the bytes put back.
Writes settleLeftover(const std::string& path, const std::string& journalPath, Look& file) {
  const Look leftover = lookAtJournal(journalPath);
  const JournalPlan plan = planFor(classifyJournal(leftover, file));
  if (!plan.putBack && !plan.dispose) return plan.writes;
  bool emptied = false;
  bool removed = false;
  {
    // A journal of ours: opened to write where the platform lets it.
    const winsys::ScopedObject journal(winsys::createFile(journalPath.c_str(), winsys::genericWrite,
                                                          shareAll, winsys::openExisting,
                                                          winsys::fileAttributeNormal));
    if (plan.putBack) {
      if (journal.isOpen()) touch(journal.get(), leftover.bytes);
      const std::string content = journalContent(leftover.bytes);
      if (!putBytesBack(path, content)) return Writes::none;
      file.bytes = content;
    }
    emptied = journal.isOpen() && empty(journal.get());
    removed = winsys::deleteFile(journalPath.c_str());
  }
  // Removed while open, it goes once closed; the platform may also answer
  // that it removed one that stays.
  const bool gone =
      removed && winsys::getFileAttributes(journalPath.c_str()) == winsys::invalidFileAttributes;
  return emptied || gone ? plan.writes : plan.writesIfItStays;
}

// Makes the journal of the results file as `file` found it, before the
// run's writes: created new (never anything that is there opened or
// replaced), filled and on the disk. Returns it open, for commitJournal;
// holding noObject when none can be made, and then none is left.
winsys::ScopedObject makeJournal(const std::string& journalPath, const Look& file) {
  // Shared for deleting only: no other program opens it while it lives,
  // and commitJournal removes it while it is still open.
  winsys::ScopedObject journal(winsys::createFile(journalPath.c_str(), winsys::genericWrite,
                                                  winsys::fileShareDelete, winsys::createNew,
                                                  winsys::fileAttributeNormal));
  if (!journal.isOpen()) return journal;
  if (writeAll(journal.get(), journalBytes(file.identity, file.lastWriteTime, file.bytes)) &&
      winsys::flushFileBuffers(journal.get())) {
    return journal;
  }
  winsys::deleteFile(journalPath.c_str());
  return winsys::ScopedObject(winsys::noObject);
}

// Ends a run's writes once the file is whole: the results file at `path`
// goes to the disk, then its journal, open as `journal` and made from `file`,
// is removed and closed. Emptying it first would cost every run a
// truncation and a flush; it is emptied only where its name stays (the
// platform may answer TRUE and keep it), and only when it still holds what
// this run wrote, as no run puts back an empty journal.
void commitJournal(const std::string& path, const std::string& journalPath,
                   winsys::ScopedObject journal, const Look& file) {
  {
    const winsys::ScopedObject written = openResultsFile(path, winsys::genericWrite);
    if (written.isOpen()) winsys::flushFileBuffers(written.get());
  }
  {
    // Removed while open, it goes once closed.
    const winsys::ScopedObject closing = std::move(journal);
    winsys::deleteFile(journalPath.c_str());
  }
  if (winsys::getFileAttributes(journalPath.c_str()) == winsys::invalidFileAttributes) return;
  const winsys::ScopedObject stays(
      winsys::createFile(journalPath.c_str(), winsys::genericRead | winsys::genericWrite, shareAll,
                         winsys::openExisting, winsys::fileAttributeNormal));
  if (!stays.isOpen()) return;
  Look left;
  readInto(left, stays.get());
  if (left.kind == Look::Kind::read &&
      left.bytes == journalBytes(file.identity, file.lastWriteTime, file.bytes)) {
    empty(stays.get());
  }
}

}  // namespace

std::string resultsMutexName(const std::string& resultsPath) {
  return resultsMutexPrefix + hexDigits(fnv1a(resultsPath), 16);
}

std::string resultsMutexName(const winsys::FileIdentity& folder, const std::string& fileName) {
  return resultsMutexPrefix + hexDigits(folder.fileIndexHigh, 8) +
         hexDigits(folder.fileIndexLow, 8) + "." + hexDigits(fnv1a(fileName), 16);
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
    writeValues(results, "", Look{Look::Kind::unreadable});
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
  Look file = lookAtFile(path);
  const Writes writes = settleLeftover(path, journalPath, file);
  if (writes == Writes::none) return;
  const bool existed = file.kind == Look::Kind::read;
  winsys::ScopedObject journal = writes == Writes::withJournal && existed
                                     ? makeJournal(journalPath, file)
                                     : winsys::ScopedObject(winsys::noObject);
  // On a disk without room for the rewrite, the file stays as it is.
  if (existed && !roomFor(path, valuesSize(results), journal)) {
    if (journal.isOpen()) commitJournal(path, journalPath, std::move(journal), file);
    return;
  }
  // The writes to the file itself, with a journal or without, one section
  // write or five. When one fails, the file gets its bytes back from this
  // run itself; the journal goes only once the file is whole.
  const bool whole = writeValues(results, path, file) || !existed || fileHolds(path, file.bytes) ||
                     putBytesBack(path, file.bytes);
  if (journal.isOpen() && whole) commitJournal(path, journalPath, std::move(journal), file);
}

}  // namespace report
