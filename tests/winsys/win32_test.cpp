// The wrappers of src/winsys/win32.cpp on the real platform. Each wrapper is
// one platform call, so what can go wrong is the hand-over: an argument
// dropped, swapped or changed on the way in, or the wrong value on the way
// out. Each case makes the platform show what arrived: the id of a thread
// that is neither this one nor the process, the exact bytes and result that
// GetModuleFileNameA itself gives for the same buffer size, and what
// FlashWindowEx refuses and what it does to a window that records its
// messages; for the others, the state the call leaves behind that the
// platform reports back (iconic, in front, attached, owned, the exit code of
// a relaunched copy, a file's bytes and attributes, a folder's identity).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "difference.h"
#include "harness.h"
#include "section_rows.h"
#include "winsys/winsys.h"

// The program's operator new and delete, so that a case can see writes into
// freed memory: while it keeps freed blocks, each block deleted is filled
// with a mark and kept, never given back, and the case then checks that
// every mark is whole. Each block carries its size ahead of it.
namespace freedBlocks {
namespace {

constexpr std::size_t header = 16;  // keeps the platform's alignment
constexpr unsigned char mark = 0xDD;
constexpr LONG most = 4096;
LONG keeping = 0;
LONG kept = 0;
unsigned char* blocks[most];

std::size_t sizeOf(const unsigned char* block) {
  std::size_t size = 0;
  std::memcpy(&size, block - header, sizeof size);
  return size;
}

}  // namespace

void* allocate(std::size_t size) {
  auto* start = static_cast<unsigned char*>(std::malloc(size + header));
  if (start == nullptr) return nullptr;
  std::memcpy(start, &size, sizeof size);
  return start + header;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer);
  if (InterlockedCompareExchange(&keeping, 0, 0) != 0) {
    const LONG slot = InterlockedIncrement(&kept) - 1;
    if (slot < most) {
      std::memset(block, mark, sizeOf(block));
      blocks[slot] = block;
      return;
    }
  }
  std::free(block - header);
}

// Starts or stops keeping the blocks freed; a start forgets those kept.
void keep(bool on) {
  if (on) InterlockedExchange(&kept, 0);
  InterlockedExchange(&keeping, on ? 1 : 0);
}

// How many blocks were kept.
std::size_t count() {
  const LONG n = InterlockedCompareExchange(&kept, 0, 0);
  return static_cast<std::size_t>(n < most ? n : most);
}

// How many kept blocks were written after they were freed.
std::size_t overwritten() {
  std::size_t written = 0;
  for (std::size_t i = 0; i < count(); ++i) {
    const std::size_t size = sizeOf(blocks[i]);
    for (std::size_t byte = 0; byte < size; ++byte) {
      if (blocks[i][byte] != mark) {
        ++written;
        break;
      }
    }
  }
  return written;
}

}  // namespace freedBlocks

void* operator new(std::size_t size) {
  void* block = freedBlocks::allocate(size);
  if (block == nullptr) std::abort();
  return block;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return freedBlocks::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return freedBlocks::allocate(size);
}
void operator delete(void* block) noexcept {
  freedBlocks::release(block);
}
void operator delete[](void* block) noexcept {
  freedBlocks::release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  freedBlocks::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  freedBlocks::release(block);
}

namespace {

using winsys::Handle;

using harness::toHandle;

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

// A top-level window of this thread, of class `className` with window
// procedure `procedure`, shown with `show`; null when it cannot be made.
HWND createOwnWindow(const char* className, WNDPROC procedure, const char* title, int show) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);  // fails harmlessly once registered
  HWND window = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 60, 60, 240, 160, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (window != nullptr) ShowWindow(window, show);
  return window;
}

// A top-level window of this thread that records its WM_NCACTIVATE
// messages, shown without being activated; destroyed with the object.
struct OwnWindow {
  HWND window = nullptr;

