// The window actions on real windows: /m centres, /s brings to the
// foreground, /f flashes, and none of them touches anything when nothing was
// found; a target that stops answering holds no run beyond its bound, and a
// slow one is still served. The runs that check the foreground are quiet
// (/q): a results box would take the foreground itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using harness::Handle;
using harness::toHwnd;

Handle foregroundWindow() {
  return static_cast<Handle>(reinterpret_cast<UINT_PTR>(GetForegroundWindow()));
}

// Polls `condition` every 10 ms until it holds or `timeoutMs` has passed;
// returns whether it held.
template <typename Condition>
bool waitFor(Condition condition, DWORD timeoutMs = 10000) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
}

// Returns once the fixture thread has handled every message sent to
// `window` before this one (the sent messages of another process included),
// so that a check made afterwards sees their effect.
bool settle(Handle window) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(toHwnd(window), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored) != 0;
}

// `twice` / 2, an exact half going to the even neighbour.
std::int64_t halfToEven(std::int64_t twice) {
  std::int64_t floor = twice / 2 - (twice % 2 < 0 ? 1 : 0);
  return (twice % 2 != 0 && floor % 2 != 0) ? floor + 1 : floor;
}

struct WindowState {
  harness::Rect rect;
  bool visible = false;
  bool iconic = false;
  bool zoomed = false;
};

WindowState stateOf(Handle window) {
  WindowState state;
  state.rect = harness::windowRect(window);
  state.visible = IsWindowVisible(toHwnd(window)) != FALSE;
  state.iconic = IsIconic(toHwnd(window)) != FALSE;
  state.zoomed = IsZoomed(toHwnd(window)) != FALSE;
  return state;
}

bool sameRect(const harness::Rect& a, const harness::Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool sameState(const WindowState& a, const WindowState& b) {
  return sameRect(a.rect, b.rect) && a.visible == b.visible && a.iconic == b.iconic &&
         a.zoomed == b.zoomed;
}

std::string describe(const harness::Rect& rect) {
  return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ")-(" +
         std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ")";
}

std::string describe(const WindowState& state) {
  return describe(state.rect) + (state.visible ? " visible" : " hidden") +
         (state.iconic ? " minimised" : "") + (state.zoomed ? " maximised" : "");
}

// Places `window` at a corner-ish spot with the given size and waits until
// it reads back so.
bool placeWindow(Handle window, int x, int y, int width, int height) {
  MoveWindow(toHwnd(window), x, y, width, height, TRUE);
  const harness::Rect wanted = {x, y, x + width, y + height};
  return waitFor([&] { return sameRect(harness::windowRect(window), wanted); });
}

// Windows hands the foreground only to a process that meets one of the
// conditions in SetForegroundWindow's documentation (it is the foreground
// process, was started by it, received the last input event, ...). A test
// program that a hosted CI runner starts on Windows may meet none of them,
// so there the cases that need the foreground for a window of their own or
// for ZARVIK.exe's target are skipped with this reason (GitHub's runners set
// RUNNER_ENVIRONMENT to "github-hosted"); they run everywhere else, Wine
// included, with their checks as they are. Null where they run.
const char* foregroundRefusedHere() {
  char value[32];
  const DWORD length = GetEnvironmentVariableA("RUNNER_ENVIRONMENT", value, sizeof value);
  if (harness::runningOnWine() || length == 0 || length >= sizeof value ||
      std::string(value, length) != "github-hosted") {
    return nullptr;
  }
  return "the foreground rules of Windows may refuse it to a test program that a hosted CI "
         "runner starts (RUNNER_ENVIRONMENT=github-hosted)";
}

// Makes `window`, a window of this test program, the foreground window.
bool makeForeground(Handle window) {
  SetForegroundWindow(toHwnd(window));
  return waitFor([&] { return foregroundWindow() == window; });
}

// A quiet run that found `window`: no box, the handle as exit code.
void expectFoundQuietly(const harness::RunResult& run, Handle window) {
  ASSERT_TRUE(run.started) << "CreateProcessA failed, error " << run.startError;
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, window);
  EXPECT_EQ(run.boxes.size(), 0u) << "boxes shown";
}

struct CentreCase {
  const char* title;
  int width;
  int height;
};

