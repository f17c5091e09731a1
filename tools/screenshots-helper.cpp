// The Windows side of tools/screenshots: finds the windows to photograph and
// closes them afterwards. A console program run under the same Wine prefix
// as ZARVIK.exe; it prints to standard output for the script to read.
//
//   screenshots-helper wait PREFIX [CLASS] [TIMEOUT_MS]
//     Waits until a visible top-level window whose title begins with PREFIX
//     (and whose class is CLASS, when given and not "*") exists, then prints
//     its rectangle as "WIDTHxHEIGHT+LEFT+TOP". Exit code 1 on timeout.
//   screenshots-helper close PREFIX
//     Closes every such window: a message box by its OK button, any other
//     window with WM_CLOSE. Exit code 1 when there was none.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Query {
  std::string prefix;
  std::string className;  // empty for any class
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM parameter) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumWindows hands the record over as its LPARAM
  Query& query = *reinterpret_cast<Query*>(parameter);
  if (!IsWindowVisible(window)) {
    return TRUE;
  }
  char title[512] = {};
  GetWindowTextA(window, title, sizeof title);
  if (std::strncmp(title, query.prefix.c_str(), query.prefix.size()) != 0) {
    return TRUE;
  }
  char className[256] = {};
  GetClassNameA(window, className, sizeof className);
  if (query.className.empty() || query.className == className) {
    query.found.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> findWindows(const std::string& prefix, const std::string& className) {
  Query query{prefix, className == "*" ? std::string() : className, {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

int waitFor(const std::string& prefix, const std::string& className, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const std::vector<HWND> found = findWindows(prefix, className);
    if (!found.empty()) {
      RECT rect{};
      GetWindowRect(found.front(), &rect);
      std::printf("%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left,
                  rect.top);
      return 0;
    }
    if (GetTickCount64() >= deadline) {
      std::fprintf(stderr, "no window titled \"%s...\" within %lu ms\n", prefix.c_str(),
                   static_cast<unsigned long>(timeoutMs));
      return 1;
    }
    Sleep(100);
  }
}

int closeAll(const std::string& prefix) {
  const std::vector<HWND> found = findWindows(prefix, "");
  for (HWND window : found) {
    char className[256] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") == 0) {
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else {
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
  }
  return found.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "wait" && argc >= 3) {
    const std::string className = argc > 3 ? argv[3] : "*";
    const DWORD timeoutMs =
        argc > 4 ? static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)) : 30000;
    return waitFor(argv[2], className, timeoutMs);
  }
  if (command == "close" && argc == 3) {
    return closeAll(argv[2]);
  }
  std::fprintf(stderr,
               "usage: screenshots-helper wait PREFIX [CLASS] [TIMEOUT_MS]\n"
               "       screenshots-helper close PREFIX\n");
  return 2;
}