  explicit OwnWindow(const char* title)
      : window(createOwnWindow("ZarvikWinsysRecorder", recordingProc, title, SW_SHOWNA)) {}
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
    SCOPED_TRACE(m.what);
    char whole[bufferSize];
    const DWORD length = GetModuleFileNameA(m.module, whole, bufferSize);
    ASSERT_LT(length, MAX_PATH);
    const std::uint32_t sizes[] = {winsys::maxPath, length + 1, length, 1, 0};
    for (std::uint32_t size : sizes) {
      SCOPED_TRACE("path length " + std::to_string(length) + ", size " + std::to_string(size));
      std::string got(bufferSize, '\xA5');
      std::string wanted(bufferSize, '\xA5');
      SetLastError(untouchedError);
      const std::uint32_t gotResult = winsys::getModuleFileName(m.module, &got[0], size);
      const DWORD gotError = GetLastError();
      SetLastError(untouchedError);
      const DWORD wantedResult = GetModuleFileNameA(m.module, &wanted[0], size);
      const DWORD wantedError = GetLastError();

      EXPECT_EQ(gotResult, wantedResult);
      EXPECT_EQ(gotError, wantedError);
      EXPECT_EQ(got, wanted);
      if (length > 0 && size > 0 && size <= length) {
        EXPECT_EQ(gotResult, size) << "a path cut short returns the size";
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
  for (const FlashRow& row : rows) {
    SCOPED_TRACE(row.what);
    OwnWindow window("ZarvikWinsysFlash");
    ASSERT_NE(window.window, nullptr) << "CreateWindowExA failed";
    ASSERT_NE(GetForegroundWindow(), window.window);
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
      EXPECT_FALSE(result);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_EQ(messages, "") << "WM_NCACTIVATE sent";
    } else {
      const std::string wantedMessages =
          " to the window: " + std::to_string(row.wantedActive ? 1 : 0);
      harness::expectRule(
          result == row.wantedActive && messages == wantedMessages,
          harness::onWindows("the result and the WM_NCACTIVATE messages of an accepted record "
                             "are Wine's"),
          std::string(row.what) + ": result " + std::to_string(result) + " and WM_NCACTIVATE" +
              messages + ", wanted " + std::to_string(row.wantedActive) + " and WM_NCACTIVATE" +
              wantedMessages);
    }
  }
}

}  // namespace

