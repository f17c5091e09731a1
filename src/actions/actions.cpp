#include "actions/actions.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace actions {
namespace {

// What is left of the run's time until its deadline, by the clock.
std::uint32_t leftMilliseconds(const TargetWait& wait) {
  const std::uint32_t elapsed = winsys::tickCount() - wait.startTick;
  return elapsed < runWaitMilliseconds ? runWaitMilliseconds - elapsed : 0;
}

// Whether the next call may wait for the target's thread: it has answered
// every call so far, and the deadline has not passed.
bool mayWait(const TargetWait& wait) {
  return wait.answering && leftMilliseconds(wait) > 0;
}

// The bound for the next call: a call's own, or what is left of the run's.
std::uint32_t nextBound(const TargetWait& wait) {
  return std::min(callWaitMilliseconds, leftMilliseconds(wait));
}

// Counts a bounded call that did not return against the target. A call
// that returned shows its thread answering after a switch made before it.
// Returns whether it returned.
bool tally(const winsys::BoundedResult& call, TargetWait& wait) {
  if (!call.returned) wait.answering = false;
  if (call.returned) wait.switchUnconfirmed = false;
  return call.returned;
}

// The probe of the target's thread, within the next call's bound: whether
// the thread takes a message at all. The platform answers at once for a
// thread it already counts as hung (SMTO_ABORTIFHUNG).
bool probe(Handle target, TargetWait& wait) {
  return tally(
      winsys::sendMessageWithin(target, winsys::wmNull, winsys::smtoAbortIfHung, nextBound(wait)),
      wait);
}

// SwitchToThisWindow is not meant for general use and may be missing from a
// user32 build, so it is looked up by name rather than imported.
void switchToThisWindow(Handle target, TargetWait& wait) {
  winsys::Module user32 = winsys::getModuleHandle("user32.dll");
  winsys::Procedure entry = winsys::getProcAddress(user32, "SwitchToThisWindow");
  if (entry == nullptr) return;
  if (!tally(winsys::callSwitchToThisWindowWithin(entry, target, true, nextBound(wait)), wait)) {
    return;
  }
  wait.switchUnconfirmed = true;
  winsys::sleep(1);
}

// `twice` / 2, an exact half going to the even neighbour.
std::int64_t halfRoundedToEven(std::int64_t twice) {
  std::int64_t floor = twice / 2 - (twice % 2 < 0 ? 1 : 0);
  bool exactHalf = twice % 2 != 0;
  bool floorIsOdd = floor % 2 != 0;
  return exactHalf && floorIsOdd ? floor + 1 : floor;
}

// MoveWindow takes ints; values beyond them come only from rectangles far
// outside any screen, and are pinned to the nearest int.
int clampedToInt(std::int64_t value) {
  constexpr std::int64_t lowest = std::numeric_limits<int>::min();
  constexpr std::int64_t highest = std::numeric_limits<int>::max();
  return static_cast<int>(value < lowest ? lowest : value > highest ? highest : value);
}

// Gives the foreground back to the window that had it when the target has
// it. Under Wine no window reads as in front while the target's thread has
// not finished the activation it blocks in.
void giveForegroundBack(Handle target, const TargetWait& wait) {
  Handle foreground = winsys::getForegroundWindow();
  if (foreground == target || foreground == 0) winsys::setForegroundWindow(wait.foregroundBefore);
}

}  // namespace

TargetWait startWait() {
  TargetWait wait;
  wait.startTick = winsys::tickCount();
  return wait;
}

void flashTarget(Handle target, TargetWait& wait) {
  winsys::FlashInfo request;
  request.cbSize = winsys::flashInfoSize();
  request.hwnd = target;
  // The caption and the taskbar button, until the window comes to the front.
  request.dwFlags = winsys::flashwAll | winsys::flashwTimerNoFg;
  request.uCount = 0;
  request.dwTimeout = 0;  // the system's cursor blink rate
  if (mayWait(wait)) tally(winsys::flashWindowExWithin(request, nextBound(wait)), wait);
}

void bringToFront(Handle target, TargetWait& wait) {
  if (!mayWait(wait)) return;
  int command = winsys::isIconic(target) ? winsys::swRestore : winsys::swShow;
  // ShowWindow asks nothing of a window that is visible already, so the
  // probe tells whether a target that is not minimised can take the
  // foreground; a restore asks the thread itself.
  if (command == winsys::swShow && !probe(target, wait)) return;
  // A restore or a show activates the window, which may take the
  // foreground with it before the call returns.
  Handle before = winsys::getForegroundWindow();
  if (before != target) wait.foregroundBefore = before;
  if (!tally(winsys::showWindowWithin(target, command, nextBound(wait)), wait)) return;
  Handle foreground = winsys::getForegroundWindow();
  if (foreground == target || !mayWait(wait)) return;

  // The foreground window's thread is attached to the target's thread for
  // the one SetForegroundWindow call: this program's own thread takes no
  // part. While the two share one input state, the target's window belongs
  // to the input queue that has the foreground already, so the call only
  // moves the activation inside it; a call that has to take the foreground
  // from another thread is what the platform refuses a background process
  // (it may only flash the taskbar button). No foreground window reads as
  // thread 0. The call is bounded: with the input attached, a platform may
  // wait for the target's thread to handle the activation.
  std::uint32_t foregroundThread = winsys::getWindowThreadId(foreground);
  std::uint32_t targetThread = winsys::getWindowThreadId(target);
  bool join = foregroundThread != targetThread;
  if (join) winsys::attachThreadInput(foregroundThread, targetThread, true);
  bool switched = tally(winsys::setForegroundWindowWithin(target, nextBound(wait)), wait);
  if (join) winsys::attachThreadInput(foregroundThread, targetThread, false);
  if (!switched) return;

  // SetForegroundWindow's result says little (it may succeed and only
  // flash the taskbar button), so the foreground window itself is asked.
  // The target's thread handles the activation after the call has returned.
  if (winsys::getForegroundWindow() == target) {
    wait.switchUnconfirmed = true;
    return;
  }
  if (!mayWait(wait)) return;
  switchToThisWindow(target, wait);
}

void centerOnScreen(Handle target, TargetWait& wait) {
  if (!mayWait(wait)) return;
  winsys::Rect window;
  winsys::Rect desktop;
  winsys::getWindowRect(target, window);
  winsys::getWindowRect(winsys::getDesktopWindow(), desktop);

  // RECT fields are 32-bit, their differences are not.
  std::int64_t width = std::int64_t{window.right} - window.left;
  std::int64_t height = std::int64_t{window.bottom} - window.top;
  std::int64_t x = halfRoundedToEven(desktop.right - width);
  std::int64_t y = halfRoundedToEven(desktop.bottom - height);
  tally(winsys::moveWindowWithin(target, clampedToInt(x), clampedToInt(y), clampedToInt(width),
                                 clampedToInt(height), true, nextBound(wait)),
        wait);
}

void confirmForeground(Handle target, TargetWait& wait) {
  if (wait.foregroundBefore == 0) return;
  if (wait.answering && wait.switchUnconfirmed && leftMilliseconds(wait) > 0) probe(target, wait);
  if (wait.answering && !wait.switchUnconfirmed) return;
  wait.keptFromFront = true;
  giveForegroundBack(target, wait);
}

void keepForegroundBack(Handle target, const TargetWait& wait) {
  if (wait.keptFromFront) giveForegroundBack(target, wait);
}

}  // namespace actions