TEST(Actions, CentreMovesToTheDesktopCentreAndKeepsTheSize) {
  static const CentreCase cases[] = {
      {"ZarvikActionsCentre301x201", 301, 201},
      {"ZarvikActionsCentre303x203", 303, 203},
  };
  const harness::Rect desktop = harness::desktopRect();
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(c.title);
    harness::ScopedWindows fixture({{c.title}});
    ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
    const Handle window = fixture[0];
    ASSERT_TRUE(placeWindow(window, 17, 29, c.width, c.height));

    harness::RunResult run = harness::runZarvik(c.title, std::string(c.title) + " /m /q /n");
    expectFoundQuietly(run, window);

    const std::int32_t x = static_cast<std::int32_t>(halfToEven(desktop.right - c.width));
    const std::int32_t y = static_cast<std::int32_t>(halfToEven(desktop.bottom - c.height));
    const harness::Rect wanted = {x, y, x + c.width, y + c.height};
    EXPECT_TRUE(waitFor([&] { return sameRect(harness::windowRect(window), wanted); }))
        << "on desktop " << describe(desktop) << ": got " << describe(harness::windowRect(window))
        << ", wanted " << describe(wanted);
  }
}

// How the target stands before the run. A maximised window must stay
// maximised: it is shown (SW_SHOW), which keeps its size, where SW_RESTORE
// would give it back its normal size.
enum class Start { shown, minimised, hidden, maximised };

struct SwitchCase {
  const char* what;
  const char* title;
  Start start;
};

// The fixture plan of a switch case's target. A maximised target starts as
// a shown one and is maximised by the case.
harness::WindowPlan switchTarget(const SwitchCase& c) {
  harness::WindowPlan plan;
  plan.title = c.title;
  plan.visible = c.start != Start::hidden;
  plan.minimized = c.start == Start::minimised;
  return plan;
}

// The window in front belongs to another thread than the target, so the
// switch goes through the input attachment.
TEST(Actions, SwitchBringsTheWindowToTheForeground) {
  if (const char* reason = foregroundRefusedHere()) GTEST_SKIP() << reason;
  static const SwitchCase cases[] = {
      {"a background window", "ZarvikActionsSwitchShown", Start::shown},
      {"a minimised window", "ZarvikActionsSwitchMinimised", Start::minimised},
      {"a hidden window", "ZarvikActionsSwitchHidden", Start::hidden},
      {"a maximised window behind another", "ZarvikActionsSwitchMaximised", Start::maximised},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.what);
    harness::ScopedWindows target({switchTarget(c)});
    ASSERT_TRUE(target.windows.ok) << target.windows.error;
    const Handle window = target[0];
    // ShowWindow on a window of the fixture thread is carried out by that
    // thread before the call returns.
    if (c.start == Start::maximised) ShowWindow(toHwnd(window), SW_MAXIMIZE);
    harness::ScopedWindows front({{"ZarvikActionsInFront"}});
    ASSERT_TRUE(front.windows.ok) << front.windows.error;
    ASSERT_TRUE(makeForeground(front[0])) << "foreground is " << foregroundWindow();
    const bool maximised = c.start == Start::maximised;
    const WindowState before = stateOf(window);
    ASSERT_EQ(before.iconic, c.start == Start::minimised) << describe(before);
    ASSERT_EQ(before.visible, c.start != Start::hidden) << describe(before);
    ASSERT_EQ(before.zoomed, maximised) << describe(before);
    ASSERT_LT(harness::zOrderIndex(front[0]), harness::zOrderIndex(window));

    harness::RunResult run = harness::runZarvik(c.title, std::string(c.title) + " /s /q /n");
    expectFoundQuietly(run, window);

    EXPECT_TRUE(waitFor([&] {
      WindowState state = stateOf(window);
      return foregroundWindow() == window && state.visible && !state.iconic;
    })) << "foreground "
        << foregroundWindow() << ", wanted " << window << "; window " << describe(stateOf(window));
    ASSERT_TRUE(settle(window));
    EXPECT_EQ(stateOf(window).zoomed, maximised)
        << "was " << describe(before) << ", now " << describe(stateOf(window));
  }
}