namespace {

// A top-level window of this thread as the program meets its targets:
// created, shown, minimised when asked; destroyed with the object.
struct PlainWindow {
  HWND window = nullptr;
  explicit PlainWindow(const char* title, int show = SW_SHOWNORMAL)
      : window(createOwnWindow("ZarvikWinsysPlain", DefWindowProcA, title, show)) {}
  ~PlainWindow() {
    if (window != nullptr) DestroyWindow(window);
  }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  Handle handle() const { return toHandle(window); }
};

// SW_RESTORE undoes the minimising; SW_SHOW would leave the window iconic.
TEST(Win32Wrappers, ShowWindowRestoresAMinimisedWindow) {
  PlainWindow window("ZarvikWinsysRestore", SW_SHOWMINNOACTIVE);
  ASSERT_NE(window.window, nullptr);
  ASSERT_TRUE(IsIconic(window.window));
  winsys::showWindow(window.handle(), winsys::swRestore);
  EXPECT_FALSE(IsIconic(window.window));
  EXPECT_TRUE(IsWindowVisible(window.window));
}

TEST(Win32Wrappers, SetForegroundWindowMovesTheForeground) {
  PlainWindow a("ZarvikWinsysFrontA");
  PlainWindow b("ZarvikWinsysFrontB");
  ASSERT_NE(a.window, nullptr);
  ASSERT_NE(b.window, nullptr);
  ASSERT_TRUE(SetForegroundWindow(a.window));
  ASSERT_EQ(GetForegroundWindow(), a.window);
  EXPECT_TRUE(winsys::setForegroundWindow(b.handle()));
  EXPECT_EQ(GetForegroundWindow(), b.window);
}

TEST(Win32Wrappers, GetModuleHandleAndGetProcAddressFindSwitchToThisWindow) {
  const winsys::Module user32 = winsys::getModuleHandle("user32.dll");
  ASSERT_NE(user32, nullptr);
  EXPECT_EQ(user32, GetModuleHandleA("user32.dll"));
  const winsys::Procedure entry = winsys::getProcAddress(user32, "SwitchToThisWindow");
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(entry, reinterpret_cast<winsys::Procedure>(
                       GetProcAddress(GetModuleHandleA("user32.dll"), "SwitchToThisWindow")));
  EXPECT_EQ(winsys::getProcAddress(user32, "NoSuchEntryPoint"), nullptr);
}

// After an attach and a detach through the wrapper the threads are apart
// again, so the platform's own detach has nothing left to undo and fails.
TEST(Win32Wrappers, AttachThenDetachLeavesTheThreadsApart) {
  harness::ScopedWindows other({{"ZarvikWinsysAttach"}});
  ASSERT_TRUE(other.windows.ok) << other.windows.error;
  PlainWindow own("ZarvikWinsysAttachOwn");  // gives this thread its input queue
  const DWORD thisThread = GetCurrentThreadId();
  EXPECT_TRUE(winsys::attachThreadInput(thisThread, other.windows.threadId, true));
  EXPECT_TRUE(winsys::attachThreadInput(thisThread, other.windows.threadId, false));
  EXPECT_FALSE(AttachThreadInput(thisThread, other.windows.threadId, FALSE))
      << "the threads were still attached";
}

DWORD WINAPI waitZeroTime(void* mutex) {
  DWORD waited = WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
  if (waited == WAIT_OBJECT_0) ReleaseMutex(static_cast<HANDLE>(mutex));
  return waited;
}

// The mutex is made unowned: another thread gets it at once. And a mutex
// this thread does not own cannot be released.
TEST(Win32Wrappers, CreateMutexLeavesItUnownedAndReleaseNeedsTheOwner) {
  const winsys::KernelObject mutex = winsys::createMutex(nullptr);
  ASSERT_NE(mutex, winsys::noObject);
  HANDLE platformMutex = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(mutex));
  HANDLE thread = CreateThread(nullptr, 0, waitZeroTime, platformMutex, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD waited = 0;
  GetExitCodeThread(thread, &waited);
  CloseHandle(thread);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the mutex was owned by its maker";
  EXPECT_FALSE(winsys::releaseMutex(mutex)) << "released a mutex this thread does not own";
  ASSERT_EQ(WaitForSingleObject(platformMutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(winsys::releaseMutex(mutex));
  EXPECT_TRUE(winsys::closeHandle(mutex));
}

// Set in a relaunched copy of this program: the code it ends with.
const char exitCodeVariable[] = "ZARVIK_WINSYS_EXIT_CODE";

// Run twice: in the relaunched copy, the variable is set and the case ends
// the process through the wrapper; here it starts that copy and reads the
// code back. All 32 bits must arrive, the sign bit too.
TEST(Win32Wrappers, ExitProcessEndsWithAll32BitsOfTheCode) {
  char code[32] = {};
  if (GetEnvironmentVariableA(exitCodeVariable, code, sizeof code) > 0) {
    winsys::exitProcess(static_cast<std::uint32_t>(std::strtoul(code, nullptr, 16)));
  }
  char self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  std::string line = "\"" + std::string(self) +
                     "\" --gtest_filter=Win32Wrappers.ExitProcessEndsWithAll32BitsOfTheCode";
  ASSERT_TRUE(SetEnvironmentVariableA(exitCodeVariable, "80000010"));
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  const BOOL started =
      CreateProcessA(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableA(exitCodeVariable, nullptr);
  ASSERT_TRUE(started) << "CreateProcessA failed, error " << GetLastError();
  CloseHandle(info.hThread);
  const DWORD waited = WaitForSingleObject(info.hProcess, 30000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
  DWORD exitCode = 0;
  GetExitCodeProcess(info.hProcess, &exitCode);
  CloseHandle(info.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(exitCode, 0x80000010u);
}

// The bounded calls on a window of a second thread. For a thread that takes
// messages each returns within its bound, with the call's effect. For a
// thread stopped at a known point of its loop each call that waits for it
// gives up at its bound, having waited that long and no longer, and leaves
// the window as it was; the call left behind still lands once the thread
// takes messages again, which shows that it was made and kept its
// arguments. SetForegroundWindow waits for no thread: it returns at once
// even then (the simulation's rule), and the window comes to the front once
// its thread takes the activation. The
// flash has no effect that this program can read back; its row checks the
// waits only.
struct BoundedRow {
  const char* what;
  winsys::BoundedResult (*call)(Handle window, std::uint32_t milliseconds);
  bool (*landed)(Handle window);  // null: no effect to read
  bool minimised;                 // how the fixture window starts
  bool waitsForTheThread;
};

// A row of `call` on a restored window, with the effect `landed` to read.
BoundedRow bounded(const char* what, winsys::BoundedResult (*call)(Handle, std::uint32_t),
                   bool (*landed)(Handle) = nullptr) {
  return {what, call, landed, false, true};
}

BoundedRow minimisedAtFirst(BoundedRow row) {
  row.minimised = true;
  return row;
}

BoundedRow waitingForNoThread(BoundedRow row) {
  row.waitsForTheThread = false;
  return row;
}

bool restored(Handle window) {
  return IsIconic(harness::toHwnd(window)) == FALSE;
}

bool inFront(Handle window) {
  return GetForegroundWindow() == harness::toHwnd(window);
}

// Where the move row puts its window.
constexpr RECT movedTo = {150, 120, 451, 321};

bool moved(Handle window) {
  const harness::Rect rect = harness::windowRect(window);
  return rect.left == movedTo.left && rect.top == movedTo.top && rect.right == movedTo.right &&
         rect.bottom == movedTo.bottom;
}

// Whether `landed` holds for `window` within `milliseconds`, polled.
bool landsWithin(bool (*landed)(Handle), Handle window, ULONGLONG milliseconds) {
  const ULONGLONG start = GetTickCount64();
  while (!landed(window) && GetTickCount64() - start < milliseconds) Sleep(10);
  return landed(window);
}

winsys::BoundedResult restoreWithin(Handle window, std::uint32_t ms) {
  return winsys::showWindowWithin(window, winsys::swRestore, ms);
}

TEST(Win32Wrappers, BoundedCallsGiveUpAtTheirBoundAndLeaveTheCallToLand) {
  const BoundedRow rows[] = {
      minimisedAtFirst(bounded("ShowWindow, SW_RESTORE", restoreWithin, restored)),
      minimisedAtFirst(bounded(
          "SwitchToThisWindow",
          [](Handle window, std::uint32_t ms) {
            const winsys::Procedure entry =
                winsys::getProcAddress(winsys::getModuleHandle("user32.dll"), "SwitchToThisWindow");
            return winsys::callSwitchToThisWindowWithin(entry, window, true, ms);
          },
          restored)),
      bounded(
          "MoveWindow",
          [](Handle window, std::uint32_t ms) {
            return winsys::moveWindowWithin(window, movedTo.left, movedTo.top,
                                            movedTo.right - movedTo.left,
                                            movedTo.bottom - movedTo.top, true, ms);
          },
          moved),
      bounded("FlashWindowEx",
              [](Handle window, std::uint32_t ms) {
                winsys::FlashInfo info;
                info.cbSize = winsys::flashInfoSize();
                info.hwnd = window;
                info.dwFlags = winsys::flashwAll | winsys::flashwTimerNoFg;
                return winsys::flashWindowExWithin(info, ms);
              }),
      waitingForNoThread(
          bounded("SetForegroundWindow", winsys::setForegroundWindowWithin, inFront)),
  };
  constexpr std::uint32_t bound = 500;
  for (const BoundedRow& row : rows) {
    SCOPED_TRACE(row.what);
    harness::WindowPlan plan = harness::window("ZarvikWinsysBounded");
    plan.minimized = row.minimised;

    harness::ScopedWindows answering({plan});
    ASSERT_TRUE(answering.windows.ok) << answering.windows.error;
    const winsys::BoundedResult answered = row.call(answering[0], 10000);
    EXPECT_TRUE(answered.returned);
    if (row.landed != nullptr) {
      EXPECT_TRUE(landsWithin(row.landed, answering[0], 2000));
    }

    harness::ScopedWindows stoppedWindows({plan});
    ASSERT_TRUE(stoppedWindows.windows.ok) << stoppedWindows.windows.error;
    const Handle window = stoppedWindows[0];
    if (!row.waitsForTheThread) SetForegroundWindow(harness::toHwnd(answering[0]));
    ULONGLONG took = 0;
    {
      harness::StoppedThread stopped(stoppedWindows.windows);
      ASSERT_TRUE(stopped.stopped) << "the fixture thread did not stop taking messages";
      const ULONGLONG start = GetTickCount64();
      const winsys::BoundedResult late = row.call(window, bound);
      took = GetTickCount64() - start;
      EXPECT_EQ(late.returned, !row.waitsForTheThread);
      if (row.waitsForTheThread) {
        EXPECT_FALSE(late.result);
      }
      if (row.landed != nullptr) {
        EXPECT_FALSE(row.landed(window)) << "took effect while stopped";
      }
    }
    if (!row.waitsForTheThread) {
      EXPECT_LT(took, bound);
    } else {
      EXPECT_GE(took, bound - 20);
    }
    // The stopped thread would keep a call without its bound for a minute.
    EXPECT_LT(took, 5000u);
    if (row.landed == nullptr) continue;
    EXPECT_TRUE(landsWithin(row.landed, window, 10000)) << "the call left behind never landed";
  }
}

// A call given up still holds its record when it lands: the record is freed
// by the last of the caller and the worker to let go of it, never while
// the call runs. Every block freed while the case watches is kept, filled
// with a mark; a write into one after it was freed (the worker's result,
// its hold on the record) shows as a mark overwritten.
TEST(Win32Wrappers, CallGivenUpLandsIntoARecordStillItsOwn) {
  harness::ScopedWindows windows({harness::minimized("ZarvikWinsysLandsLate")});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  const Handle window = windows[0];
  {
    harness::StoppedThread stopped(windows.windows);
    ASSERT_TRUE(stopped.stopped) << "the fixture thread did not stop taking messages";
    freedBlocks::keep(true);
    EXPECT_FALSE(restoreWithin(window, 300).returned);
  }
  EXPECT_TRUE(landsWithin(restored, window, 10000)) << "the call left behind never landed";
  // The worker lets go of the record and ends once the call has returned.
  Sleep(200);
  freedBlocks::keep(false);
  EXPECT_GE(freedBlocks::count(), 1u) << "the record of the call was never freed";
  EXPECT_EQ(freedBlocks::overwritten(), 0u) << "written after it was freed";
}

// The probe's wrapper hands its flags over: with SMTO_ABORTIFHUNG the
// platform gives up at once on a thread that has taken no message for more
// than five seconds, well inside a bound far longer than that; without the
// flag the same call waits out its bound.
TEST(Win32Wrappers, SendMessageWithinGivesUpAtOnceOnAThreadThePlatformTakesForHung) {
  harness::ScopedWindows windows({harness::window("ZarvikWinsysHungProbe")});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  const Handle window = windows[0];
  harness::StoppedThread stopped(windows.windows);
  ASSERT_TRUE(stopped.stopped) << "the fixture thread did not stop taking messages";
  // The platform's mark for a hung thread: five seconds without a message.
  Sleep(5500);

  constexpr std::uint32_t longBound = 10000;
  ULONGLONG start = GetTickCount64();
  const winsys::BoundedResult hung =
      winsys::sendMessageWithin(window, winsys::wmNull, winsys::smtoAbortIfHung, longBound);
  const ULONGLONG tookHung = GetTickCount64() - start;
  EXPECT_FALSE(hung.returned);
  EXPECT_LT(tookHung, 2000u) << "waited for a thread the platform takes for hung";

  constexpr std::uint32_t shortBound = 500;
  start = GetTickCount64();
  const winsys::BoundedResult waited =
      winsys::sendMessageWithin(window, winsys::wmNull, 0, shortBound);
  const ULONGLONG tookWaiting = GetTickCount64() - start;
  EXPECT_FALSE(waited.returned);
  EXPECT_GE(tookWaiting, shortBound - 20) << "gave up before the bound without the flag";
}

// A folder of this case: a new empty one under the temporary folder.
struct CaseFolder {
  std::string path = harness::newCaseFolder("winsys files");
  ~CaseFolder() {
    if (!path.empty()) harness::removeTree(path);
  }
};

// The file wrappers on real files: each call's effect, and its refusal
// where the platform refuses (a flag turned round or an argument swapped
// shows in one or the other).
TEST(Win32Wrappers, FileWrappersActOnTheNamedFiles) {
  CaseFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string a = folder.path + "\\a.ini";
  const std::string b = folder.path + "\\b.ini";
  const std::string c = folder.path + "\\c.ini";

  EXPECT_EQ(winsys::getFileAttributes(a.c_str()), winsys::invalidFileAttributes);
  winsys::KernelObject made = winsys::createFile(a.c_str(), winsys::genericWrite, 0,
                                                 winsys::createAlways, winsys::fileAttributeNormal);
  ASSERT_NE(made, winsys::noObject);
  EXPECT_TRUE(winsys::closeHandle(made));
  EXPECT_EQ(harness::readFile(a), "");
  EXPECT_NE(winsys::getFileAttributes(a.c_str()), winsys::invalidFileAttributes);
  EXPECT_EQ(winsys::getFileAttributes(a.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  // CREATE_NEW opens nothing that is there, file or folder.
  EXPECT_EQ(winsys::createFile(a.c_str(), winsys::genericWrite, 0, winsys::createNew,
                               winsys::fileAttributeNormal),
            winsys::noObject);
  ASSERT_TRUE(CreateDirectoryA(c.c_str(), nullptr));
  EXPECT_EQ(winsys::getFileAttributes(c.c_str()) & winsys::fileAttributeDirectory,
            winsys::fileAttributeDirectory);
  EXPECT_EQ(winsys::createFile(c.c_str(), winsys::genericWrite, 0, winsys::createNew,
                               winsys::fileAttributeNormal),
            winsys::noObject);
  EXPECT_FALSE(winsys::deleteFile(c.c_str())) << "deleted a folder";

  // Written, cut, flushed and measured through one handle; read through another.
  winsys::KernelObject written = winsys::createFile(b.c_str(), winsys::genericWrite,
                                                    winsys::fileShareRead | winsys::fileShareDelete,
                                                    winsys::createNew, winsys::fileAttributeNormal);
  ASSERT_NE(written, winsys::noObject);
  EXPECT_TRUE(winsys::writeFile(written, "0123456789", 10));
  EXPECT_TRUE(winsys::setFilePointer(written, 4));
  EXPECT_TRUE(winsys::writeFile(written, "ab", 2));
  EXPECT_TRUE(winsys::setEndOfFile(written));
  EXPECT_TRUE(winsys::flushFileBuffers(written));
  std::uint64_t size = 0;
  EXPECT_TRUE(winsys::getFileSize(written, size));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(harness::readFile(b), "0123ab");
  char bytes[8] = {};
  std::uint32_t read = 99;
  EXPECT_FALSE(winsys::readFile(written, bytes, sizeof bytes, read))
      << "read a file opened to write";
  EXPECT_EQ(read, 0u);

  winsys::KernelObject reading = winsys::createFile(
      b.c_str(), winsys::genericRead, winsys::fileShareWrite | winsys::fileShareDelete,
      winsys::openExisting, winsys::fileAttributeNormal);
  ASSERT_NE(reading, winsys::noObject);
  EXPECT_TRUE(winsys::readFile(reading, bytes, 4, read));
  EXPECT_EQ(std::string(bytes, read), "0123");
  EXPECT_TRUE(winsys::readFile(reading, bytes, sizeof bytes, read));
  EXPECT_EQ(std::string(bytes, read), "ab");
  EXPECT_TRUE(winsys::readFile(reading, bytes, sizeof bytes, read));
  EXPECT_EQ(read, 0u) << "past the end";
  EXPECT_FALSE(winsys::writeFile(reading, "x", 1)) << "wrote a file opened to read";
  EXPECT_FALSE(winsys::flushFileBuffers(reading)) << "flushed a file opened to read";
  EXPECT_TRUE(winsys::closeHandle(reading));

  // Removed while still open (shared for deleting): gone once closed.
  EXPECT_TRUE(winsys::deleteFile(b.c_str()));
  EXPECT_TRUE(winsys::closeHandle(written));
  EXPECT_FALSE(harness::fileExists(b));

  ASSERT_TRUE(SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(winsys::deleteFile(a.c_str())) << "deleted a read-only file";
  ASSERT_TRUE(SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(winsys::deleteFile(a.c_str()));
  EXPECT_FALSE(harness::fileExists(a));
  EXPECT_FALSE(winsys::deleteFile(a.c_str()));
}

// The rules of the simulated window system that the unit tests lean on
// (tests/sim/sim.cpp), as the platform answers them: no file is made or
// written under the empty name, and a read-only file takes no write, by
// either way the program writes (a row each; the program never makes the
// section write to the empty name, which Wine 8 answers with TRUE), and
// keeps its bytes. The
// errors are Wine's (8 and 10); this has not run on Windows. Wine run by
// root writes a read-only file (harness::wineRunsAsRoot): there the
// read-only rows expect the write done, so that the simulation's rule is
// known to hold for Windows and for Wine under any other user only.
struct RefusalRow {
  const char* what;
  bool readOnlyFile;  // a.ini exists, read-only, before the call
  // The call, on the file `path` ("" for the empty name); whether it did it.
  bool (*call)(const std::string& path);
  DWORD error;  // GetLastError after the refusal
};

bool writeKey(const std::string& path) {
  return winsys::writePrivateProfileString("LastResults", "Name", "x", path.c_str());
}

bool writeSection(const std::string& path) {
  return winsys::writePrivateProfileSection("LastResults", "Name=x\0", path.c_str());
}

bool openToWrite(const std::string& path, std::uint32_t disposition) {
  const winsys::KernelObject file =
      winsys::createFile(path.c_str(), winsys::genericWrite, winsys::fileShareRead, disposition,
                         winsys::fileAttributeNormal);
  if (file == winsys::noObject) return false;
  winsys::closeHandle(file);
  return true;
}

TEST(Win32Wrappers, FileRulesTheSimulationKeepsAreThePlatforms) {
  const RefusalRow rows[] = {
      {"the profile written to the empty name", false, writeKey, ERROR_ACCESS_DENIED},
      {"a file made under the empty name", false,
       [](const std::string& path) { return openToWrite(path, winsys::createAlways); },
       ERROR_PATH_NOT_FOUND},
      {"the profile written to a read-only file", true, writeKey, ERROR_ACCESS_DENIED},
      {"the section written to a read-only file", true, writeSection, ERROR_ACCESS_DENIED},
      {"a read-only file opened to write", true,
       [](const std::string& path) { return openToWrite(path, winsys::openExisting); },
       ERROR_ACCESS_DENIED},
      {"a read-only file made anew", true,
       [](const std::string& path) { return openToWrite(path, winsys::createAlways); },
       ERROR_ACCESS_DENIED},
  };
  const std::string before = "[Other]\r\nKey=kept\r\n";
  const bool asRoot = harness::wineRunsAsRoot();
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.what);
    CaseFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = row.readOnlyFile ? folder.path + "\\a.ini" : "";
    if (row.readOnlyFile) {
      ASSERT_TRUE(harness::writeFile(path, before));
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    SetLastError(untouchedError);
    const bool done = row.call(path);
    const DWORD error = GetLastError();
    const bool unchanged = !row.readOnlyFile || harness::readFile(path) == before;
    harness::expectRule(!done && error == row.error && unchanged,
                        harness::when(row.readOnlyFile && asRoot,
                                      "Wine run by root: a read-only file takes writes"),
                        std::string(row.what) + ": " + (done ? "done" : "refused") +
                            " with error " + std::to_string(error) +
                            ", wanted refused with error " + std::to_string(row.error) +
                            (unchanged ? "" : ", the file changed"));
    if (row.readOnlyFile) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The rules of the file system that the journal's safety rests on, which
// the simulation keeps (tests/sim): a file made after one was removed gets
// the removed file's identity (Wine on ext4 at once: the identity alone
// cannot tell a file made anew from the one a journal was made for; NTFS
// adds a sequence number to the index), the last-write time moves with
// every write, a rewrite of the same bytes too, and with nothing else, and
// the profile functions rewrite the file only for a value that changes.
TEST(Win32Wrappers, FileTimeAndIdentityRulesTheJournalRestsOn) {
  CaseFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string path = folder.path + "\\a.ini";
  auto informationOf = [&path](winsys::FileInformation& information) {
    const winsys::KernelObject file = winsys::createFile(
        path.c_str(), winsys::genericRead, 7, winsys::openExisting, winsys::fileAttributeNormal);
    if (file == winsys::noObject) return false;
    const bool known = winsys::getFileInformation(file, information);
    winsys::closeHandle(file);
    return known;
  };
  ASSERT_TRUE(harness::writeFile(path, "[A]\r\nk=v\r\n"));
  winsys::FileInformation first;
  ASSERT_TRUE(informationOf(first));
  HANDLE platform = CreateFileA(path.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(platform, INVALID_HANDLE_VALUE);
  FILETIME written = {};
  ASSERT_TRUE(GetFileTime(platform, nullptr, nullptr, &written));
  CloseHandle(platform);
  EXPECT_EQ(first.lastWriteTime,
            (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);

  // Nothing but a write moves the time: a read, a profile write of the value
  // the file holds.
  Sleep(20);
  EXPECT_EQ(harness::readFile(path), "[A]\r\nk=v\r\n");
  EXPECT_TRUE(winsys::writePrivateProfileString("A", "k", "v", path.c_str()));
  winsys::FileInformation same;
  ASSERT_TRUE(informationOf(same));
  EXPECT_EQ(same.lastWriteTime, first.lastWriteTime) << "rewritten for a value that is there";

  // A write of the bytes that are there moves it.
  const winsys::KernelObject writing = winsys::createFile(
      path.c_str(), winsys::genericWrite, 7, winsys::openExisting, winsys::fileAttributeNormal);
  ASSERT_NE(writing, winsys::noObject);
  EXPECT_TRUE(winsys::setFilePointer(writing, 5));
  EXPECT_TRUE(winsys::writeFile(writing, "k=v", 3));
  EXPECT_TRUE(winsys::closeHandle(writing));
  winsys::FileInformation touched;
  ASSERT_TRUE(informationOf(touched));
  EXPECT_GT(touched.lastWriteTime, first.lastWriteTime) << "a write of the same bytes";
  EXPECT_EQ(harness::readFile(path), "[A]\r\nk=v\r\n");

  // Removed and made anew: the old identity, a new time.
  ASSERT_TRUE(winsys::deleteFile(path.c_str()));
  ASSERT_TRUE(harness::writeFile(path, "[Mine]\r\n"));
  winsys::FileInformation anew;
  ASSERT_TRUE(informationOf(anew));
  const bool sameIdentity = anew.identity.fileIndexHigh == first.identity.fileIndexHigh &&
                            anew.identity.fileIndexLow == first.identity.fileIndexLow;
  if (harness::runningOnWine()) {
    EXPECT_TRUE(sameIdentity) << "Wine gave the file made anew an identity of its own here";
  } else {
    // NTFS: the sequence number in the index's high half moves on.
    EXPECT_FALSE(sameIdentity) << "the platform gave the file made anew the removed one's identity";
  }
  EXPECT_GT(anew.lastWriteTime, touched.lastWriteTime);
}

// The section write's rules as the simulation keeps them: the list's keys
// replace every line of the first section of the name, in the list's order,
// later sections of the name are emptied, and a missing section is added at
// the end (a missing file made).
TEST(Win32Wrappers, WritePrivateProfileSectionReplacesTheSectionAsTheSimulationDoes) {
  for (const sectionrows::Row& row : sectionrows::rows) {
    SCOPED_TRACE(row.what);
    CaseFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "\\a.ini";
    if (row.before != nullptr) {
      ASSERT_TRUE(harness::writeFile(path, row.before));
    }
    EXPECT_TRUE(
        winsys::writePrivateProfileSection(sectionrows::section, sectionrows::keys, path.c_str()));
    EXPECT_EQ(harness::readFile(path), row.after);
  }
}

// The room asked through an open file is what GetDiskFreeSpaceA gives for
// its folder: the same cluster, and the same free bytes but for what other
// programs wrote in between (the disk is shared with the build).
TEST(Win32Wrappers, DiskFreeSpaceThroughAFileIsTheFoldersOwn) {
  CaseFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string path = folder.path + "\\a.ini";
  ASSERT_TRUE(harness::writeFile(path, "[A]\r\n"));
  const winsys::KernelObject file = winsys::createFile(
      path.c_str(), winsys::genericWrite, 7, winsys::openExisting, winsys::fileAttributeNormal);
  ASSERT_NE(file, winsys::noObject);
  std::uint64_t throughFile = 0;
  std::uint32_t fileCluster = 0;
  const bool known = winsys::getDiskFreeSpaceOf(file, throughFile, fileCluster);
  winsys::closeHandle(file);
  ASSERT_TRUE(known);
  std::uint64_t forFolder = 0;
  std::uint32_t folderCluster = 0;
  ASSERT_TRUE(winsys::getDiskFreeSpace((folder.path + "\\").c_str(), forFolder, folderCluster));
  EXPECT_EQ(fileCluster, folderCluster);
  EXPECT_GT(fileCluster, 0u);
  const std::uint64_t apart =
      throughFile > forFolder ? throughFile - forFolder : forFolder - throughFile;
  EXPECT_LT(apart, std::uint64_t{64} << 20) << throughFile << " against " << forFolder;
  EXPECT_FALSE(winsys::getDiskFreeSpaceOf(winsys::noObject, throughFile, fileCluster));
}

// A file's or folder's identity is the index GetFileInformationByHandle
// gives for it, and a folder's the same through another spelling of it.
TEST(Win32Wrappers, GetFileIdentityGivesThePlatformsIndex) {
  CaseFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string sub = folder.path + "\\sub";
  ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  ASSERT_TRUE(harness::writeFile(sub + "\\a.ini", "[A]\r\n"));
  const std::uint32_t share =
      winsys::fileShareRead | winsys::fileShareWrite | winsys::fileShareDelete;
  auto identityOf = [share](const std::string& path, winsys::FileIdentity& identity) {
    winsys::KernelObject opened =
        winsys::createFile(path.c_str(), winsys::fileReadAttributes, share, winsys::openExisting,
                           winsys::fileFlagBackupSemantics);
    if (opened == winsys::noObject) return false;
    bool known = winsys::getFileIdentity(opened, identity);
    winsys::closeHandle(opened);
    return known;
  };
  for (const std::string& path : {sub + "\\", sub + "\\a.ini"}) {
    SCOPED_TRACE(path);
    winsys::FileIdentity got;
    ASSERT_TRUE(identityOf(path, got));
    HANDLE platform = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(platform, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION wanted = {};
    ASSERT_TRUE(GetFileInformationByHandle(platform, &wanted));
    CloseHandle(platform);
    EXPECT_EQ(got.fileIndexHigh, wanted.nFileIndexHigh);
    EXPECT_EQ(got.fileIndexLow, wanted.nFileIndexLow);
  }

  winsys::FileIdentity got;
  ASSERT_TRUE(identityOf(sub + "\\", got));
  winsys::FileIdentity other;
  ASSERT_TRUE(identityOf(folder.path + "\\", other));
  EXPECT_FALSE(other.fileIndexLow == got.fileIndexLow && other.fileIndexHigh == got.fileIndexHigh)
      << "the folder above has the same index";
  winsys::FileIdentity respelled;
  ASSERT_TRUE(identityOf(harness::upperCase(folder.path) + "\\.\\SUB\\..\\sub\\", respelled));
  EXPECT_EQ(respelled.fileIndexLow, got.fileIndexLow);
  EXPECT_EQ(respelled.fileIndexHigh, got.fileIndexHigh);
  EXPECT_EQ(winsys::createFile((folder.path + "\\none\\").c_str(), winsys::fileReadAttributes,
                               share, winsys::openExisting, winsys::fileFlagBackupSemantics),
            winsys::noObject);
}

}  // namespace
