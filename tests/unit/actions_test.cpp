// The window actions against the simulated window system: the exact platform
// calls each one makes, in order.
#include "actions/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "calls.h"
#include "cli/main_sequence.h"
#include "cli/parameters.h"
#include "sim/sim.h"

namespace {

using calls::Calls;
using calls::expectCalls;
using calls::join;
using winsys::Handle;
using winsys::Rect;

constexpr Handle target = 0x1001;
constexpr Handle other = 0x2002;
constexpr std::uint32_t targetThread = 7;
constexpr std::uint32_t otherThreadId = 9;
constexpr std::int32_t intMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t intMax = std::numeric_limits<std::int32_t>::max();

// The probe each action makes of the target's thread before a call that
// would wait for it, with a call's bound, or with what is left of the run's.
std::string probeWithin(std::uint32_t milliseconds) {
  return "SendMessageTimeoutA(0x1001, 0, 0, 0, 2, " + std::to_string(milliseconds) + ")";
}
const std::string probe = probeWithin(5000);

std::string listed(const Calls& calls) {
  std::string text;
  for (const std::string& call : calls) text += "\n  " + call;
  return text.empty() ? "\n  (no calls)" : text;
}

// The window `handle` on thread `threadId`, added below the others.
sim::Window& addWindow(Handle handle, std::uint32_t threadId, const char* title = "") {
  sim::Window window = sim::window(handle, title);
  window.threadId = threadId;
  sim::state().windows.push_back(window);
  return sim::state().windows.back();
}

class Actions : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }
};

// The flash the program asks for, of the target 0x1001.
std::string flashCall() {
  return "FlashWindowEx(cbSize=" + std::to_string(winsys::flashInfoSize()) +
         ", hwnd=0x1001, dwFlags=15, uCount=0, dwTimeout=0)";
}

TEST_F(Actions, FlashAsksForCaptionAndTaskbarUntilForeground) {
  addWindow(target, targetThread);
  actions::TargetWait wait = actions::startWait();
  actions::flashTarget(target, wait);
  EXPECT_EQ(sim::state().calls, Calls({flashCall()}));
}

// The runs of calls that bringToFront is made of, each named once.
//
// The target shown (SW_SHOW) after the probe, or restored (SW_RESTORE) when
// minimised, after a look at the window in front (where the foreground
// would go back to), and the look at the foreground window that decides
// what follows.
const Calls shown = {"IsIconic(0x1001)", probe, "GetForegroundWindow()", "ShowWindow(0x1001, 5)",
                     "GetForegroundWindow()"};
const Calls restored = {"IsIconic(0x1001)", "GetForegroundWindow()", "ShowWindow(0x1001, 9)",
                        "GetForegroundWindow()"};
// The switch from the window of thread 9: that thread's input attached to
// the target's thread around SetForegroundWindow, then the check.
const Calls attachedSwitch = {
    "GetWindowThreadProcessId(0x2002, null)", "GetWindowThreadProcessId(0x1001, null)",
    "AttachThreadInput(9, 7, TRUE)",          "SetForegroundWindow(0x1001)",
    "AttachThreadInput(9, 7, FALSE)",         "GetForegroundWindow()"};
// The switch from a window of the target's own thread: nothing to attach.
const Calls sameThreadSwitch = {"GetWindowThreadProcessId(0x2002, null)",
                                "GetWindowThreadProcessId(0x1001, null)",
                                "SetForegroundWindow(0x1001)", "GetForegroundWindow()"};
// The fallback when the foreground did not move: SwitchToThisWindow looked
// up in user32, then called where it is there.
const Calls fallbackLookup = {"GetModuleHandleA(\"user32.dll\")",
                              "GetProcAddress(user32, \"SwitchToThisWindow\")"};
const Calls fallbackSwitch = {"SwitchToThisWindow(0x1001, TRUE)", "Sleep(1)"};

