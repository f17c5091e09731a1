// The exact lookup, the prefix scan and the comparison they rest on, against
// the simulated window system.
#include "lookup/lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "calls.h"
#include "sim/sim.h"

namespace lookup {

// A match is its window and its caption; GoogleTest prints it by these.
bool operator==(const Match& a, const Match& b) {
  return a.handle == b.handle && a.caption == b.caption;
}

void PrintTo(const Match& match, std::ostream* out) {
  *out << "window " << match.handle << " " << ::testing::PrintToString(match.caption);
}

}  // namespace lookup

namespace {

using calls::Calls;
using calls::expectCalls;

sim::Window hidden(sim::Window window) {
  window.visible = false;
  return window;
}

lookup::Match found(sim::Handle handle, const std::string& caption) {
  return lookup::Match{handle, caption};
}

constexpr std::nullopt_t noMatch = std::nullopt;

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
};

// The calls the walk makes of the platform. The upper-casing inside the
// comparison has no effect outside this program, so it is left out.
Calls walkCalls() {
  Calls calls;
  std::copy_if(sim::state().calls.begin(), sim::state().calls.end(), std::back_inserter(calls),
               [](const std::string& call) { return call.rfind("CharUpperBuffA(", 0) != 0; });
  return calls;
}

struct UpperCase {
  std::string text;
  std::string upper;
};

TEST_F(LookupTest, UpperCaseConvertsEveryByteOfACopy) {
  static const UpperCase cases[] = {
      {"Abc1", "ABC1"},           {"calc", "CALC"},
      {"/h -?", "/H -?"},         {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"\xE9t\xE9", "\xC9T\xC9"},
  };
  for (const UpperCase& c : cases) {
    SCOPED_TRACE("text " + ::testing::PrintToString(c.text));
    EXPECT_EQ(lookup::upperCase(c.text), c.upper);
  }
}

TEST_F(LookupTest, UpperCaseOfTheEmptyTextMakesNoPlatformCall) {
  EXPECT_EQ(lookup::upperCase(""), "");
  EXPECT_EQ(sim::state().calls, Calls{});
}

constexpr bool agree = true;
constexpr bool differ = false;

struct PrefixCase {
  const char* first;
  const char* second;
  bool verdict;  // agree or differ
};

TEST_F(LookupTest, PrefixMatchComparesOverTheShorterLength) {
  static const PrefixCase cases[] = {
      {"", "anything", agree},       {"abc", "ABCD", agree},
      {"ABCD", "abc", agree},        {"abd", "ABCD", differ},
      {"Calculator", "calc", agree}, {"Calc", "Calculator Plus", agree},
      {"X", "xylophone", agree},     {"Calc ", "Calculator", differ},
      {"Calc ", "Calc", agree},      {"Calc ", "Calc 2", agree},
      {"Calc", "Calk", differ},      {"\xC9t\xE9", "\xE9T\xC9 d'hiver", agree},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.first) + " against " +
                 ::testing::PrintToString(c.second));
    EXPECT_EQ(lookup::prefixMatch(c.first, c.second), c.verdict);
  }
}

struct ExactCase {
  const char* className;
  const char* name;
  const char* call;
};

TEST_F(LookupTest, ExactLookupPassesEmptyTextsAsNullPointers) {
  static const ExactCase cases[] = {
      {"", "", "FindWindowA(null, null)"},
      {"Notepad", "", "FindWindowA(\"Notepad\", null)"},
      {"", "Untitled", "FindWindowA(null, \"Untitled\")"},
      {"Notepad", "Untitled", "FindWindowA(\"Notepad\", \"Untitled\")"},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(std::string("class [") + c.className + "] name [" + c.name + "]");
    sim::reset();
    EXPECT_EQ(lookup::exactLookup(c.className, c.name), 0u);
    EXPECT_EQ(sim::state().calls, Calls{c.call});
  }
}

struct ScanCase {
  const char* row;
  std::vector<sim::Window> windows;  // top of the Z order first
  std::string name;
  std::optional<lookup::Match> match;
};

