// A program built to fail check-imports on every count: console subsystem,
// an import from advapi32, a wide entry point of user32 and one of kernel32
// that the runtime does not bring. The release test runs the check on it to
// show that the check catches each fault.
#include <windows.h>

int main(int argc, char**) {
  // Behind a condition the compiler cannot see through, so that the calls
  // stay in the import table without ever running.
  if (argc > 99) {
    char user[64];
    DWORD size = sizeof user;
    GetUserNameA(user, &size);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    MessageBoxW(nullptr, path, L"", MB_OK);
  }
  return 0;
}