// The flash itself has no effect that another process can read here; what
// is checked is that the run ends with the handle and leaves the window as
// it was.
TEST(Actions, FlashEndsWithTheHandleAndLeavesTheWindowAsItWas) {
  if (const char* reason = foregroundRefusedHere()) GTEST_SKIP() << reason;
  harness::ScopedWindows target({{"ZarvikActionsFlash"}});
  ASSERT_TRUE(target.windows.ok) << target.windows.error;
  harness::ScopedWindows front({{"ZarvikActionsInFront"}});
  ASSERT_TRUE(front.windows.ok) << front.windows.error;
  const Handle window = target[0];
  ASSERT_TRUE(placeWindow(window, 40, 50, 301, 201));
  ASSERT_TRUE(makeForeground(front[0])) << "foreground is " << foregroundWindow();
  const WindowState before = stateOf(window);

  harness::RunResult run = harness::runZarvik("flash", "ZarvikActionsFlash /f /q /n");
  expectFoundQuietly(run, window);

  ASSERT_TRUE(settle(window));
  const WindowState after = stateOf(window);
  EXPECT_TRUE(sameState(after, before))
      << "got " << describe(after) << ", was " << describe(before);
  EXPECT_EQ(foregroundWindow(), front[0]);
}

TEST(Actions, NothingFoundTouchesNoWindow) {
  if (const char* reason = foregroundRefusedHere()) GTEST_SKIP() << reason;
  harness::ScopedWindows idle({harness::window("ZarvikActionsIdleShown"),
                               harness::minimized("ZarvikActionsIdleMinimised"),
                               harness::hidden("ZarvikActionsIdleHidden")});
  ASSERT_TRUE(idle.windows.ok) << idle.windows.error;
  harness::ScopedWindows front({{"ZarvikActionsInFront"}});
  ASSERT_TRUE(front.windows.ok) << front.windows.error;
  ASSERT_TRUE(placeWindow(idle[0], 40, 50, 301, 201));
  ASSERT_TRUE(makeForeground(front[0])) << "foreground is " << foregroundWindow();

  const std::string name = "ZarvikActionsNobody";
  ASSERT_EQ(harness::titlesAgreeingWith(name), std::vector<std::string>());
  std::vector<WindowState> before;
  for (Handle window : idle.windows.handles) before.push_back(stateOf(window));

  harness::RunResult run = harness::runZarvik("nothing found", name + " /f /s /m /q /n");
  ASSERT_TRUE(run.started) << "CreateProcessA failed, error " << run.startError;
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.boxes.empty());

  for (std::size_t i = 0; i < before.size(); ++i) {
    const Handle window = idle[i];
    ASSERT_TRUE(settle(window)) << "window " << i;
    const WindowState after = stateOf(window);
    EXPECT_TRUE(sameState(after, before[i]))
        << "window " << i << ": got " << describe(after) << ", was " << describe(before[i]);
  }
  EXPECT_EQ(foregroundWindow(), front[0]);
}

// The most a run waits for the target's thread, in all (README, "In
// scripts"); a run that meets a target that does not answer ends within it.
constexpr ULONGLONG runWaitBoundMs = 10000;

// The value the results file beside `exePath` gives for Handle.
std::string writtenHandle(const std::string& exePath) {
  const std::string ini = harness::resultsFileOf(exePath);
  char handle[32] = {};
  GetPrivateProfileStringA("LastResults", "Handle", "", handle, sizeof handle, ini.c_str());
  return handle;
}

// Whether `target` and `front` were made, `front` (of another thread) has
// the foreground, and no window but these two has a title that agrees with
// `name`.
::testing::AssertionResult standsBehindFront(const harness::ScopedWindows& target,
                                             const harness::ScopedWindows& front,
                                             const std::string& name) {
  if (!target.windows.ok) return ::testing::AssertionFailure() << target.windows.error;
  if (!front.windows.ok) return ::testing::AssertionFailure() << front.windows.error;
  if (!makeForeground(front[0])) {
    return ::testing::AssertionFailure() << "foreground is " << foregroundWindow();
  }
  const std::vector<std::string> others = harness::titlesAgreeingWith(name, {target[0], front[0]});
  if (!others.empty()) return ::testing::AssertionFailure() << "also agrees: " << others[0];
  return ::testing::AssertionSuccess();
}

