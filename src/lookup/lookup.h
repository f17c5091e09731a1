// lookup: finds a top-level window by class and title.
//
// Two stages: exactLookup asks the platform (FindWindowA) for an exact match;
// when that gives nothing, prefixScan walks the desktop's top-level windows
// from the top of the Z order and takes the first whose title and the name
// agree, letter case aside, over the length of the shorter of the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "winsys/winsys.h"

namespace lookup {

using winsys::Handle;

// The two stages of the search, in the order they run: the exact lookup,
// then, only when it found nothing, the prefix scan.
enum class Stage : std::uint8_t { exactLookup, prefixScan };

// The title buffer handed to GetWindowTextA: a title is read as at most its
// first 509 bytes.
constexpr int titleBufferSize = 510;

// The most windows one scan visits. The walk follows the live window list,
// which other programs may re-order while it runs and so turn into a circle;
// no real list is longer than the platform's window-handle table.
constexpr std::uint32_t maxScannedWindows = 65536;

// A copy of `text` upper-cased by the platform's ANSI rules (CharUpperBuffA
// over every byte, zero bytes included); the same length as `text`. The
// empty text comes back without a platform call.
[[nodiscard]] std::string upperCase(const std::string& text);

// Whether `first` and `second` agree, letter case aside, over the length of
// the shorter: one is a beginning of the other. True when either is empty.
[[nodiscard]] bool prefixMatch(const std::string& first, const std::string& second);

// FindWindowA with `className` and `name`, each as a null pointer when
// empty; the platform's result unchanged, 0 for none or on failure.
[[nodiscard]] Handle exactLookup(const std::string& className, const std::string& name);

// The window a prefix scan accepted and its title as read (at most
// titleBufferSize - 1 bytes).
struct Match {
  Handle handle = 0;  // never 0 in a match
  std::string caption;
};

// Walks the desktop's top-level windows from the top of the Z order and
// returns the first window with a non-empty title that prefixMatch accepts
// against `name`, with that title. Returns no match when none is accepted,
// when `name` is empty, when the walk ends at a window that has gone, or
// after maxScannedWindows windows.
[[nodiscard]] std::optional<Match> prefixScan(const std::string& name);

}  // namespace lookup
