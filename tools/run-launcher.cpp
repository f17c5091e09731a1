// zarvik_launcher: starts ZARVIK.exe with an exact command line and reports
// what came of it; tools/run runs it under Wine (tests/e2e builds it, with
// the end-to-end harness).
//
//   zarvik_launcher [--press-ok] [--wait-title TITLE] EXE PARAMETER-FILE
//
// The parameter text is read byte for byte from PARAMETER-FILE (the launcher's
// own command line goes through Wine's quoting, which would not keep it) and
// passed behind the quoted EXE path with CreateProcessA. The launcher prints
// each message box that ZARVIK.exe shows (caption and text) and, with
// --press-ok, presses its OK button, else says that the box waits to be
// closed; then the exit code, all 32 bits, in decimal and hex, then the
// results file if the run wrote one. --wait-title waits until a window of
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
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      wideLength);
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
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                      nullptr);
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

// What the results file held before the run, to tell what the run did to it.
struct FileState {
  bool exists = false;
  FILETIME lastWrite = {};
  std::string bytes;
};

FileState fileState(const std::string& path) {
  FileState state;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return state;
  }
  state.lastWrite = data.ftLastWriteTime;
  state.bytes = harness::readFile(path, &state.exists);
  return state;
}

// Prints the results file after the exit code when the run wrote it, else
// says that it wrote none. The platform leaves a file alone when every value
// written equals the one it holds, so a file that was there before and is
// left as it was may be this run's or an earlier run's; tools/run takes an
// earlier file away for the run, so that the question does not arise.
void printResultsFile(const std::string& path, const FileState& before) {
  FileState after = fileState(path);
  if (!after.exists) {
    writeText("Results file: this run wrote none\n");
    return;
  }
  if (before.exists && before.bytes == after.bytes &&
      CompareFileTime(&before.lastWrite, &after.lastWrite) == 0) {
    writeText("Results file " + path +
              ": left as it was (this run wrote the same values, or none)\n");
    return;
  }
  writeText("Results file " + path + ":\n" + withLineFeeds(after.bytes));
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
  const std::string resultsFile = harness::resultsFileOf(exe);
  const FileState before = fileState(resultsFile);
  harness::RunResult run =
      harness::run(exe, harness::quotedCommandLine(exe, parameterText), options);
  if (!run.started) {
    std::fprintf(stderr, "zarvik_launcher: cannot start %s (error %lu)\n", exe.c_str(),
                 static_cast<unsigned long>(run.startError));
    return 1;
  }
  if (run.timedOut) {
    std::fprintf(stderr, "zarvik_launcher: ZARVIK.exe did not end; it was stopped\n");
    return 1;
  }
  std::printf("Exit code: %lu (0x%08lX)\n", static_cast<unsigned long>(run.exitCode),
              static_cast<unsigned long>(run.exitCode));
  std::fflush(stdout);
  printResultsFile(resultsFile, before);
  return 0;
}
