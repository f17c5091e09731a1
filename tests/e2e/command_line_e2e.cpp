// The command line of the real ZARVIK.exe: help requests, the switches in
// their spellings, and command lines that CreateProcessA passes exactly as
// written, seen through the exit code and the boxes shown.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::hidden;
using harness::window;
using harness::WindowPlan;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The exit code a case expects: the handle of one of its fixture windows,
// named by its place in the case's list (0 for the top one), 0 for no
// window, or any code at all (not checked).
struct ExitCode {
  int window;
};

ExitCode handleOf(int window) {
  return ExitCode{window};
}

constexpr ExitCode noWindow{-1};
constexpr ExitCode anyWindow{-2};

harness::Handle wantedHandle(ExitCode expected, const harness::ScopedWindows& windows) {
  return expected.window < 0 ? 0 : windows[static_cast<std::size_t>(expected.window)];
}

// A help request wherever it stands: exit code 0 although a window matches,
// one box (the help message), closed, and no results file.
TEST(CommandLine, HelpRequestsGiveZeroWithoutALookup) {
  harness::ScopedWindows windows({window("Zk Help Target")});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  static const char* const texts[] = {
      "/? \"Zk Help Target\"",
      "\"Zk Help Target\" /h",
      "-? \"Zk Help Target\"",
      "\"Zk Help Target\" -H",
      "\"Zk Help Target\" /help /q /n",
      "\"Zk Help Target\" /c:Class-h",
      "\"Zk Help Target/H\"",
      "Zk-hHelp",
      "",
      "   ",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(std::string("parameter text [") + text + "]");
    // Without the help request the run would find the window.
    std::string exe;
    harness::RunResult run = harness::runZarvik("help", text, &exe);
    ASSERT_TRUE(run.started) << "CreateProcessA error " << run.startError;
    EXPECT_FALSE(run.timedOut) << "the help box was not closed";
    EXPECT_EQ(run.exitCode, 0u) << "got " << harness::describeWindow(run.exitCode);
    EXPECT_EQ(run.boxes.size(), 1u);
    EXPECT_FALSE(harness::fileExists(harness::resultsFileOf(exe)));
  }
  harness::RunResult control = harness::runZarvik("help", "\"Zk Help Target\" /q /n");
  EXPECT_EQ(control.exitCode, windows[0]) << "the target is not found at all";
}

struct SwitchCase {
  std::string parameterText;
  ExitCode expected;
};

// Each switch letter is taken as a switch, never as the name; /c: sets the
// class as typed in each spelling; unknown switches fall to the name rule.
TEST(CommandLine, SwitchesInEverySpelling) {
  // Two windows share the title "Zk Switch Other": the exact lookup answers
  // the title alone with the upper one (1), title and class ZkSwitchB with 2.
  harness::ScopedWindows windows({window("Zk Switch Target", "ZkSwitchA"),
                                  window("Zk Switch Other", "ZkSwitchC"),
                                  window("Zk Switch Other", "ZkSwitchB")});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  for (const char* name : {"/x", "/", "-"}) {
    ASSERT_EQ(harness::titlesAgreeingWith(name), std::vector<std::string>{})
        << "windows of the session agree with " << name;
  }

  std::vector<SwitchCase> cases = {
      {"/c:ZkSwitchB /q /n", handleOf(2)},
      {"/C:ZkSwitchB /q /n", handleOf(2)},
      {"-c:ZkSwitchB /q /n", handleOf(2)},
      {"-C:ZkSwitchB /q /n", handleOf(2)},
      {"\"Zk Switch Other\" /c:ZkSwitchB /q /n", handleOf(2)},
      {"/c:ZkSwitchA /c:ZkSwitchB /q /n", handleOf(2)},
      // "/c:" alone empties the class set before it.
      {"/c:ZkSwitchB /c: \"Zk Switch Other\" /q /n", handleOf(1)},
      // "/c" without the colon is ignored: it sets no class and is no name.
      {"/cZkSwitchB \"Zk Switch Other\" /q /n", handleOf(1)},
      {"/cXZkSwitchB \"Zk Switch Other\" /q /n", handleOf(1)},
      {"/c \"Zk Switch Other\" /q /n", handleOf(1)},
      {"\"Zk Switch Other\" \"Zk Switch Target\" /q /n", handleOf(1)},
      {"/q /q \"Zk Switch Target\" /q /n /n", handleOf(0)},
      // /s brings window 1 to the front, which keeps it above window 2.
      {"/f /s /q /n \"Zk Switch Other\"", handleOf(1)},
      // A switch letter that the table doesn't know, or none, becomes the name.
      {"/x \"Zk Switch Target\" /q /n", noWindow},
      {"\"Zk Switch Target\" /x /q /n", handleOf(0)},
      {"/ \"Zk Switch Target\" /q /n", noWindow},
      {"- \"Zk Switch Target\" /q /n", noWindow},
  };
  // One spelling of each switch letter, in the real program: its option
  // table takes every spelling (the unit test ReadRequest.TakesEverySpelling
  // OfEverySwitch). A spelling of /q or /n stands in for that switch, so
  // that no box and no results file come from the spelling alone.
  const std::vector<SwitchCase> letters = {
      {"-F \"Zk Switch Target\" /q /n", handleOf(0)},
      {"\"Zk Switch Other\" /middle /q /n", handleOf(1)},
      {"/Name \"Zk Switch Target\" /q", handleOf(0)},
      {"\"Zk Switch Other\" -q /n", handleOf(1)},
      {"/S \"Zk Switch Target\" /q /n", handleOf(0)},
  };
  cases.insert(cases.end(), letters.begin(), letters.end());

  for (const SwitchCase& c : cases) {
    SCOPED_TRACE("parameter text [" + c.parameterText + "]");
    std::string exe;
    harness::RunResult run = harness::runZarvik("switch", c.parameterText, &exe);
    ASSERT_TRUE(run.started) << "CreateProcessA error " << run.startError;
    harness::Handle wanted = wantedHandle(c.expected, windows);
    EXPECT_EQ(run.exitCode, wanted) << "got " << harness::describeWindow(run.exitCode)
                                    << ", wanted " << harness::describeWindow(wanted);
    EXPECT_TRUE(run.boxes.empty()) << "a box was shown";
    EXPECT_FALSE(harness::fileExists(harness::resultsFileOf(exe))) << "a results file was written";
  }
}

