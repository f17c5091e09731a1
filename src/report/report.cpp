#include "report/report.h"

#include <algorithm>
#include <array>

namespace report {
namespace {

const char helpCaptionTail[] = " - Find a window and get the handle.";
const char resultsCaptionTail[] = " - Results:";

// The help text: the notice line, then the usage, each line but the last
// ended by CR LF. The option lines hold one TAB between option and wording.
const char helpText[] =
    "Zarvik finds a window by its title or class and returns its handle.\r\n"
    "\r\n"
    "USAGE:\r\n"
    "Zarvik.exe  [Name] [/c:Class] [/f] [/n] [/q] [/s] [/? | /h]\r\n"
    "\r\n"
    "WHERE:\r\n"
    "Name\tThe window name (the window's title).\r\n"
    "/c:Class\tThe class name (optional).\r\n"
    "/f\tFlashes the window but not changes the active state.\r\n"
    "/m\tMove the windows to the center of screen.\r\n"
    "/n\tDo not write results into ZARVIK.INI file.\r\n"
    "/s\tSwitches window focus and brings it to the foreground.\r\n"
    "/q\tRuns in quiet mode. It does not shows results.\r\n"
    "/? | /h\tDisplay this help.\r\n"
    "\r\n"
    "NOTE:\r\n"
    "Both Name and /c:Class parameters are optionals.\r\n"
    "The /f and /s option are processed only if the window was found.\r\n"
    "If the window was found the handle is returned to the caller.\r\n"
    "\r\n"
    "EXAMPLE:\r\n"
    "Zarvik Calculator /f /s /q";

const char resultsSection[] = "LastResults";
const char exeExtension[] = ".exe";
const char iniExtension[] = ".ini";

// How long a run waits for another run to finish its writes to the same
// results file; five writes take a few milliseconds, so only a run that hangs
// or is being debugged holds the lock this long.
constexpr std::uint32_t lockWaitMilliseconds = 10000;

std::string caption(const char* tail) {
  return std::string(captionPrefix) + versionText + tail;
}

void showBox(const std::string& text, const std::string& boxCaption) {
  // The box's answer is of no use: it has one button only.
  winsys::messageBox(0, text.c_str(), boxCaption.c_str(), winsys::mbOk | winsys::mbIconInformation);
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The path of the results file beside the executable, or false when there
// must be no writes. GetModuleFileNameA returns the number of bytes copied;
// a result of the full buffer size means the path was cut short and may
// lack its zero byte, and the cut path names some other file.
bool resultsFilePath(std::string& path) {
  std::array<char, winsys::maxPath> buffer{};
  std::uint32_t length = winsys::getModuleFileName(nullptr, buffer.data(), winsys::maxPath);
  if (length == 0) {
    // The path is unknown: the writes go to the empty file name, which the
    // platform refuses.
    path.clear();
    return true;
  }
  if (length >= winsys::maxPath) return false;
  std::string lowered(buffer.data(), length);
  winsys::charLowerBuff(lowered.data(), length);
  // Anything but a final ".exe" would make the executable itself, or a file
  // in some other folder, the results file.
  if (!endsWith(lowered, exeExtension)) return false;
  path = lowered.replace(lowered.size() - (sizeof exeExtension - 1), sizeof exeExtension - 1,
                         iniExtension);
  return true;
}

// The named mutex that makes the five writes of a run one unit against the
// writes of other runs to the same file. `owned` is false when the mutex
// could not be made or the wait gave up: the writes are then made without it,
// as they would be with no lock at all.
struct ResultsFileLock {
  winsys::KernelObject mutex = 0;
  bool owned = false;
};

ResultsFileLock lockResultsFile(const std::string& path) {
  ResultsFileLock lock;
  // With no file name the writes change nothing that a lock could guard.
  if (path.empty()) return lock;
  lock.mutex = winsys::createMutex(resultsMutexName(path).c_str());
  if (lock.mutex == 0) return lock;
  // An abandoned mutex is owned all the same; its last owner ended in the
  // middle of its writes, which the writes of this run replace.
  std::uint32_t waited = winsys::waitForSingleObject(lock.mutex, lockWaitMilliseconds);
  lock.owned = waited == winsys::waitObject0 || waited == winsys::waitAbandoned;
  return lock;
}

void unlockResultsFile(const ResultsFileLock& lock) {
  if (lock.owned) winsys::releaseMutex(lock.mutex);
  if (lock.mutex != 0) winsys::closeHandle(lock.mutex);
}

void writeValue(const char* key, const std::string& value, const std::string& path) {
  // An empty value goes as an empty text: a null one would delete the key.
  winsys::writePrivateProfileString(resultsSection, key, value.c_str(), path.c_str());
}

}  // namespace

std::string handleText(Handle handle, Reading reading) {
  return reading == Reading::signedValue ? std::to_string(static_cast<std::int32_t>(handle))
                                         : std::to_string(handle);
}

std::string matchWording(Handle handle, std::uint8_t bMatch) {
  if (handle != 0) return bMatch == 0 ? "Precise" : "Like";
  return bMatch == 1 ? "Precise & Like" : "";
}

std::string resultsMutexName(const std::string& resultsPath) {
  // 64-bit FNV-1a over the bytes of the path.
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (char c : resultsPath) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  const char digits[] = "0123456789abcdef";
  std::string name = resultsMutexPrefix;
  for (int shift = 60; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xFu];
  return name;
}

std::string oneLineValue(const std::string& value) {
  std::string line = value;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

void showHelp() {
  showBox(helpText, caption(helpCaptionTail));
}

void showResults(const std::string& className, const std::string& name, Handle handle,
                 std::uint8_t bMatch, const std::string& caption) {
  std::string body =
      "Name:\t" + name + "\r\nClass:\t" + className + "\r\nHandle:\t" +
      (handle == 0 ? std::string("Not found!") : handleText(handle, Reading::signedValue)) +
      "\r\nText:\t" + caption + "\r\nSearch:\t" + matchWording(handle, bMatch);
  showBox(body, report::caption(resultsCaptionTail));
}

void writeResultsFile(const std::string& className, const std::string& name, Handle handle,
                      std::uint8_t bMatch, const std::string& caption) {
  std::string path;
  if (!resultsFilePath(path)) return;
  // The platform reads and rewrites the whole file for each write, with no
  // lock between processes: runs writing at the same time would lose keys,
  // double them or drop other programs' sections.
  ResultsFileLock lock = lockResultsFile(path);
  // Every call is made whatever the one before it returned; a failed write
  // is not reported.
  writeValue("Class", oneLineValue(className), path);
  writeValue("Name", oneLineValue(name), path);
  writeValue("Caption", oneLineValue(caption), path);
  writeValue("Handle", handleText(handle, Reading::unsignedValue), path);
  writeValue("bMatch", matchWording(handle, bMatch), path);
  unlockResultsFile(lock);
}

}  // namespace report