// A run of the cases below against a target that does not answer: the
// target's plan, and the switches behind its title.
struct TargetRun {
  const char* what;
  harness::WindowPlan plan;
  const char* switches;
};

// A target whose thread has stopped taking messages: the first probe waits
// for it until its bound, and the run then leaves the window alone. It ends
// within its bound, with the handle as its exit code and its results in the
// file, the window as it was, and the foreground still on the window in
// front. A visible target is the case that needs the probe: ShowWindow on a
// visible window returns at once without asking its thread, and under Wine
// the foreground switch to a window that takes no messages would then
// leave no window in the foreground.
TEST(Actions, RunAgainstAHungTargetEndsWithItsResults) {
  if (const char* reason = foregroundRefusedHere()) GTEST_SKIP() << reason;
  const TargetRun rows[] = {
      {"/f /s /m on a minimised window", harness::minimized("ZarvikActionsHung"), "/f /s /m /q"},
      {"/s on a visible window", harness::window("ZarvikActionsHungShown"), "/s /q"},
  };
  for (const TargetRun& row : rows) {
    SCOPED_TRACE(row.what);
    harness::ScopedWindows hung({row.plan});
    harness::ScopedWindows front({{"ZarvikActionsHungFront"}});
    ASSERT_TRUE(standsBehindFront(hung, front, row.plan.title));
    const WindowState before = stateOf(hung[0]);

    harness::StoppedThread stopped(hung.windows);
    ASSERT_TRUE(stopped.stopped) << "the fixture thread did not stop taking messages";
    harness::RunOptions options;
    options.timeoutMs = 20000;
    std::string exePath;
    const ULONGLONG start = GetTickCount64();
    harness::RunResult run =
        harness::runZarvik(row.plan.title, row.plan.title + " " + row.switches, &exePath, options);
    const ULONGLONG took = GetTickCount64() - start;
    std::printf("%s: the run against the hung target took %llu ms\n", row.what, took);
    ASSERT_TRUE(run.started) << "CreateProcessA failed, error " << run.startError;
    ASSERT_FALSE(run.timedOut) << "the run was still waiting after " << options.timeoutMs << " ms";
    EXPECT_EQ(run.exitCode, hung[0]);
    EXPECT_LT(took, runWaitBoundMs);
    EXPECT_TRUE(sameState(stateOf(hung[0]), before))
        << "got " << describe(stateOf(hung[0])) << ", was " << describe(before);
    EXPECT_EQ(foregroundWindow(), front[0]) << "the foreground left the window in front";
    EXPECT_EQ(writtenHandle(exePath), std::to_string(hung[0]));
  }
}

