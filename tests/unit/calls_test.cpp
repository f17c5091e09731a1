// What a failed comparison of call logs says: where the two first part.
#include "calls.h"

#include <gtest/gtest.h>

namespace {

struct DifferenceCase {
  const char* what;
  calls::Calls actual;
  calls::Calls wanted;
  const char* difference;
};

TEST(Calls, FirstDifferenceNamesThePlaceAndBothCalls) {
  const DifferenceCase cases[] = {
      {"the same", {"A()", "B()"}, {"A()", "B()"}, ""},
      {"both empty", {}, {}, ""},
      {"one call apart",
       {"A()", "B(1)", "C()"},
       {"A()", "B(2)", "C()"},
       "1: wanted B(2), got B(1)"},
      {"a call short", {"A()"}, {"A()", "B()"}, "1: wanted B(), got nothing"},
      {"a call too many", {"A()", "B()"}, {"A()"}, "1: wanted nothing, got B()"},
      {"nothing made", {}, {"A()"}, "0: wanted A(), got nothing"},
  };
  for (const DifferenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(calls::firstDifference(c.actual, c.wanted), c.difference);
  }
}

}  // namespace
