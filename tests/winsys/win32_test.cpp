// The wrappers of src/winsys/win32.cpp on the real platform. Each wrapper is
// one platform call, so what can go wrong is the hand-over: an argument
// dropped, swapped or changed on the way in, or the wrong value on the way
// out. Each case makes the platform show what arrived: the id of a thread
// that is neither this one nor the process, the exact bytes and result that
// GetModuleFileNameA itself gives for the same buffer size, and what
// FlashWindowEx refuses and what it does to a window that records its
// messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "winsys/winsys.h"

namespace {

using winsys::Handle;

Handle toHandle(HWND window) {
  return static_cast<Handle>(reinterpret_cast<UINT_PTR>(window));
}

// Set before a call, so that a last error the call leaves alone shows as it.
constexpr DWORD untouchedError = 0xDEADBEEF;

// The WM_NCACTIVATE messages that windows of this thread received, in order.
struct NcActivate {
  HWND window;
  WPARAM active;
};
std::vector<NcActivate> ncActivateLog;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCACTIVATE) ncActivateLog.push_back({window, wParam});
  return DefWindowProcA(window, message, wParam, lParam);
}

// A top-level window of this thread that records its WM_NCACTIVATE
// messages, shown without being activated; destroyed with the object.
struct OwnWindow {
  HWND window = nullptr;

  explicit OwnWindow(const char* title) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = recordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZarvikWinsysRecorder";
    RegisterClassA(&windowClass);  // fails harmlessly once registered
    window = CreateWindowExA(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, 60, 60, 240,
                             160, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window != nullptr) ShowWindow(window, SW_SHOWNA);
  }
  ~OwnWindow() { destroy(); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  void destroy() {
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
  }
  Handle handle() const { return toHandle(window); }
};

