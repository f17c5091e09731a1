// zarvik_launcher: starts ZARVIK.exe with an exact command line and reports
// what came of it; tools/run runs it under Wine.
//
//   zarvik_launcher [--press-ok] [--wait-title TITLE] EXE PARAMETER-FILE
//
// The parameter text is read byte for byte from PARAMETER-FILE (the launcher's
// own command line goes through Wine's quoting, which would not keep it) and
// passed behind the quoted EXE path with CreateProcessA. The launcher prints
// each message box that ZARVIK.exe shows (caption and text) and, with
// --press-ok, presses its OK button, else says that the box waits to be
// closed; then the exit code, all 32 bits, in decimal and hex, then the
// results file if the run wrote one (an earlier file is taken away for the
// run and put back if it wrote none). --wait-title waits until a window of
// that title exists before starting. Exit status: 0 when ZARVIK.exe ran and
// ended, 1 otherwise.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "harness.h"

namespace {

constexpr DWORD waitTitleMs = 30000;
constexpr std::uint32_t headlessTimeoutMs = 60000;

// Writes ANSI text to stdout: as UTF-16 to a console, as UTF-8 to a pipe or
// a file, so that bytes above 127 read right on a Linux terminal.
void writeText(const std::string& text) {
  if (text.empty()) return;
  int wideLength =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], wideLength);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  std::fflush(stdout);
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  int utf8Length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0], utf8Length, nullptr, nullptr);
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// Line breaks as a Linux terminal expects them.
std::string withLineFeeds(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

void printBox(const harness::BoxRecord& box) {
  writeText("Message box: " + box.caption + "\n" + withLineFeeds(box.text) + "\n");
  std::fflush(stdout);
}

// On the user's own display nobody else closes the box, and ZARVIK.exe waits.
void printBoxToClose(const harness::BoxRecord& box) {
  printBox(box);
  char display[256];
  DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
  std::string where = length > 0 && length < sizeof display
                          ? " on display " + std::string(display, length)
                          : std::string();
  std::fprintf(stderr, "zarvik_launcher: the message box is open%s; close it to go on\n",
               where.c_str());
  std::fflush(stderr);
}

// The results file beside ZARVIK.exe as the program names it: its full path
// lowered by the platform, with ".ini" in the place of a final ".exe"; the
// empty text when the path does not end so (the program writes no file then).
std::string resultsFilePath(const std::string& exePath) {
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(exePath.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return std::string();
  std::string path = harness::lowerCase(std::string(full, length));
  const std::string exe = ".exe";
  if (path.size() < exe.size() || path.compare(path.size() - exe.size(), exe.size(), exe) != 0) {
    return std::string();
  }
  return path.replace(path.size() - exe.size(), exe.size(), ".ini");
}

// The results file as it stood before the run. It is taken away for the run
// and put back when the run writes none, so that a file found afterwards is
// this run's own: the platform leaves a file alone when every value written
// equals the one it holds, so a file left in place could not tell a run that
// wrote the same values from one that wrote none (/n, or the help box).
struct SetAside {
  std::string path;
  bool existed = false;
  bool removed = false;  // deleted for the run; its bytes are kept here
  FILETIME lastWrite = {};
  std::string bytes;
};

SetAside setAside(const std::string& path) {
  SetAside kept;
  kept.path = path;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kept;
  }
  kept.lastWrite = data.ftLastWriteTime;
  kept.bytes = harness::readFile(path, &kept.existed);
  kept.removed = kept.existed && DeleteFileA(path.c_str()) != 0;
  return kept;
}

// Puts a file taken away back, bytes and time of last write, unless the run
// has written a new one (CREATE_NEW fails then).
void putBack(const SetAside& kept) {
  if (!kept.removed) return;
  HANDLE file = CreateFileA(kept.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, kept.bytes.data(), static_cast<DWORD>(kept.bytes.size()), &written, nullptr);
  SetFileTime(file, nullptr, nullptr, &kept.lastWrite);
  CloseHandle(file);
}

// Prints the results file after the exit code when this run wrote it, else
// says that it wrote none; then puts the earlier file back if it wrote none.
void reportResultsFile(const SetAside& kept) {
  bool exists = false;
  const std::string bytes = kept.path.empty() ? std::string() : harness::readFile(kept.path, &exists);
  if (!exists) {
    putBack(kept);
    writeText("Results file: this run wrote none\n");
  } else if (kept.existed && !kept.removed && bytes == kept.bytes) {
    // It could not be taken away, and only a changed file would tell.
    writeText("Results file " + kept.path +
              ": left as it was (this run wrote the same values, or none)\n");
  } else {
    writeText("Results file " + kept.path + ":\n" + withLineFeeds(bytes));
  }
  std::fflush(stdout);
}

bool waitForTitle(const std::string& title) {
  ULONGLONG deadline = GetTickCount64() + waitTitleMs;
  while (FindWindowA(nullptr, title.c_str()) == nullptr) {
    if (GetTickCount64() >= deadline) return false;
    // Polled: there is no notification for another process's new window.
    Sleep(50);
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: zarvik_launcher [--press-ok] [--wait-title TITLE] EXE PARAMETER-FILE\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  bool pressOk = false;
  std::string waitTitle;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--press-ok") == 0) {
      pressOk = true;
    } else if (std::strcmp(argv[i], "--wait-title") == 0 && i + 1 < argc) {
      waitTitle = argv[++i];
    } else {
      return usage();
    }
  }
  if (argc - i != 2) return usage();
  const std::string exe = argv[i];
  bool found = false;
  const std::string parameterText = harness::readFile(argv[i + 1], &found);
  if (!found) {
    std::fprintf(stderr, "zarvik_launcher: cannot read %s\n", argv[i + 1]);
    return 1;
  }
  if (!waitTitle.empty() && !waitForTitle(waitTitle)) {
    std::fprintf(stderr, "zarvik_launcher: no window \"%s\" appeared\n", waitTitle.c_str());
    return 1;
  }

  harness::RunOptions options;
  options.pressOk = pressOk;
  options.onBox = pressOk ? printBox : printBoxToClose;
  // On the user's own display a box waits for the user.
  options.timeoutMs = pressOk ? headlessTimeoutMs : INFINITE;
  const SetAside kept = setAside(resultsFilePath(exe));
  harness::RunResult run =
      harness::run(exe, harness::quotedCommandLine(exe, parameterText), options);
  if (!run.started) {
    putBack(kept);
    std::fprintf(stderr, "zarvik_launcher: cannot start %s (error %lu)\n", exe.c_str(),
                 static_cast<unsigned long>(run.startError));
    return 1;
  }
  if (run.timedOut) {
    putBack(kept);
    std::fprintf(stderr, "zarvik_launcher: ZARVIK.exe did not end; it was stopped\n");
    return 1;
  }
  std::printf("Exit code: %lu (0x%08lX)\n", static_cast<unsigned long>(run.exitCode),
              static_cast<unsigned long>(run.exitCode));
  std::fflush(stdout);
  reportResultsFile(kept);
  return 0;
}