// One situation for bringToFront: the target 0x1001 on thread 7, another
// window 0x2002 on `otherThread`, which of them (or none) is in the
// foreground, how the platform's foreground switch behaves, and the calls
// wanted. A row names only what differs from a restored, visible target
// behind the other thread's window, on a platform whose switch works.
struct FrontCase {
  const char* what;
  bool minimised = false;
  bool visible = true;
  Handle foreground = other;
  std::uint32_t otherThread = otherThreadId;
  bool setForegroundMoves = true;
  bool setForegroundResult = true;
  bool switchToThisWindowExported = true;
  const char* failing = nullptr;  // a call that fails
  Calls calls;
};

const FrontCase frontCases[] = {
    {.what = "already in the foreground", .foreground = target, .calls = shown},
    {.what = "already in the foreground but minimised",
     .minimised = true,
     .foreground = target,
     .calls = restored},
    {.what = "behind another thread's window", .calls = join({shown, attachedSwitch})},
    {.what = "minimised behind another window",
     .minimised = true,
     .calls = join({restored, attachedSwitch})},
    {.what = "hidden behind another window",
     .visible = false,
     .calls = join({shown, attachedSwitch})},
    {.what = "behind a window of its own thread",
     .otherThread = targetThread,
     .calls = join({shown, sameThreadSwitch})},
    {.what = "no foreground window",
     .foreground = 0,
     .calls =
         join({shown,
               {"GetWindowThreadProcessId(0x0, null)", "GetWindowThreadProcessId(0x1001, null)",
                "AttachThreadInput(0, 7, TRUE)", "SetForegroundWindow(0x1001)",
                "AttachThreadInput(0, 7, FALSE)", "GetForegroundWindow()"}})},
    {.what = "SetForegroundWindow says FALSE but the switch happened",
     .setForegroundResult = false,
     .calls = join({shown, attachedSwitch})},
    {.what = "SetForegroundWindow says TRUE but nothing changed",
     .setForegroundMoves = false,
     .calls = join({shown, attachedSwitch, fallbackLookup, fallbackSwitch})},
    {.what = "SetForegroundWindow refused",
     .setForegroundMoves = false,
     .setForegroundResult = false,
     .calls = join({shown, attachedSwitch, fallbackLookup, fallbackSwitch})},
    {.what = "refused on the same thread",
     .otherThread = targetThread,
     .setForegroundMoves = false,
     .setForegroundResult = false,
     .calls = join({shown, sameThreadSwitch, fallbackLookup, fallbackSwitch})},
    {.what = "refused, and user32 lacks SwitchToThisWindow",
     .setForegroundMoves = false,
     .setForegroundResult = false,
     .switchToThisWindowExported = false,
     .calls = join({shown, attachedSwitch, fallbackLookup})},
    {.what = "refused, and GetProcAddress fails",
     .setForegroundMoves = false,
     .setForegroundResult = false,
     .failing = "GetProcAddress",
     .calls = join({shown, attachedSwitch, fallbackLookup})},
    {.what = "AttachThreadInput fails",
     .failing = "AttachThreadInput",
     .calls = join({shown, attachedSwitch})},
    {.what = "AttachThreadInput and the switch fail",
     .setForegroundMoves = false,
     .setForegroundResult = false,
     .failing = "AttachThreadInput",
     .calls = join({shown, attachedSwitch, fallbackLookup, fallbackSwitch})},
};

TEST_F(Actions, BringToFrontTakesThePathItsSituationCallsFor) {
  for (const FrontCase& c : frontCases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    sim::Window& window = addWindow(target, targetThread);
    window.minimised = c.minimised;
    window.visible = c.visible;
    addWindow(other, c.otherThread);
    sim::state().foreground = c.foreground;
    sim::state().setForegroundMoves = c.setForegroundMoves;
    sim::state().setForegroundResult = c.setForegroundResult;
    sim::state().switchToThisWindowExported = c.switchToThisWindowExported;
    if (c.failing != nullptr) sim::state().failing.insert(c.failing);

    actions::TargetWait wait = actions::startWait();
    actions::bringToFront(target, wait);

    expectCalls(sim::state().calls, c.calls);
  }
}

