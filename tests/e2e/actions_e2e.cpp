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

// The foreground window, for a failure message.
std::string describeWindowHere() {
  return harness::describeWindow(foregroundWindow());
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

// The deadline of a run's actions (README, "In scripts"): a run that meets a
// target that does not answer, or answers late, ends its actions within it.
constexpr ULONGLONG actionsDeadlineMs = 10000;
// What a whole run takes besides its actions, at most, on a loaded machine:
// the start of the process, the lookup, the box and the file (some 50 ms
// on an idle one).
constexpr ULONGLONG startAllowanceMs = 3000;
// The most a whole run may take against such a target.
constexpr ULONGLONG runBoundMs = actionsDeadlineMs + startAllowanceMs;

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

// A target whose thread has stopped taking messages: the first call that
// asks it (the flash of a minimised window, the probe before the switch of a
// visible one) waits for it until its bound, and the run then leaves the
// window alone. It ends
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
    EXPECT_LT(took, runBoundMs);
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
    EXPECT_LT(took[i], runBoundMs);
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
  EXPECT_LT(took, runBoundMs);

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

// A target that is slow in every message, or hangs in its activation, for
// each action and both starts: one row each.
struct SlowRow {
  std::string what;
  std::string switches;
  bool minimised = false;
  std::uint32_t delay = 0;         // every message answered this late (SlowThread), or
  bool hangsInActivation = false;  // the thread blocks in its activation handler for 15 s
  bool served = false;             // every action asked for is carried out
  bool keepsFront = false;         // the window in front has the foreground after the run
};

// Every message late by 1, 2.5 and 4.5 s: a target answering within 2.5 s
// gets every action, the calls that wait (at most three of them, the probes
// included: at most 7.5 s) inside the deadline; at 4.5 s the run ends within
// it all the same. And a target that takes the switch or
// its restore and then hangs in its activation: the foreground does not
// stay with it (README, "The window does not come to the front").
std::vector<SlowRow> slowRows() {
  std::vector<SlowRow> rows;
  for (std::uint32_t delay : {1000u, 2500u, 4500u}) {
    for (const char* switches : {"/f", "/s", "/m", "/f /s /m"}) {
      for (bool minimised : {false, true}) {
        SlowRow row;
        row.what = std::string(switches) + (minimised ? " minimised" : " normal") +
                   ", every message " + std::to_string(delay) + " ms late";
        row.switches = switches;
        row.minimised = minimised;
        row.delay = delay;
        row.served = delay < 4500;
        rows.push_back(row);
      }
    }
  }
  for (bool minimised : {false, true}) {
    SlowRow row;
    row.what = std::string("/s ") + (minimised ? "minimised" : "normal") +
               ", hangs in its activation handler";
    row.switches = "/s";
    row.minimised = minimised;
    row.hangsInActivation = true;
    row.keepsFront = true;
    rows.push_back(row);
  }
  return rows;
}

// Whether a row needs the foreground for itself: it checks where the
// foreground is after the run. Those rows run one after the other, the
// others all at once.
bool needsTheForeground(const SlowRow& row) {
  return row.switches.find("/s") != std::string::npos && (row.served || row.keepsFront);
}

// One row's windows, fixture and run.
// The target goes last: a slow or held thread is let go first (finish).
struct SlowRun {
  std::unique_ptr<harness::ScopedWindows> target;
  std::unique_ptr<harness::ScopedWindows> front;
  std::unique_ptr<harness::SlowThread> slow;
  std::unique_ptr<harness::HeldPositionChanges> held;
  std::string exePath;
  harness::Rect centred;  // where /m puts the window
  harness::RunResult run;
  ULONGLONG took = 0;
};

// The title of the target of row `index`: no two agree.
std::string lateTitle(std::size_t index) {
  char title[32];
  std::snprintf(title, sizeof title, "ZarvikActionsLate%02u", static_cast<unsigned>(index));
  return title;
}

// Lets the row's thread go, then its windows.
void finish(SlowRun& run) {
  run.slow.reset();
  run.held.reset();
  run = SlowRun();
}

// Makes the row's target (and the window in front of it for a row that
// needs the foreground), and works out where /m will put it: the centre,
// for the size it has once restored. Before any thread is slow: reading the
// title of a window of another thread of this program waits for it.
::testing::AssertionResult prepare(const SlowRow& row, std::size_t index, SlowRun& run) {
  const std::string title = lateTitle(index);
  harness::WindowPlan plan = harness::window(title);
  plan.minimized = row.minimised;
  run.target = std::make_unique<harness::ScopedWindows>(std::vector<harness::WindowPlan>{plan});
  if (!run.target->windows.ok) return ::testing::AssertionFailure() << run.target->windows.error;
  const Handle window = (*run.target)[0];
  if (!row.minimised && !placeWindow(window, 40, 50, 301, 201)) {
    return ::testing::AssertionFailure() << "not placed";
  }
  if (needsTheForeground(row)) {
    run.front = std::make_unique<harness::ScopedWindows>(
        std::vector<harness::WindowPlan>{harness::window(title + "Front")});
    ::testing::AssertionResult standing = standsBehindFront(*run.target, *run.front, title);
    if (!standing) return standing;
  } else if (!harness::titlesAgreeingWith(title, {window}).empty()) {
    return ::testing::AssertionFailure() << "another window agrees with " << title;
  }
  harness::Rect size = harness::windowRect(window);
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (row.minimised && row.switches.find("/s") != std::string::npos &&
      GetWindowPlacement(toHwnd(window), &placement)) {
    const RECT& normal = placement.rcNormalPosition;
    size = {normal.left, normal.top, normal.right, normal.bottom};
  }
  const harness::Rect desktop = harness::desktopRect();
  const std::int32_t width = size.right - size.left;
  const std::int32_t height = size.bottom - size.top;
  const auto x = static_cast<std::int32_t>(halfToEven(desktop.right - width));
  const auto y = static_cast<std::int32_t>(halfToEven(desktop.bottom - height));
  run.centred = {x, y, x + width, y + height};
  run.exePath = harness::copyZarvik(title);
  if (run.exePath.empty()) return ::testing::AssertionFailure() << "no copy of ZARVIK.exe";
  return ::testing::AssertionSuccess();
}

// Makes the row's target thread slow, or hung in its activation handler.
::testing::AssertionResult slowDown(const SlowRow& row, SlowRun& run) {
  const Handle window = (*run.target)[0];
  if (row.hangsInActivation) {
    run.held = std::make_unique<harness::HeldPositionChanges>(window, 15000,
                                                              harness::HeldMessage::activation);
    if (!run.held->held) return ::testing::AssertionFailure() << "not held";
  } else {
    run.slow = std::make_unique<harness::SlowThread>(run.target->windows, row.delay);
    if (!run.slow->slow) return ::testing::AssertionFailure() << "the thread did not turn slow";
  }
  return ::testing::AssertionSuccess();
}

void start(const SlowRow& row, std::size_t index, SlowRun& run) {
  harness::RunOptions options;
  options.timeoutMs = 30000;
  const std::string parameters = lateTitle(index) + " " + row.switches;
  const ULONGLONG begin = GetTickCount64();
  run.run = harness::run(run.exePath, harness::quotedCommandLine(run.exePath, parameters), options);
  run.took = GetTickCount64() - begin;
}

// The run ended within its bound as any run that found a window does, and
// did what the row says to the window and the foreground.
void check(const SlowRow& row, const SlowRun& run) {
  SCOPED_TRACE(row.what);
  const Handle window = (*run.target)[0];
  std::printf("%s: the run took %llu ms\n", row.what.c_str(), run.took);
  ASSERT_TRUE(run.run.started) << "CreateProcessA failed, error " << run.run.startError;
  ASSERT_FALSE(run.run.timedOut) << "still running after 30 s";
  EXPECT_LT(run.took, runBoundMs);
  EXPECT_EQ(run.run.exitCode, window);
  ASSERT_EQ(run.run.boxes.size(), 1u);
  EXPECT_EQ(writtenHandle(run.exePath), std::to_string(window));
  const bool switches = row.switches.find("/s") != std::string::npos;
  const bool centres = row.switches.find("/m") != std::string::npos;
  if (row.served && switches) {
    EXPECT_FALSE(IsIconic(toHwnd(window))) << "not restored";
    EXPECT_EQ(foregroundWindow(), window) << "not in front: " << describeWindowHere();
  }
  if (row.served && centres) {
    EXPECT_TRUE(sameRect(harness::windowRect(window), run.centred))
        << "got " << describe(harness::windowRect(window)) << ", wanted " << describe(run.centred);
  }
  if (row.keepsFront) {
    EXPECT_EQ(foregroundWindow(), (*run.front)[0])
        << "the foreground is with " << describeWindowHere();
  }
}

TEST(Actions, TargetThatAnswersLateGetsWhatTheDeadlineAllows) {
  if (const char* reason = foregroundRefusedHere()) GTEST_SKIP() << reason;
  const std::vector<SlowRow> rows = slowRows();
  std::vector<SlowRun> runs(rows.size());
  // The rows that leave the foreground alone, all at once.
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (needsTheForeground(rows[i])) continue;
    ASSERT_TRUE(prepare(rows[i], i, runs[i])) << rows[i].what;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (needsTheForeground(rows[i])) continue;
    ASSERT_TRUE(slowDown(rows[i], runs[i])) << rows[i].what;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!needsTheForeground(rows[i])) threads.emplace_back([&, i] { start(rows[i], i, runs[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (needsTheForeground(rows[i])) continue;
    check(rows[i], runs[i]);
    finish(runs[i]);
  }
  // Then the others, one after the other.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!needsTheForeground(rows[i])) continue;
    ASSERT_TRUE(prepare(rows[i], i, runs[i])) << rows[i].what;
    ASSERT_TRUE(slowDown(rows[i], runs[i])) << rows[i].what;
    start(rows[i], i, runs[i]);
    check(rows[i], runs[i]);
    finish(runs[i]);
  }
}

}  // namespace