// A target whose thread answers every message up to the one that a restore
// or a move sends it, and then blocks in its handler of that position change
// (for 15 s, far beyond the run's bound). Each run ends within its bound as
// any run that found a window does: the handle as its exit code, the box,
// the file; the window has not moved by then (a restore drops the minimised
// style before it sends the position change, so only the rectangle tells).
// The rows run at the same time, each with its own fixture thread.
TEST(Actions, TargetThatBlocksInItsPositionHandlerHoldsNoRun) {
  if (const char* reason = foregroundRefusedHere()) GTEST_SKIP() << reason;
  const TargetRun rows[] = {
      {"/m", harness::window("ZarvikActionsBlockedMove"), "/m"},
      {"/s on a minimised window", harness::minimized("ZarvikActionsBlockedSwitch"), "/s"},
      {"/f /s /m on a minimised window", harness::minimized("ZarvikActionsBlockedAll"), "/f /s /m"},
  };
  constexpr std::size_t count = std::size(rows);
  std::vector<std::unique_ptr<harness::ScopedWindows>> targets;
  std::vector<std::unique_ptr<harness::HeldPositionChanges>> holds;
  std::vector<std::string> exePaths;
  std::vector<harness::Rect> before;
  for (const TargetRun& row : rows) {
    targets.push_back(
        std::make_unique<harness::ScopedWindows>(std::vector<harness::WindowPlan>{row.plan}));
    ASSERT_TRUE(targets.back()->windows.ok) << row.what << ": " << targets.back()->windows.error;
    const Handle window = (*targets.back())[0];
    ASSERT_EQ(harness::titlesAgreeingWith(row.plan.title, {window}), std::vector<std::string>());
    before.push_back(harness::windowRect(window));
    holds.push_back(std::make_unique<harness::HeldPositionChanges>(window, 15000));
    ASSERT_TRUE(holds.back()->held) << row.what;
    exePaths.push_back(harness::copyZarvik(row.plan.title));
    ASSERT_FALSE(exePaths.back().empty()) << row.what;
  }

  harness::RunOptions options;
  options.timeoutMs = 30000;
  std::vector<harness::RunResult> runs(count);
  std::vector<ULONGLONG> took(count);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      const ULONGLONG start = GetTickCount64();
      runs[i] = harness::run(
          exePaths[i],
          harness::quotedCommandLine(exePaths[i], rows[i].plan.title + " " + rows[i].switches),
          options);
      took[i] = GetTickCount64() - start;
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].what);
    const Handle window = (*targets[i])[0];
    std::printf("%s: the run took %llu ms, %ld position changes held\n", rows[i].what, took[i],
                holds[i]->count());
    ASSERT_TRUE(runs[i].started) << "CreateProcessA failed, error " << runs[i].startError;
    ASSERT_FALSE(runs[i].timedOut) << "still running after " << options.timeoutMs << " ms";
    EXPECT_LT(took[i], runWaitBoundMs);
    EXPECT_EQ(runs[i].exitCode, window);
    ASSERT_EQ(runs[i].boxes.size(), 1u);
    EXPECT_NE(runs[i].boxes[0].text.find(std::to_string(window)), std::string::npos)
        << runs[i].boxes[0].text;
    EXPECT_EQ(writtenHandle(exePaths[i]), std::to_string(window));
    EXPECT_GE(holds[i]->count(), 1) << "the target's handler was never reached";
    EXPECT_TRUE(sameRect(harness::windowRect(window), before[i]))
        << "got " << describe(harness::windowRect(window)) << ", was " << describe(before[i]);
  }
}

// A target that is slow but alive: its handler of each position change takes
// a while, and each call still returns within its bound. It is restored,
// brought to the foreground and centred as a responsive one is.
TEST(Actions, SlowTargetIsStillRestoredAndCentred) {
  if (const char* reason = foregroundRefusedHere()) GTEST_SKIP() << reason;
  harness::ScopedWindows slow({harness::minimized("ZarvikActionsSlow")});
  harness::ScopedWindows front({{"ZarvikActionsSlowFront"}});
  ASSERT_TRUE(standsBehindFront(slow, front, "ZarvikActionsSlow"));
  const Handle window = slow[0];
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(toHwnd(window), &placement));
  const RECT normal = placement.rcNormalPosition;

  harness::HeldPositionChanges held(window, 2500);
  ASSERT_TRUE(held.held);
  const ULONGLONG start = GetTickCount64();
  harness::RunResult run = harness::runZarvik("slow target", "ZarvikActionsSlow /s /m /q /n");
  const ULONGLONG took = GetTickCount64() - start;
  std::printf("the run against the slow target took %llu ms, %ld position changes held\n", took,
              held.count());
  expectFoundQuietly(run, window);
  EXPECT_LT(took, runWaitBoundMs);

  const harness::Rect desktop = harness::desktopRect();
  const std::int32_t width = normal.right - normal.left;
  const std::int32_t height = normal.bottom - normal.top;
  const std::int32_t x = static_cast<std::int32_t>(halfToEven(desktop.right - width));
  const std::int32_t y = static_cast<std::int32_t>(halfToEven(desktop.bottom - height));
  const harness::Rect wanted = {x, y, x + width, y + height};
  EXPECT_TRUE(waitFor([&] {
    return !IsIconic(toHwnd(window)) && foregroundWindow() == window &&
           sameRect(harness::windowRect(window), wanted);
  })) << "foreground "
      << foregroundWindow() << ", wanted " << window << "; window " << describe(stateOf(window))
      << ", wanted " << describe(wanted);
  EXPECT_GE(held.count(), 2) << "the restore and the move were not both held";
}

}  // namespace
