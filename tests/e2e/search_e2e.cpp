// The search of the real ZARVIK.exe: the exact lookup by title and class and
// the prefix scan of the top-level windows, seen through its exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::hidden;
using harness::minimized;
using harness::window;
using harness::WindowPlan;

// One run against a set of fixture windows (top of the Z order first). The
// exact lookup's title comparison ignores letter case, so the scan cases use
// names that no title equals.
constexpr int nothing = -1;  // SearchCase::expected of a run that finds nothing: exit code 0

struct SearchCase {
  const char* label;
  std::vector<WindowPlan> windows;
  std::string parameterText;
  std::string name = "";   // the name the run searches for; no foreign title may agree with it
  int expected = nothing;  // index of the window whose handle is the exit code
};

// Creates the case's windows, makes sure no other window of the session can
// answer its name, runs ZARVIK.exe and compares the exit code.
void checkSearch(const SearchCase& c) {
  SCOPED_TRACE(c.label);
  harness::ScopedWindows windows(c.windows);
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  if (!c.name.empty()) {
    ASSERT_EQ(harness::titlesAgreeingWith(c.name, windows.windows.handles),
              std::vector<std::string>{})
        << "windows of the session agree with the name";
  }
  harness::RunResult run = harness::runZarvik("search", c.parameterText);
  ASSERT_TRUE(run.started) << "CreateProcessA error " << run.startError;
  ASSERT_FALSE(run.timedOut);
  harness::Handle wanted = c.expected < 0 ? 0 : windows[static_cast<std::size_t>(c.expected)];
  EXPECT_EQ(run.exitCode, wanted) << "got " << harness::describeWindow(run.exitCode) << ", wanted "
                                  << harness::describeWindow(wanted) << " (window " << c.expected
                                  << ")";
  // Every case here runs with /q: no message box.
  EXPECT_TRUE(run.boxes.empty()) << "a box appeared: [" << run.boxes.front().caption << "]";
}

// A case of the prefix scan: the run searches for `name`, given in double
// quotes, then `classSwitch` if any, with /q /n.
SearchCase scanCase(const char* label, const std::vector<WindowPlan>& windows,
                    const std::string& name, int expected, const std::string& classSwitch = "") {
  const std::string more = classSwitch.empty() ? "" : classSwitch + " ";
  return {.label = label,
          .windows = windows,
          .parameterText = "\"" + name + "\" " + more + "/q /n",
          .name = name,
          .expected = expected};
}

void checkSearches(const std::vector<SearchCase>& cases) {
  for (const SearchCase& c : cases) checkSearch(c);
}

TEST(ExactLookup, FindsByTitleByClassAndByBoth) {
  // Two windows share a title; a title with a longer one above it, which the
  // prefix scan would take first; a hidden window.
  const std::vector<WindowPlan> windows = {
      window("Zk Exact Alpha", "ZkExactA"),  window("Zk Exact Alpha", "ZkExactB"),
      window("Zk Exact Beta 2", "ZkExactA"), window("Zk Exact Beta", "ZkExactC"),
      hidden("Zk Exact Hidden", "ZkExactH"),
  };
  checkSearches({
      {.label = "title shared by two: the upper one",
       .windows = windows,
       .parameterText = "\"Zk Exact Alpha\" /q /n",
       .expected = 0},
      {.label = "title and class",
       .windows = windows,
       .parameterText = "\"Zk Exact Alpha\" /c:ZkExactB /q /n",
       .expected = 1},
      {.label = "class alone",
       .windows = windows,
       .parameterText = "/c:ZkExactB /q /n",
       .expected = 1},
      {.label = "class alone, below others",
       .windows = windows,
       .parameterText = "/q /n /c:ZkExactC",
       .expected = 3},
      {.label = "exact title wins over a longer one above",
       .windows = windows,
       .parameterText = "\"Zk Exact Beta\" /q /n",
       .expected = 3},
      // The platform compares the title without regard to letter case: the
      // scan would take the longer title above.
      {.label = "exact title in other letter case",
       .windows = windows,
       .parameterText = "\"zK eXACT bETA\" /q /n",
       .expected = 3},
      {.label = "hidden window by title",
       .windows = windows,
       .parameterText = "\"Zk Exact Hidden\" /q /n",
       .expected = 4},
      {.label = "hidden window by class",
       .windows = windows,
       .parameterText = "/c:ZkExactH /q /n",
       .expected = 4},
      // No window bears the class: the scan runs with an empty name and
      // accepts nothing, although windows exist.
      {.label = "unknown class, no name",
       .windows = windows,
       .parameterText = "/c:ZkNoSuchClass /q /n",
       .expected = nothing},
  });
}

