// difference: the one way the end-to-end and wrapper tests mark a row where
// a platform is known to answer otherwise than the row's rule, in the manner
// of Wine's todo_wine: a marked row still runs and its rule is still
// checked; the mark says where and why the platform differs, and the row
// fails once the platform starts to agree, so that the mark is taken away.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"

namespace harness {

// Whether this is a platform known to differ (`here`), and why it differs.
// Made by onWine, onWindows, or by when from a condition of its own (Wine run
// by root, say).
struct Difference {
  bool here = false;
  const char* reason = "";
};

inline Difference when(bool here, const char* reason) {
  Difference difference;
  difference.here = here;
  difference.reason = reason;
  return difference;
}

inline Difference onWine(const char* reason) {
  return when(runningOnWine(), reason);
}

inline Difference onWindows(const char* reason) {
  return when(!runningOnWine(), reason);
}

// Checks a row's rule (`holds`, the rule named by `what`) under `difference`.
// Unmarked (difference.here false), the rule must hold, or the row fails.
// Marked, it must not: the difference is printed as a note with its reason;
// where it holds all the same, the row fails ("take the mark away"). Returns
// whether the rule held, that is whether the row's further checks, which
// rest on it, may follow.
inline bool expectRule(bool holds, const Difference& difference, const std::string& what) {
  if (!difference.here) {
    EXPECT_TRUE(holds) << what;
  } else if (holds) {
    ADD_FAILURE() << what << ": holds here now, though marked as a difference of this platform ("
                  << difference.reason << "); take the mark away";
  } else {
    std::printf("[ DIFFERS  ] %s: %s\n", what.c_str(), difference.reason);
  }
  return holds;
}

}  // namespace harness
