// actions: what the program can do to the window it found.
//
// Each works on the window handle alone and reports nothing. The results of
// the platform calls are ignored: a window that has gone since the lookup
// makes them fail without effect, and the action ends normally.
//
// The calls that may wait for the target's thread to handle their messages
// (FlashWindowEx, ShowWindow, SetForegroundWindow, SwitchToThisWindow,
// MoveWindow) are made bounded (winsys::...Within, on a worker thread). A
// run has one deadline for all of them: runWaitMilliseconds after its
// actions begin, by the clock, so that the time of every call counts, the
// unbounded ones between the waits included. Each call waits at most
// callWaitMilliseconds, and no longer than the deadline. A call that has
// not returned in its time is left to itself (it may still land after the
// run has ended, see winsys.h), and the target counts as not answering:
// the actions after it leave the window alone, and the run goes on with
// its box and its file. No other call of the actions waits for the
// target's thread.
//
// A probe of the thread (SendMessageTimeoutA with WM_NULL and
// SMTO_ABORTIFHUNG, bounded too) comes only where its answer decides
// something: before ShowWindow of a window that is not minimised, which
// asks the thread nothing, so that a window that takes no messages is not
// given the foreground; and after a switch that no later call has shown
// handled (confirmForeground). Before any other call it would only spend a
// slow target's time on an answer the bounded call gives itself.
#pragma once

#include <cstdint>

#include "winsys/winsys.h"

namespace actions {

using winsys::Handle;

// The most one call waits for the target's thread.
constexpr std::uint32_t callWaitMilliseconds = 5000;
// The run's deadline: this long after its actions begin.
constexpr std::uint32_t runWaitMilliseconds = 10000;

// What the actions of one run know of the target's thread: when the run's
// actions began (winsys::tickCount), whether it has let a call go
// unanswered, and what the run did to the foreground. Made by startWait for
// each run; the actions update it.
struct TargetWait {
  std::uint32_t startTick = 0;
  bool answering = true;
  // The window that had the foreground before bringToFront moved it, 0
  // while it has not.
  Handle foregroundBefore = 0;
  // The foreground went to the target by a switch whose activation its
  // thread handles later, and no call has yet shown the thread answering
  // after it.
  bool switchUnconfirmed = false;
  // confirmForeground found the target not answering after the run had
  // moved the foreground: it is not to have it back.
  bool keptFromFront = false;
};

// A run's record, its deadline counted from now.
TargetWait startWait();

// Flashes the caption and taskbar button of `target` until it comes to the
// foreground (FlashWindowEx, FLASHW_ALL | FLASHW_TIMERNOFG, at the default
// rate). No call when the target is not answering or the run's deadline has
// passed.
void flashTarget(Handle target, TargetWait& wait);

// Shows `target` (restored when it is minimised, after the probe when not) and brings
// it to the foreground unless it is there already: SetForegroundWindow with
// the foreground window's thread input attached to the target's thread for
// the call, then, when the foreground still did not move and user32 has it,
// SwitchToThisWindow. The foreground window is read first, so that the run
// knows where to give the foreground back (confirmForeground). The unit
// tests name each run of calls this makes.
//
// A target that does not answer is not given the foreground: no call at all
// when it was not answering before (or the run's deadline has passed),
// nothing after a probe or a ShowWindow that did not return, so the
// foreground stays where it was (a window that takes no messages would take
// the user's input from the window that has it, and under Wine no window
// would have it). Nothing is started once the deadline has passed: not the
// switch, not the fallback.
void bringToFront(Handle target, TargetWait& wait);

// Moves `target` to the centre of the desktop, keeping its width and height:
// x is (desktop right - width) / 2 and y is (desktop bottom - height) / 2,
// worked out exactly and rounded half to even; the desktop's left and top
// and the target's own position play no part. A position or size beyond
// the range of int (only from rectangles far outside any screen) is
// clamped to the nearest int. A rectangle that cannot be read counts as
// all zeros. No call for a target that is not answering, or in a run whose
// deadline has passed.
void centerOnScreen(Handle target, TargetWait& wait);

// The end of a run's actions: a target that the run brought to the
// foreground must still answer there. When no call has shown its thread
// answering since the switch, it is probed (within what is left of the
// deadline); a target that has not answered a call since bringToFront moved
// the foreground (that probe, a move, or the restore itself, which under
// Wine activates the window) is not left in front: the foreground goes
// back to the window that had it (SetForegroundWindow, which does not wait
// for the target's thread; a platform that refuses it leaves it where it
// is). Nothing when the run did not move the foreground.
void confirmForeground(Handle target, TargetWait& wait);

// After the results box: closing it lets the platform activate a window of
// its choice (under Wine the top one, which the switch may have made the
// target). When confirmForeground kept the target from the front, and the
// target (or, under Wine, no window) is in front again, the foreground goes
// back to the window that had it once more. No call otherwise.
void keepForegroundBack(Handle target, const TargetWait& wait);

}  // namespace actions