TEST(PrefixScan, AcceptsTheFirstWindowWhoseTitleAgrees) {
  const std::string longTitle = "Zk Long " + std::string(600, 'a');
  checkSearches({
      scanCase("title begins with the name", {window("Zk Calculator")}, "zk calc", 0),
      scanCase("name begins with the title", {window("Zk Sc")}, "Zk Scanner Plus", 0),
      scanCase("letter case", {window("Zk Letter Case")}, "ZK LETTER ca", 0),
      scanCase("lower case name", {window("ZK MIXED Case")}, "zk mixed", 0),
      scanCase("hidden window", {hidden("Zk Hidden Scan")}, "zk hidden", 0),
      scanCase("minimised window", {minimized("Zk Minimised")}, "zk mini", 0),
      scanCase("upper of two agreeing windows", {window("Zk Order One"), window("Zk Order Two")},
               "zk order", 0),
      scanCase("upper of two agreeing windows, swapped",
               {window("Zk Order Two"), window("Zk Order One")}, "zk order", 0),
      scanCase("upper window does not agree", {window("Zk Orbit"), window("Zk Order Two")},
               "zk order", 1),
      scanCase("empty title passed over", {window(""), window("Zk Empty Next")}, "zk empty", 1),
      scanCase("one-letter title", {window("Q")}, "q zk single", 0),
      scanCase("trailing blank differs", {window("Zk Calculator")}, "Zk Calc ", nothing),
      scanCase("trailing blank agrees", {window("Zk Calc 2")}, "Zk Calc ", 0),
      scanCase("another class than asked",
               {window("Zk Other Class", "ZkClassP"), window("Zk Unrelated Title", "ZkClassQ")},
               "zk other", 0, "/c:ZkClassQ"),
      scanCase("nothing agrees", {window("Zk Present")}, "Zk Absent", nothing),
      // Only the first 509 bytes of a title are read: a name that differs
      // from the title only at byte 510 agrees.
      scanCase("title read to 509 bytes", {window(longTitle)}, longTitle.substr(0, 509) + "X", 0),
  });
}

// The folding of bytes 128 to 255 is the platform's: the expected outcome of
// each row comes from CharUpperBuffA in this process.
TEST(PrefixScan, FoldsBytesAbove127AsThePlatformDoes) {
  std::string high;
  for (int byte = 128; byte < 256; ++byte) high += static_cast<char>(byte);
  struct FoldRow {
    const char* label;
    std::string title;
    std::string name;
  };
  const std::string head = "Zk Fold ";
  const FoldRow rows[] = {
      {"every byte against its upper case", head + high, harness::upperCase(head + high)},
      {"every byte against its lower case", head + high, harness::lowerCase(head + high)},
      {"e acute, E acute", head + "\xE9t\xE9", "ZK FOLD \xC9T\xC9"},
      {"y diaeresis, Y diaeresis", head + "\xFF", "zk fold \x9F"},
      {"s caron, S caron", head + "\x9A", "zk fold \x8A"},
      {"division sign, multiplication sign", head + "\xF7", "zk fold \xD7"},
      {"micro sign, M", head + "\xB5", "zk fold M"},
      {"sharp s, S", head + "\xDF", "zk fold S"},
      {"a grave, A", head + "\xE0", "zk fold A"},
  };
  for (const FoldRow& row : rows) {
    // The name runs on past the title, so the exact lookup (whose own title
    // comparison ignores case) finds nothing and the scan decides.
    const std::string name = row.name + "+";
    bool agrees = harness::agrees(row.title, name);
    std::printf("fold row \"%s\": the platform says %s\n", row.label,
                agrees ? "agrees" : "differs");
    checkSearch(scanCase(row.label, {window(row.title)}, name, agrees ? 0 : nothing));
  }
}

// The scan meets the session's own hidden windows too, such as each thread's
// "Default IME": the first window from the top that agrees is the answer.
TEST(PrefixScan, SeesTheSessionsHiddenWindows) {
  harness::ScopedWindows windows({window("Zk Owner Of An IME")});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  const std::string name = "default im";
  harness::Handle wanted = 0;
  bool wantedVisible = true;
  for (const harness::WindowInfo& info : harness::topLevelWindows()) {
    if (!info.title.empty() && harness::agrees(info.title, name)) {
      wanted = info.handle;
      wantedVisible = info.visible;
      break;
    }
  }
  ASSERT_NE(wanted, 0u) << "no \"Default IME\" window in this session";
  EXPECT_FALSE(wantedVisible);
  harness::RunResult run = harness::runZarvik("ime", "\"default im\" /q /n");
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, wanted) << "got " << harness::describeWindow(run.exitCode) << ", wanted "
                                  << harness::describeWindow(wanted);
}

}  // namespace