// The detach must undo the attach that was made, even when the foreground
// window has gone, or changed, in between.
TEST_F(Actions, DetachUsesTheThreadIdsOfTheAttach) {
  addWindow(target, targetThread);
  addWindow(other, 9);
  sim::state().foreground = other;
  sim::state().afterCall = [](const std::string& call) {
    if (call == "AttachThreadInput(9, 7, TRUE)") sim::destroyWindow(other);
  };
  actions::TargetWait wait = actions::startWait();
  actions::bringToFront(target, wait);
  EXPECT_EQ(sim::callsStartingWith("AttachThreadInput("),
            Calls({"AttachThreadInput(9, 7, TRUE)", "AttachThreadInput(9, 7, FALSE)"}))
      << listed(sim::state().calls);
  EXPECT_EQ(sim::state().foreground, target);
}

// Where MoveWindow puts the target, and at what size.
struct Move {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct CenterCase {
  const char* what;
  Rect desktop = {.left = 0, .top = 0, .right = 800, .bottom = 600};
  Rect window;
  Move moved;  // the move wanted
};

const CenterCase centerCases[] = {
    {.what = "301 by 201: halves go down to even",
     .window = {.left = 0, .top = 0, .right = 301, .bottom = 201},
     .moved = {.x = 250, .y = 200, .width = 301, .height = 201}},
    {.what = "303 by 203: halves stay at even",
     .window = {.left = 0, .top = 0, .right = 303, .bottom = 203},
     .moved = {.x = 248, .y = 198, .width = 303, .height = 203}},
    {.what = "300 by 200: no half",
     .window = {.left = 0, .top = 0, .right = 300, .bottom = 200},
     .moved = {.x = 250, .y = 200, .width = 300, .height = 200}},
    {.what = "wider than the desktop",
     .window = {.left = 0, .top = 0, .right = 900, .bottom = 100},
     .moved = {.x = -50, .y = 250, .width = 900, .height = 100}},
    {.what = "wider by an odd amount",
     .window = {.left = 0, .top = 0, .right = 901, .bottom = 100},
     .moved = {.x = -50, .y = 250, .width = 901, .height = 100}},
    {.what = "taller by an odd amount",
     .window = {.left = 0, .top = 0, .right = 100, .bottom = 701},
     .moved = {.x = 350, .y = -50, .width = 100, .height = 701}},
    {.what = "taller by more",
     .window = {.left = 0, .top = 0, .right = 100, .bottom = 703},
     .moved = {.x = 350, .y = -52, .width = 100, .height = 703}},
    {.what = "odd desktop, half up to even",
     .desktop = {.left = 0, .top = 0, .right = 801, .bottom = 601},
     .window = {.left = 0, .top = 0, .right = 298, .bottom = 198},
     .moved = {.x = 252, .y = 202, .width = 298, .height = 198}},
    {.what = "odd desktop, half down to even",
     .desktop = {.left = 0, .top = 0, .right = 801, .bottom = 601},
     .window = {.left = 0, .top = 0, .right = 300, .bottom = 200},
     .moved = {.x = 250, .y = 200, .width = 300, .height = 200}},
    // The window's own position plays no part, only its size.
    {.what = "301 by 201 placed elsewhere",
     .window = {.left = 37, .top = 1000, .right = 338, .bottom = 1201},
     .moved = {.x = 250, .y = 200, .width = 301, .height = 201}},
    {.what = "301 by 201 at negative coordinates",
     .window = {.left = -500, .top = -400, .right = -199, .bottom = -199},
     .moved = {.x = 250, .y = 200, .width = 301, .height = 201}},
    // Nor do the desktop's left and top (a monitor left of the primary one).
    {.what = "desktop starting left of 0",
     .desktop = {.left = -1920, .top = -100, .right = 800, .bottom = 600},
     .window = {.left = 0, .top = 0, .right = 301, .bottom = 201},
     .moved = {.x = 250, .y = 200, .width = 301, .height = 201}},
    {.what = "zero-sized window",
     .window = {.left = 5, .top = 5, .right = 5, .bottom = 5},
     .moved = {.x = 400, .y = 300, .width = 0, .height = 0}},
    // Rectangles at the ends of the 32-bit range: sizes up to 2^32 - 1 and
    // positions beyond int, worked out exactly and clamped to int.
    {.what = "window spanning the whole range",
     .window = {.left = intMin, .top = intMin, .right = intMax, .bottom = intMax},
     .moved = {.x = -2147483248, .y = -2147483348, .width = intMax, .height = intMax}},
    {.what = "window turned inside out",
     .window = {.left = intMax, .top = intMax, .right = intMin, .bottom = intMin},
     .moved = {.x = intMax, .y = intMax, .width = intMin, .height = intMin}},
    {.what = "largest desktop, half to even",
     .desktop = {.left = 0, .top = 0, .right = intMax, .bottom = intMax},
     .window = {.left = 0, .top = 0, .right = 0, .bottom = 0},
     .moved = {.x = 1073741824, .y = 1073741824, .width = 0, .height = 0}},
    {.what = "lowest desktop, lowest int exactly",
     .desktop = {.left = 0, .top = 0, .right = intMin, .bottom = intMin},
     .window = {.left = 0, .top = 0, .right = intMax, .bottom = intMax},
     .moved = {.x = intMin, .y = intMin, .width = intMax, .height = intMax}},
    {.what = "largest int exactly",
     .desktop = {.left = 0, .top = 0, .right = intMax, .bottom = intMax},
     .window = {.left = intMax, .top = intMax, .right = 0, .bottom = 0},
     .moved = {.x = intMax, .y = intMax, .width = -intMax, .height = -intMax}},
    {.what = "a half past the largest int",
     .desktop = {.left = 0, .top = 0, .right = intMax, .bottom = intMax},
     .window = {.left = intMax, .top = intMax, .right = -1, .bottom = -1},
     .moved = {.x = intMax, .y = intMax, .width = intMin, .height = intMin}},
    {.what = "far below the lowest int",
     .desktop = {.left = 0, .top = 0, .right = intMin, .bottom = intMin},
     .window = {.left = intMin, .top = intMin, .right = intMax, .bottom = intMax},
     .moved = {.x = intMin, .y = intMin, .width = intMax, .height = intMax}},
};

TEST_F(Actions, CenterMovesToTheDesktopCentreRoundingHalfToEven) {
  for (const CenterCase& c : centerCases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    sim::state().desktopRect = c.desktop;
    addWindow(target, targetThread).rect = c.window;

    actions::TargetWait wait = actions::startWait();
    actions::centerOnScreen(target, wait);

    const Calls wanted = {"GetWindowRect(0x1001)", "GetDesktopWindow()", "GetWindowRect(0x10010)",
                          "MoveWindow(0x1001, " + std::to_string(c.moved.x) + ", " +
                              std::to_string(c.moved.y) + ", " + std::to_string(c.moved.width) +
                              ", " + std::to_string(c.moved.height) + ", TRUE)"};
    expectCalls(sim::state().calls, wanted);
  }
}

// Both rectangles start as all zeros, so whatever cannot be read counts as
// zeros: here the window goes to the corner with no size.
TEST_F(Actions, CenterCountsUnreadableRectanglesAsZeros) {
  addWindow(target, targetThread).rect = {0, 0, 301, 201};
  sim::state().failing.insert("GetWindowRect");
  actions::TargetWait wait = actions::startWait();
  actions::centerOnScreen(target, wait);
  EXPECT_EQ(sim::callsStartingWith("MoveWindow("), Calls({"MoveWindow(0x1001, 0, 0, 0, 0, TRUE)"}))
      << listed(sim::state().calls);
}

// A window destroyed between the lookup and the actions: the flash fails at
// once, and its thread cannot answer the probe before the switch, so the
// actions leave it alone, nothing on the desktop changes, and the run still
// ends with the handle it found.
TEST_F(Actions, WindowGoneAfterTheLookupLeavesTheHandleAsResult) {
  addWindow(target, targetThread, "Name").rect = {10, 10, 311, 211};
  addWindow(other, 9, "Other").rect = {0, 0, 100, 100};
  sim::state().foreground = other;
  // afterCall runs before the call takes effect, so the window goes at the
  // first call behind the lookup, before that call can act on it.
  bool lookedUp = false;
  sim::state().afterCall = [&lookedUp](const std::string& call) {
    if (lookedUp) sim::destroyWindow(target);
    if (call.compare(0, 12, "FindWindowA(") == 0) lookedUp = true;
  };

  const std::uint32_t result =
      cli::runMain(cli::fixParameterText("zarvik.exe Name /f /s /m /q /n"));

  EXPECT_EQ(result, target);
  const Calls& calls = sim::state().calls;
  auto lookup = std::find(calls.begin(), calls.end(), "FindWindowA(null, \"Name\")");
  ASSERT_NE(lookup, calls.end()) << listed(calls);
  EXPECT_EQ(Calls(lookup + 1, calls.end()), Calls({flashCall(), "IsIconic(0x1001)", probe}));
  EXPECT_EQ(sim::state().foreground, other);
  ASSERT_EQ(sim::state().windows.size(), 1u);
  EXPECT_EQ(sim::state().windows[0].rect.right, 100);
}

// The calls of a run that may wait for the target's thread, as they stand in
// the log (the restore or show of the target, the switch, the centring move
// of a 301 by 201 window on the 1024 by 768 desktop).
const std::string restoreCall = "ShowWindow(0x1001, 9)";
const std::string showCall = "ShowWindow(0x1001, 5)";
const std::string foregroundCall = "SetForegroundWindow(0x1001)";
const std::string switchCall = "SwitchToThisWindow(0x1001, TRUE)";
const std::string moveCall = "MoveWindow(0x1001, 362, 284, 301, 201, TRUE)";

bool waitsForTheTarget(const std::string& call) {
  for (const char* waits : {"SendMessageTimeoutA(", "FlashWindowEx(", "ShowWindow(",
                            "SetForegroundWindow(0x1001)", "SwitchToThisWindow(", "MoveWindow("}) {
    if (call.compare(0, std::string(waits).size(), waits) == 0) return true;
  }
  return false;
}

// The logged calls that may wait for the target's thread, in order.
Calls waitingCalls() {
  Calls waiting;
  std::copy_if(sim::state().calls.begin(), sim::state().calls.end(), std::back_inserter(waiting),
               waitsForTheTarget);
  return waiting;
}

// A target on thread 7 (minimised unless a row says otherwise) behind the
// window 0x2002 of thread 9, for a whole run.
sim::Window& addLateTarget(bool minimised) {
  sim::Window& window = addWindow(target, targetThread, "Name");
  window.minimised = minimised;
  window.rect = {0, 0, 301, 201};
  addWindow(other, otherThreadId, "Other");
  sim::state().foreground = other;
  return *sim::findWindow(target);
}

// Whole runs against a target whose thread answers the calls that wait for
// it late or never (the probe among them; the flash and the switch do not
// wait, see sim.h). A call that its thread leaves unanswered for a call's
// bound, or until the run's deadline, does not return, and the actions
// after it leave the window alone; a target that the run brought to the
// front and that has not answered since is not left there. The run ends as
// any other.
struct LateCase {
  const char* what;
  const char* switches;
  bool minimised = true;
  bool hung = false;        // the thread never answers
  int answersFirst = 0;     // else: it answers this many waiting calls, then never again
  std::uint32_t delay = 0;  // else: it answers each call after this long
  // The simulated time that each call of these names takes.
  std::map<std::string, std::uint32_t> callMilliseconds = {};
  bool setForegroundMoves = true;
  bool restoreActivates = false;  // the restore takes the foreground, as under Wine
  // Closing the results box activates the target, the top window, as Wine does.
  bool boxActivatesTarget = false;
  Calls waiting;  // the waiting calls made, in order
  bool restored = false;
  bool inFront = false;
  bool centred = false;
  std::uint32_t took = 0;  // the run's whole time by the clock
};

TEST_F(Actions, TargetThatAnswersLateOrNeverHoldsTheRunNoLongerThanItsDeadline) {
  const std::string flash = flashCall();
  const LateCase cases[] = {
      {.what = "never answers: the flash of a minimised window is the one call it gets",
       .switches = "/f /s /m",
       .hung = true,
       .waiting = {flash},
       .took = 5000},
      {.what = "never answers, /s: the foreground stays where it was",
       .switches = "/s",
       .hung = true,
       .waiting = {restoreCall},
       .took = 5000},
      {.what = "never answers, /s on a visible window, which ShowWindow would not ask",
       .switches = "/s",
       .minimised = false,
       .hung = true,
       .waiting = {probe},
       .restored = true,
       .took = 5000},
      {.what = "never answers, /m",
       .switches = "/m",
       .hung = true,
       .waiting = {moveCall},
       .took = 5000},
      {.what = "answers up to the restore, then blocks in it",
       .switches = "/f /s /m",
       .answersFirst = 1,
       .waiting = {flash, restoreCall},
       .took = 5000},
      {.what = "blocks in a restore that took the foreground: it goes back",
       .switches = "/s",
       .hung = true,
       .restoreActivates = true,
       .waiting = {restoreCall},
       .took = 5000},
      {.what = "blocks in the move after the switch: the foreground goes back",
       .switches = "/f /s /m",
       .answersFirst = 3,
       .waiting = {flash, restoreCall, foregroundCall, moveCall},
       .restored = true,
       .took = 5000},
      {.what = "answers the switch, then blocks in its activation: the foreground goes back",
       .switches = "/s",
       .minimised = false,
       .answersFirst = 3,
       .waiting = {probe, showCall, foregroundCall, probe},
       .restored = true,
       .took = 5000},
      {.what = "blocks in its activation, and the box closed hands it the foreground: back again",
       .switches = "/s",
       .minimised = false,
       .answersFirst = 3,
       .boxActivatesTarget = true,
       .waiting = {probe, showCall, foregroundCall, probe},
       .restored = true,
       .took = 5000},
      {.what = "answers the switch and the probe after it: it stays in front",
       .switches = "/s",
       .minimised = false,
       .waiting = {probe, showCall, foregroundCall, probe},
       .restored = true,
       .inFront = true},
      {.what = "answers each call after 2.5 s: all three served",
       .switches = "/f /s /m",
       .delay = 2500,
       .waiting = {flash, restoreCall, foregroundCall, moveCall},
       .restored = true,
       .inFront = true,
       .centred = true,
       .took = 7500},
      {.what = "answers each call after 4 s: the deadline runs out in the move",
       .switches = "/f /s /m",
       .delay = 4000,
       .waiting = {flash, restoreCall, foregroundCall, moveCall},
       .restored = true,
       .took = 10000},
      // A returned call's time counts against the run, a probe's too: a call
      // may take almost its whole bound, and the next one gets what is left.
      {.what = "answers just inside a call's bound: the probe after the switch is late",
       .switches = "/f /s",
       .delay = 4999,
       .waiting = {flash, restoreCall, foregroundCall, probeWithin(2)},
       .restored = true,
       .took = 10000},
      {.what = "a visible window answers the probe after 4 s: the move gets what is left",
       .switches = "/s /m",
       .minimised = false,
       .delay = 4000,
       .waiting = {probe, showCall, foregroundCall, moveCall},
       .restored = true,
       .took = 10000},
      {.what = "answers at a call's bound: too late",
       .switches = "/s",
       .delay = 5000,
       .waiting = {restoreCall},
       .took = 5000},
      {.what = "answers each call after 2 s, and the fallback is due",
       .switches = "/s /m",
       .delay = 2000,
       .setForegroundMoves = false,
       .waiting = {restoreCall, foregroundCall, switchCall, moveCall},
       .restored = true,
       .inFront = true,
       .centred = true,
       .took = 6000},
      // The calls between the waits count too: here the two AttachThreadInput
      // calls spend what the move would have had.
      {.what = "slow calls between the waits: no move after the deadline",
       .switches = "/s /m",
       .delay = 2000,
       .callMilliseconds = {{"AttachThreadInput", 4000}},
       .waiting = {restoreCall, foregroundCall},
       .restored = true,
       .took = 10000},
      {.what = "the deadline passes in the switch: no fallback after it",
       .switches = "/s",
       .delay = 2000,
       .callMilliseconds = {{"AttachThreadInput", 4000}},
       .setForegroundMoves = false,
       .waiting = {restoreCall, foregroundCall},
       .restored = true,
       .took = 10000},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    addLateTarget(c.minimised);
    sim::state().setForegroundMoves = c.setForegroundMoves;
    sim::state().callMilliseconds = c.callMilliseconds;
    if (c.hung) sim::state().hungThreads.insert(targetThread);
    if (c.delay != 0) sim::state().answerDelays[targetThread] = c.delay;
    int answered = 0;
    sim::state().afterCall = [&c, &answered](const std::string& call) {
      if (c.restoreActivates && call == restoreCall) sim::state().foreground = target;
      if (c.boxActivatesTarget && call.compare(0, 12, "MessageBoxA(") == 0) {
        sim::state().foreground = target;
      }
      if (waitsForTheTarget(call) && ++answered == c.answersFirst) {
        sim::state().hungThreads.insert(targetThread);
      }
    };

    const std::string commandLine = std::string("zarvik.exe Name ") + c.switches;
    const std::uint32_t result = cli::runMain(cli::fixParameterText(commandLine.c_str()));

    EXPECT_EQ(result, target);
    EXPECT_EQ(waitingCalls(), c.waiting) << listed(sim::state().calls);
    const sim::Window* after = sim::findWindow(target);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(!after->minimised, c.restored);
    EXPECT_EQ(sim::state().foreground, c.inFront ? target : other);
    EXPECT_EQ(after->rect.left == 362, c.centred);
    EXPECT_EQ(sim::state().now, c.took);
    // The box and the file come as after any run that found a window.
    EXPECT_EQ(sim::state().boxes.size(), 1u);
    const std::string* written =
        sim::profileValue("c:\\tools\\zarvik.ini", "LastResults", "Handle");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(*written, "4097");
  }
}

// A call given up at its bound is not undone: once the target's thread gets
// to it, after the run has ended, it takes effect (winsys.h).
TEST_F(Actions, CallGivenUpLandsWhenTheTargetGetsToIt) {
  addLateTarget(false);
  sim::state().hungThreads.insert(targetThread);
  ASSERT_EQ(cli::runMain(cli::fixParameterText("zarvik.exe Name /m /q /n")), target);
  EXPECT_EQ(sim::findWindow(target)->rect.left, 0) << "moved before its thread answered";
  sim::landLateCalls();
  EXPECT_EQ(sim::findWindow(target)->rect.left, 362) << "the call given up never landed";
}

// An action given a run in which the target has left a call unanswered, or
// whose deadline has passed, leaves the window alone: it makes no platform
// call.
TEST_F(Actions, ActionAfterAnUnansweredCallOrAPassedDeadlineMakesNoCall) {
  struct Row {
    const char* what;
    void (*action)(Handle target, actions::TargetWait& wait);
    bool answering = true;
    std::uint32_t now = 0;  // the clock, for a run that began at 0
  };
  const Row rows[] = {
      {.what = "flash, unanswered", .action = actions::flashTarget, .answering = false},
      {.what = "flash, deadline passed", .action = actions::flashTarget, .now = 10000},
      {.what = "bring to front, unanswered", .action = actions::bringToFront, .answering = false},
      {.what = "bring to front, deadline passed", .action = actions::bringToFront, .now = 10000},
      {.what = "centre, unanswered", .action = actions::centerOnScreen, .answering = false},
      {.what = "centre, deadline passed", .action = actions::centerOnScreen, .now = 10000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sim::reset();
    addWindow(target, targetThread).minimised = true;
    addWindow(other, otherThreadId);
    sim::state().foreground = other;
    actions::TargetWait wait = actions::startWait();
    wait.answering = row.answering;
    sim::state().now = row.now;
    row.action(target, wait);
    EXPECT_EQ(sim::state().calls, Calls());
  }
}

}  // namespace