// The message boxes a case expects, each one closed: none, or the help
// message alone (its text is checked where the boxes are read whole).
constexpr std::size_t noBox = 0;
constexpr std::size_t helpBox = 1;

// Whole command lines, passed by CreateProcessA exactly as written; {path}
// stands for the case's own copy of ZARVIK.exe.
struct LineCase {
  const char* label;                // also names the case folder: with a blank, the path has one
  std::vector<const char*> titles;  // fixture windows, top first; {path} allowed
  const char* commandLine;
  ExitCode expected;
  std::size_t boxes;  // noBox or helpBox
};

TEST(CommandLine, OddCommandLinesArriveAsWritten) {
  static const LineCase cases[] = {
      {.label = "quoted path with blanks",
       .titles = {"ZkOddName"},
       .commandLine = "\"{path}\"  ZkOddName /q /n",
       .expected = handleOf(0),
       .boxes = noBox},
      {.label = "quoted path then a switch",
       .titles = {"ZkOddName"},
       .commandLine = "\"{path}\"/q /n ZkOddName",
       .expected = handleOf(0),
       .boxes = noBox},
      {.label = "quoted path then a tab",
       .titles = {"\tZkOddName", "ZkOddName"},
       .commandLine = "\"{path}\"\tZkOddName /q /n",
       .expected = handleOf(0),
       .boxes = noBox},
      {.label = "unquoted-path-then-a-tab",
       .titles = {"\tZkOddName", "ZkOddName"},
       .commandLine = "{path}\tZkOddName /q /n",
       .expected = handleOf(0),
       .boxes = noBox},
      {.label = "unquoted-path-then-a-blank",
       .titles = {"\tZkOddName", "ZkOddName"},
       .commandLine = "{path} ZkOddName /q /n",
       .expected = handleOf(1),
       .boxes = noBox},
      {.label = "word tab word",
       .titles = {"ZkOdd\tName", "ZkOdd"},
       .commandLine = "\"{path}\" ZkOdd\tName /q /n",
       .expected = handleOf(0),
       .boxes = noBox},
      // No escape character: a quote inside a name stays in it, and a name
      // that begins with a quote ends at the next one.
      {.label = "quote inside a name",
       .titles = {"ZkOddQuote", "ZkOdd\"Quote"},
       .commandLine = "\"{path}\" ZkOdd\"Quote /q /n",
       .expected = handleOf(1),
       .boxes = noBox},
      {.label = "quote opening a name",
       .titles = {"ZkOdd", "ZkOddQ", "ZkOdd\"Q\""},
       .commandLine = "\"{path}\" \"ZkOdd\"Q\" /q /n",
       .expected = handleOf(0),
       .boxes = noBox},
      // A leading blank: the path itself is the first parameter, the name.
      {.label = "leading-blank",
       .titles = {"{path}", "ZkOddName"},
       .commandLine = " {path} ZkOddName /q /n",
       .expected = handleOf(0),
       .boxes = noBox},
      // A leading tab or byte 1 is the path's first byte, and the path runs
      // on to the blank: the name is the parameter behind it, not the path.
      {.label = "leading-tab",
       .titles = {"\t{path}", "ZkOddName"},
       .commandLine = "\t{path} ZkOddName /q /n",
       .expected = handleOf(1),
       .boxes = noBox},
      {.label = "leading-byte-1",
       .titles = {"\001{path}", "ZkOddName"},
       .commandLine = "\001{path} ZkOddName /q /n",
       .expected = handleOf(1),
       .boxes = noBox},
      // Behind such a byte a double quote groups nothing, so the path ends at
      // the first blank in the case folder's name and the word behind that
      // blank is the name. Had the line lost its leading byte on the way, the
      // quote would group the path and ZkOddName would be found instead.
      {.label = "tab ZkOddQuoted",
       .titles = {"ZkOddName", "ZkOddQuoted"},
       .commandLine = "\t\"{path}\" ZkOddName /q /n",
       .expected = handleOf(1),
       .boxes = noBox},
      {.label = "byte-1 ZkOddQuoted",
       .titles = {"ZkOddName", "ZkOddQuoted"},
       .commandLine = "\001\"{path}\" ZkOddName /q /n",
       .expected = handleOf(1),
       .boxes = noBox},
      // Two double quotes are no parameter, and no help request either: the
      // help message would show in spite of /q. With neither class nor name
      // the first window answers; which one that is, is the platform's
      // decision (under Wine it is not stable), so only the box is checked.
      {.label = "two double quotes",
       .titles = {"ZkOddName"},
       .commandLine = "\"{path}\" \"\" /q /n",
       .expected = anyWindow,
       .boxes = noBox},
      {.label = "two double quotes then the name",
       .titles = {"ZkOddName"},
       .commandLine = "\"{path}\" \"\" ZkOddName /q /n",
       .expected = handleOf(0),
       .boxes = noBox},
      // An opening quote that never closes makes the whole line the path: the
      // parameter text is empty and the help message shows.
      {.label = "unclosed quote",
       .titles = {"ZkOddName"},
       .commandLine = "\"{path} ZkOddName /q /n",
       .expected = noWindow,
       .boxes = helpBox},
      {.label = "path alone",
       .titles = {"ZkOddName"},
       .commandLine = "\"{path}\"",
       .expected = noWindow,
       .boxes = helpBox},
      {.label = "unquoted-path-and-blanks",
       .titles = {"ZkOddName"},
       .commandLine = "{path}   ",
       .expected = noWindow,
       .boxes = helpBox},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string exe = harness::copyZarvik(c.label);
    ASSERT_FALSE(exe.empty()) << "cannot copy ZARVIK.exe";
    const std::string written = c.commandLine;
    if (written.find("\"{path}") == std::string::npos) {
      ASSERT_EQ(exe.find(' '), std::string::npos) << "an unquoted path must hold no blank: " << exe;
    } else if (written[0] != '"') {
      // The path's quote groups nothing here: the first blank must be the
      // case folder's own.
      ASSERT_EQ(harness::folderOf(harness::folderOf(exe)).find(' '), std::string::npos)
          << "a blank above the case folder: " << exe;
    }
    std::vector<WindowPlan> plans;
    for (const char* title : c.titles) plans.push_back(window(replaceAll(title, "{path}", exe)));
    harness::ScopedWindows windows(plans);
    ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
    std::string line = replaceAll(c.commandLine, "{path}", exe);
    harness::RunResult run = harness::run(exe, line);
    ASSERT_TRUE(run.started) << "CreateProcessA error " << run.startError;
    EXPECT_FALSE(run.timedOut);
    if (c.expected.window != anyWindow.window) {
      harness::Handle wanted = wantedHandle(c.expected, windows);
      EXPECT_EQ(run.exitCode, wanted) << "got " << harness::describeWindow(run.exitCode)
                                      << ", wanted " << harness::describeWindow(wanted);
    }
    EXPECT_EQ(run.boxes.size(), c.boxes);
  }
}

