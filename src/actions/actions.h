// actions: what the program can do to the window it found.
//
// Each works on the window handle alone, keeps nothing between calls and
// reports nothing; a window that has gone since the lookup makes the
// platform calls fail without effect.
#pragma once

#include "winsys/winsys.h"

namespace actions {

using winsys::Handle;

// Flashes the caption and taskbar button of `target` until it comes to the
// foreground (FlashWindowEx with FLASHW_ALL | FLASHW_TIMERNOFG).
void flashTarget(Handle target);

// Shows or restores `target` and brings it to the foreground, joining the
// foreground thread's input for the switch and falling back to user32's
// SwitchToThisWindow when the platform refused.
void bringToFront(Handle target);

// Moves `target` to the centre of the desktop, keeping its size; the handle
// 0 makes no platform call.
void centerOnScreen(Handle target);

}  // namespace actions
