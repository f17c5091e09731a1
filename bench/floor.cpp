// The floor of a whole ZARVIK.exe run: a GUI program built with the same
// flags that makes the one platform call a found window needs, FindWindowA,
// and ends with its result as the exit code.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ExitProcess(
      static_cast<UINT>(reinterpret_cast<UINT_PTR>(FindWindowA(nullptr, "Zk Bench Target"))));
}