// The longest command line CreateProcessA accepts, 32,766 bytes with the
// program path: its last parameter, the name, arrives whole. A decoy above
// the target agrees with every shortened form of the name, so a name cut
// short would answer with the decoy.
TEST(CommandLine, LongestLineKeepsItsLastParameterWhole) {
  const std::string name = "ZkLongLineName";
  const std::string decoy = name.substr(0, name.size() - 1) + "X";
  harness::ScopedWindows windows({window(decoy), window(name)});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  ASSERT_TRUE(harness::titlesAgreeingWith(name, windows.windows.handles).empty());

  std::string exe = harness::copyZarvik("longest");
  ASSERT_FALSE(exe.empty());
  const std::size_t longest = 32766;
  std::string head = "\"" + exe + "\" /q /n ";
  ASSERT_LT(head.size() + name.size(), longest);
  std::size_t fill = longest - head.size() - name.size();
  std::string filler;
  while (filler.size() + 3 <= fill) filler += "/q ";
  filler.append(fill - filler.size(), ' ');
  std::string line = head + filler + name;
  ASSERT_EQ(line.size(), longest);

  harness::RunResult run = harness::run(exe, line);
  ASSERT_TRUE(run.started) << "CreateProcessA error " << run.startError;
  EXPECT_EQ(run.exitCode, windows[1])
      << "got " << harness::describeWindow(run.exitCode) << ", name window "
      << harness::describeWindow(windows[1]) << ", decoy " << harness::describeWindow(windows[0]);

  // One byte more is past what the platform takes.
  harness::RunResult tooLong = harness::run(exe, line + "x");
  EXPECT_FALSE(tooLong.started) << "a 32,767-byte command line was accepted";
}

}  // namespace