TEST_F(LookupTest, PrefixScanAcceptsTheFirstAgreeingTitleFromTheTop) {
  const ScanCase cases[] = {
      {"title begins with the name",
       {sim::window(1, "Notepad"), sim::window(2, "Calculator")},
       "calc",
       found(2, "Calculator")},
      {"name begins with the title", {sim::window(1, "Calc")}, "Calculator Plus", found(1, "Calc")},
      {"one-letter title",
       {sim::window(1, "Other"), sim::window(2, "X")},
       "xylophone",
       found(2, "X")},
      {"nearer the top wins",
       {sim::window(1, "Calc two"), sim::window(2, "Calc one")},
       "CALC",
       found(1, "Calc two")},
      {"empty title never accepted",
       {sim::window(1, ""), sim::window(2, "Calc")},
       "C",
       found(2, "Calc")},
      {"hidden window is a candidate", {hidden(sim::window(1, "Calc"))}, "calc", found(1, "Calc")},
      {"any class", {sim::window(1, "Calc", "SomethingElse")}, "calc", found(1, "Calc")},
      {"trailing blank in the name",
       {sim::window(1, "Calculator"), sim::window(2, "Calc 2")},
       "Calc ",
       found(2, "Calc 2")},
      {"nothing agrees", {sim::window(1, "Notepad"), sim::window(2, "Paint")}, "calc", noMatch},
      {"empty name accepts nothing", {sim::window(1, "Notepad")}, "", noMatch},
      {"no windows at all", {}, "calc", noMatch},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.row);
    sim::reset();
    sim::state().windows = c.windows;
    EXPECT_EQ(lookup::prefixScan(c.name), c.match);
  }
}

TEST_F(LookupTest, PrefixScanSleepsAndReadsEachTitleWithA510ByteBuffer) {
  sim::state().windows = {sim::window(0x1001, "Notepad"), sim::window(0x1002, "")};
  EXPECT_EQ(lookup::prefixScan("calc"), noMatch);
  const Calls expected = {
      "GetDesktopWindow()",          "GetWindow(0x10010, 5)", "Sleep(0)",
      "GetWindowTextA(0x1001, 510)", "GetWindow(0x1001, 2)",  "Sleep(0)",
      "GetWindowTextA(0x1002, 510)", "GetWindow(0x1002, 2)",
  };
  expectCalls(walkCalls(), expected);
}

TEST_F(LookupTest, PrefixScanWithAnEmptyNameStillWalksTheWholeList) {
  sim::state().windows = {sim::window(1, "Window"), sim::window(2, "Window"),
                          sim::window(3, "Window"), sim::window(4, "Window"),
                          sim::window(5, "Window")};
  EXPECT_EQ(lookup::prefixScan(""), noMatch);
  EXPECT_EQ(sim::callsStartingWith("GetWindowTextA(").size(), 5u);
}

TEST_F(LookupTest, PrefixScanComparesAndReportsAtMost509BytesOfATitle) {
  sim::state().windows = {sim::window(0x1001, std::string(600, 'T'))};
  EXPECT_EQ(lookup::prefixScan(std::string(509, 't') + "extra"),
            found(0x1001, std::string(509, 'T')));
}

TEST_F(LookupTest, UnreadableTitleIsPassedOver) {
  sim::state().windows = {sim::window(0x1001, "Calc one"), sim::window(0x1002, "Calc two")};
  sim::state().afterCall = [](const std::string& call) {
    // Only the first window's title read fails: the call right after the first Sleep.
    std::set<std::string>& failing = sim::state().failing;
    failing.clear();
    if (call == "Sleep(0)" && sim::callsStartingWith("Sleep(").size() == 1) {
      failing.insert("GetWindowTextA");
    }
  };
  EXPECT_EQ(lookup::prefixScan("calc"), found(0x1002, "Calc two"));
}

TEST_F(LookupTest, WindowVanishingMidWalkEndsTheWalkThere) {
  sim::state().windows = {sim::window(0x1001, "Notepad"), sim::window(0x1002, "Paint"),
                          sim::window(0x1003, "Calculator")};
  sim::state().afterCall = [](const std::string& call) {
    if (call == "GetWindowTextA(0x1002, 510)") sim::destroyWindow(0x1002);
  };
  EXPECT_EQ(lookup::prefixScan("calc"), noMatch);
  EXPECT_EQ(sim::callsStartingWith("GetWindowTextA(0x1003").size(), 0u)
      << "windows below the one that went are not visited";
}

}  // namespace
