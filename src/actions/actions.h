// actions: what the program can do to the window it found.
//
// Each works on the window handle alone and reports nothing. The results of
// the platform calls are ignored: a window that has gone since the lookup
// makes them fail without effect, and the action ends normally.
//
// The calls that wait for the target's thread to handle their messages
// (FlashWindowEx, ShowWindow, SwitchToThisWindow, MoveWindow) are made
// bounded (winsys::...Within), and each but SwitchToThisWindow comes after a
// probe of the thread (SendMessageTimeoutA with WM_NULL and
// SMTO_ABORTIFHUNG, also bounded). Each of these waits at most
// callWaitMilliseconds, and all of them together in one run at most
// runWaitMilliseconds, which a TargetWait record that the run's actions
// share keeps count of. A call that has not returned in its time is left to
// itself, and the target counts as not answering: the actions after it
// leave the window alone altogether, and the run goes on with its box and
// its file. No other call of the actions waits for the target's thread.
#pragma once

#include <cstdint>

#include "winsys/winsys.h"

namespace actions {

using winsys::Handle;

// The most one call waits for the target's thread.
constexpr std::uint32_t callWaitMilliseconds = 5000;
// The most all the calls of a run wait for it together.
constexpr std::uint32_t runWaitMilliseconds = 10000;

// What the actions of one run know of the target's thread: how much of the
// run's wait is left, and whether it has let a call go unanswered. A new
// record for each run; the actions update it as they go.
struct TargetWait {
  std::uint32_t leftMilliseconds = runWaitMilliseconds;
  bool answering = true;
};

// Flashes the caption and taskbar button of `target` until it comes to the
// foreground (FlashWindowEx, FLASHW_ALL | FLASHW_TIMERNOFG, at the default
// rate), after the probe. No call when the target is not answering or the
// run's wait is spent.
void flashTarget(Handle target, TargetWait& wait);

// Shows `target` (restored when it is minimised, after the probe) and brings
// it to the foreground unless it is there already: SetForegroundWindow with
// the foreground window's thread input attached to the target's thread for
// the call, then, when the foreground still did not move and user32 has it,
// SwitchToThisWindow. The unit tests name each run of calls this makes.
//
// A target that does not answer is not given the foreground: no call at all
// when it was not answering before (or the run's wait is spent), nothing
// after a probe or a ShowWindow that did not return, so the foreground stays
// where it was (a window that takes no messages would take the user's input
// from the window that has it, and under Wine no window would have it). The
// fallback is left out once the run's wait is spent.
void bringToFront(Handle target, TargetWait& wait);

// Moves `target` to the centre of the desktop, keeping its width and height:
// x is (desktop right - width) / 2 and y is (desktop bottom - height) / 2,
// worked out exactly and rounded half to even; the desktop's left and top
// and the target's own position play no part. A position or size beyond
// the range of int (only from rectangles far outside any screen) is
// clamped to the nearest int. A rectangle that cannot be read counts as
// all zeros. The probe comes right before MoveWindow. No call for a target
// that is not answering, or in a run whose wait is spent.
void centerOnScreen(Handle target, TargetWait& wait);

}  // namespace actions