// The window of a second thread makes the thread id differ from both this
// thread's and the process's, so a wrapper that hands back either is caught.
TEST(Win32Wrappers, GetWindowThreadIdGivesTheThreadThatMadeTheWindow) {
  harness::ScopedWindows other({{"ZarvikWinsysOtherThread"}});
  ASSERT_TRUE(other.windows.ok) << other.windows.error;
  const std::uint32_t otherThread = other.windows.threadId;
  ASSERT_NE(otherThread, GetCurrentThreadId());
  ASSERT_NE(otherThread, GetCurrentProcessId());
  OwnWindow own("ZarvikWinsysThisThread");
  ASSERT_NE(own.window, nullptr) << "CreateWindowExA failed, error " << GetLastError();
  OwnWindow gone("ZarvikWinsysGone");
  const Handle goneHandle = gone.handle();
  gone.destroy();

  struct Row {
    const char* what;
    Handle window;
    std::uint32_t wanted;
  };
  const Row rows[] = {
      {"a window of a second thread", other[0], otherThread},
      {"a window of this thread", own.handle(), GetCurrentThreadId()},
      {"a destroyed window", goneHandle, 0},
      {"no window", 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(winsys::getWindowThreadId(row.window), row.wanted)
        << row.what << " (process " << GetCurrentProcessId() << ", this thread "
        << GetCurrentThreadId() << ")";
  }
}

// Each module and buffer size goes once through the wrapper and once straight
// to GetModuleFileNameA, into buffers of the same sentinel bytes; result, last
// error and every byte (those past the size given included) must agree. The
// sizes around the path's length are where a size changed on the way shows:
// one byte short the platform cuts the path and returns the size (Wine, like
// Windows XP, then writes no zero byte; later Windows end the cut path with
// one), and one byte more gives the whole path and its zero byte.
TEST(Win32Wrappers, GetModuleFileNameReturnsWhatThePlatformReturns) {
  // An address inside no module: the heap.
  std::vector<char> heapBlock(16);
  struct Module {
    const char* what;
    HMODULE module;
  };
  const Module modules[] = {
      {"the executable", nullptr},
      {"kernel32.dll", GetModuleHandleA("kernel32.dll")},
      {"no module (a heap block)", reinterpret_cast<HMODULE>(heapBlock.data())},
  };
  constexpr std::size_t bufferSize = 2 * MAX_PATH;
  for (const Module& m : modules) {
    char whole[bufferSize];
    const DWORD length = GetModuleFileNameA(m.module, whole, bufferSize);
    ASSERT_LT(length, MAX_PATH) << m.what;
    const std::uint32_t sizes[] = {winsys::maxPath, length + 1, length, 1, 0};
    for (std::uint32_t size : sizes) {
      const std::string label = std::string(m.what) + ", path length " + std::to_string(length) +
                                ", size " + std::to_string(size);
      std::string got(bufferSize, '\xA5');
      std::string wanted(bufferSize, '\xA5');
      SetLastError(untouchedError);
      const std::uint32_t gotResult = winsys::getModuleFileName(m.module, &got[0], size);
      const DWORD gotError = GetLastError();
      SetLastError(untouchedError);
      const DWORD wantedResult = GetModuleFileNameA(m.module, &wanted[0], size);
      const DWORD wantedError = GetLastError();

      EXPECT_EQ(gotResult, wantedResult) << label;
      EXPECT_EQ(gotError, wantedError) << label;
      EXPECT_EQ(harness::printable(got), harness::printable(wanted)) << label;
      if (length > 0 && size > 0 && size <= length) {
        EXPECT_EQ(gotResult, size) << label << ": a path cut short returns the size";
      }
    }
  }
}

// What FlashWindowEx does with a record, and so what it lets a test see of
// each field the wrapper hands over:
// - cbSize: any size but FLASHWINFO's own is refused with
//   ERROR_INVALID_PARAMETER, on Windows and on Wine alike.
// - hwnd: no window or a destroyed one is refused the same way; an accepted
//   record acts on that window alone (Wine sends it WM_NCACTIVATE).
// - dwFlags: Wine tells only zero (FLASHW_STOP) from non-zero. For a window
//   that is not minimised it sends WM_NCACTIVATE and returns its wParam: on a
//   stop whether the window is the foreground window, on a flash the caption
//   state toggled (active for a caption that was drawn inactive). Which
//   non-zero bits are set it does not look at.
// - uCount and dwTimeout: Wine reads neither (it starts no timer; its X11
//   driver only sets or clears _NET_WM_STATE_DEMANDS_ATTENTION, which the
//   window manager sees and nothing inside the Wine desktop does), and no
//   call on either platform reads a flash's count or rate back. A swap of
//   the two shows nowhere a test can look; the rows give them values that
//   differ from dwFlags, so that a swap with dwFlags shows.
// Windows documents the result as the caption's state from before the call,
// where Wine returns the state it has just drawn, and Windows does not say
// which messages a flash sends; the rows of accepted records hold for Wine's
// implementation only.
enum class Target { ownWindow, none, destroyed };

struct FlashRow {
  const char* what;
  Target target;
  std::int32_t sizeChange;  // added to FLASHWINFO's size for cbSize
  std::uint32_t flags;
  std::uint32_t count;
  std::uint32_t timeout;
  bool refused;       // false with ERROR_INVALID_PARAMETER, no message
  bool wantedActive;  // otherwise: the result and the WM_NCACTIVATE wParam
};

FlashRow refused(const char* what, Target target, std::int32_t sizeChange) {
  return {what, target, sizeChange, FLASHW_ALL | FLASHW_TIMER, 3, 200, true, false};
}

// An accepted record for a fresh window, whose caption is drawn inactive and
// which is not the foreground window.
FlashRow accepted(const char* what, std::uint32_t flags, std::uint32_t count, std::uint32_t timeout,
                  bool wantedActive) {
  return {what, Target::ownWindow, 0, flags, count, timeout, false, wantedActive};
}

TEST(Win32Wrappers, FlashWindowExHandsTheWholeRecordOver) {
  const FlashRow rows[] = {
      refused("cbSize one byte short", Target::ownWindow, -1),
      refused("cbSize one byte over", Target::ownWindow, 1),
      refused("no window", Target::none, 0),
      refused("a destroyed window", Target::destroyed, 0),
      accepted("the program's own request", FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0, true),
      accepted("a stop with a count and a timeout", FLASHW_STOP, 3, 200, false),
  };
  const bool wine = harness::runningOnWine();
  for (const FlashRow& row : rows) {
    if (!row.refused && !wine) {
      std::printf("%s: not checked, the result and messages are Wine's\n", row.what);
      continue;
    }
    OwnWindow window("ZarvikWinsysFlash");
    ASSERT_NE(window.window, nullptr) << row.what << ": CreateWindowExA failed";
    ASSERT_NE(GetForegroundWindow(), window.window) << row.what;
    Handle target = window.handle();
    if (row.target == Target::none) target = 0;
    if (row.target == Target::destroyed) {
      OwnWindow gone("ZarvikWinsysFlashGone");
      target = gone.handle();
      gone.destroy();
    }

    winsys::FlashInfo info;
    info.cbSize =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(sizeof(FLASHWINFO)) + row.sizeChange);
    info.hwnd = target;
    info.dwFlags = row.flags;
    info.uCount = row.count;
    info.dwTimeout = row.timeout;
    ncActivateLog.clear();
    SetLastError(untouchedError);
    const bool result = winsys::flashWindowEx(info);
    const DWORD error = GetLastError();

    std::string messages;
    for (const NcActivate& m : ncActivateLog) {
      messages += (m.window == window.window ? " to the window: " : " to another window: ") +
                  std::to_string(m.active);
    }
    if (row.refused) {
      EXPECT_FALSE(result) << row.what;
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << row.what;
      EXPECT_EQ(messages, "") << row.what << ": WM_NCACTIVATE sent";
    } else {
      EXPECT_EQ(result, row.wantedActive) << row.what;
      EXPECT_EQ(messages, " to the window: " + std::to_string(row.wantedActive ? 1 : 0))
          << row.what << ": WM_NCACTIVATE";
    }
  }
}

}  // namespace
