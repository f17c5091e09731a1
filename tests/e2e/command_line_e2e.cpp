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

using harness::WindowPlan;

WindowPlan window(const std::string& title, const std::string& className = "ZarvikFixture") {
  WindowPlan plan;
  plan.title = title;
  plan.className = className;
  return plan;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string resultsFileOf(const std::string& exePath) {
  return harness::folderOf(exePath) + "\\zarvik.ini";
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
    EXPECT_FALSE(harness::fileExists(resultsFileOf(exe)));
  }
  harness::RunResult control = harness::runZarvik("help", "\"Zk Help Target\" /q /n");
  EXPECT_EQ(control.exitCode, windows[0]) << "the target is not found at all";
}

struct SwitchCase {
  std::string parameterText;
  int expected;  // index of the window whose handle is the exit code; -1 for 0
};

// Every spelling of every switch is taken as a switch, never as the name;
// /c: sets the class as typed; unknown switches fall to the name rule.
TEST(CommandLine, SwitchesInEverySpelling) {
  // Two windows share the title "Zk Switch Other": the exact lookup answers
  // the title alone with the upper one (1), title and class ZkSwitchB with 2.
  harness::ScopedWindows windows({window("Zk Switch Target", "ZkSwitchA"),
                                  window("Zk Switch Other", "ZkSwitchC"),
                                  window("Zk Switch Other", "ZkSwitchB")});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  for (const char* name : {"/x", "/", "-"}) {
    std::vector<std::string> foreign = harness::titlesAgreeingWith(name);
    ASSERT_TRUE(foreign.empty()) << name << " agrees with [" << foreign.front() << "]";
  }

  std::vector<SwitchCase> cases = {
      {"/c:ZkSwitchB /q /n", 2},
      {"/C:ZkSwitchB /q /n", 2},
      {"-c:ZkSwitchB /q /n", 2},
      {"-C:ZkSwitchB /q /n", 2},
      {"\"Zk Switch Other\" /c:ZkSwitchB /q /n", 2},
      {"/c:ZkSwitchA /c:ZkSwitchB /q /n", 2},
      // "/c:" alone empties the class set before it.
      {"/c:ZkSwitchB /c: \"Zk Switch Other\" /q /n", 1},
      // "/c" without the colon is ignored: it sets no class and is no name.
      {"/cZkSwitchB \"Zk Switch Other\" /q /n", 1},
      {"/cXZkSwitchB \"Zk Switch Other\" /q /n", 1},
      {"/c \"Zk Switch Other\" /q /n", 1},
      {"\"Zk Switch Other\" \"Zk Switch Target\" /q /n", 1},
      {"/q /q \"Zk Switch Target\" /q /n /n", 0},
      // /s brings window 1 to the front, which keeps it above window 2.
      {"/f /s /q /n \"Zk Switch Other\"", 1},
      // A switch letter that the table doesn't know, or none, becomes the name.
      {"/x \"Zk Switch Target\" /q /n", -1},
      {"\"Zk Switch Target\" /x /q /n", 0},
      {"/ \"Zk Switch Target\" /q /n", -1},
      {"- \"Zk Switch Target\" /q /n", -1},
  };
  for (const char* spelling : {"/f", "/F", "-f", "-F", "/flash", "/m", "/M", "-m", "-M", "/middle",
                               "/n", "/N", "-n", "-N", "/Name",  "/q", "/Q", "-q", "-Q", "/quiet",
                               "/s", "/S", "-s", "-S", "/switch"}) {
    // A spelling of /q or /n stands in for that switch: no box and no results
    // file come from the spelling alone.
    char letter = static_cast<char>(spelling[1] | 0x20);
    const char* rest = letter == 'q' ? " /n" : letter == 'n' ? " /q" : " /q /n";
    cases.push_back({std::string(spelling) + " \"Zk Switch Target\"" + rest, 0});
    cases.push_back({std::string("\"Zk Switch Other\" ") + spelling + rest, 1});
  }

  for (const SwitchCase& c : cases) {
    std::string exe;
    harness::RunResult run = harness::runZarvik("switch", c.parameterText, &exe);
    ASSERT_TRUE(run.started) << "CreateProcessA error " << run.startError;
    harness::Handle wanted = c.expected < 0 ? 0 : windows[static_cast<std::size_t>(c.expected)];
    EXPECT_EQ(run.exitCode, wanted)
        << "[" << c.parameterText << "] got " << harness::describeWindow(run.exitCode)
        << ", wanted " << harness::describeWindow(wanted) << " (window " << c.expected << ")";
    EXPECT_TRUE(run.boxes.empty()) << "[" << c.parameterText << "] showed a box";
    EXPECT_FALSE(harness::fileExists(resultsFileOf(exe)))
        << "[" << c.parameterText << "] wrote a results file";
  }
}

constexpr int anyWindow = -2;  // the exit code is not checked

// Whole command lines, passed by CreateProcessA exactly as written; {path}
// stands for the case's own copy of ZARVIK.exe.
struct LineCase {
  const char* label;                // also names the case folder: with a blank, the path has one
  std::vector<const char*> titles;  // fixture windows, top first; {path} allowed
  const char* commandLine;
  int expected;  // index of the window whose handle is the exit code; -1 for 0
  int boxes;     // message boxes shown (each one closed)
};

TEST(CommandLine, OddCommandLinesArriveAsWritten) {
  static const LineCase cases[] = {
      {"quoted path with blanks", {"ZkOddName"}, "\"{path}\"  ZkOddName /q /n", 0, 0},
      {"quoted path then a switch", {"ZkOddName"}, "\"{path}\"/q /n ZkOddName", 0, 0},
      {"quoted path then a tab", {"\tZkOddName", "ZkOddName"}, "\"{path}\"\tZkOddName /q /n", 0, 0},
      {"unquoted-path-then-a-tab", {"\tZkOddName", "ZkOddName"}, "{path}\tZkOddName /q /n", 0, 0},
      {"unquoted-path-then-a-blank", {"\tZkOddName", "ZkOddName"}, "{path} ZkOddName /q /n", 1, 0},
      {"word tab word", {"ZkOdd\tName", "ZkOdd"}, "\"{path}\" ZkOdd\tName /q /n", 0, 0},
      // No escape character: a quote inside a name stays in it, and a name
      // that begins with a quote ends at the next one.
      {"quote inside a name",
       {"ZkOddQuote", "ZkOdd\"Quote"},
       "\"{path}\" ZkOdd\"Quote /q /n",
       1,
       0},
      {"quote opening a name",
       {"ZkOdd", "ZkOddQ", "ZkOdd\"Q\""},
       "\"{path}\" \"ZkOdd\"Q\" /q /n",
       0,
       0},
      // A leading blank: the path itself is the first parameter, the name.
      {"leading-blank", {"{path}", "ZkOddName"}, " {path} ZkOddName /q /n", 0, 0},
      // A leading tab or byte 1 is the path's first byte, and the path runs
      // on to the blank: the name is the parameter behind it, not the path.
      {"leading-tab", {"\t{path}", "ZkOddName"}, "\t{path} ZkOddName /q /n", 1, 0},
      {"leading-byte-1", {"\001{path}", "ZkOddName"}, "\001{path} ZkOddName /q /n", 1, 0},
      // Behind such a byte a double quote groups nothing, so the path ends at
      // the first blank in the case folder's name and the word behind that
      // blank is the name. Had the line lost its leading byte on the way, the
      // quote would group the path and ZkOddName would be found instead.
      {"tab ZkOddQuoted", {"ZkOddName", "ZkOddQuoted"}, "\t\"{path}\" ZkOddName /q /n", 1, 0},
      {"byte-1 ZkOddQuoted", {"ZkOddName", "ZkOddQuoted"}, "\001\"{path}\" ZkOddName /q /n", 1, 0},
      // Two double quotes are no parameter, and no help request either: the
      // help message would show in spite of /q. With neither class nor name
      // the first window answers; which one that is, is the platform's
      // decision (under Wine it is not stable), so only the box is checked.
      {"two double quotes", {"ZkOddName"}, "\"{path}\" \"\" /q /n", anyWindow, 0},
      {"two double quotes then the name", {"ZkOddName"}, "\"{path}\" \"\" ZkOddName /q /n", 0, 0},
      // An opening quote that never closes makes the whole line the path: the
      // parameter text is empty and the help message shows.
      {"unclosed quote", {"ZkOddName"}, "\"{path} ZkOddName /q /n", -1, 1},
      {"path alone", {"ZkOddName"}, "\"{path}\"", -1, 1},
      {"unquoted-path-and-blanks", {"ZkOddName"}, "{path}   ", -1, 1},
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
    if (c.expected != anyWindow) {
      harness::Handle wanted = c.expected < 0 ? 0 : windows[static_cast<std::size_t>(c.expected)];
      EXPECT_EQ(run.exitCode, wanted)
          << "[" << harness::printable(line) << "] got " << harness::describeWindow(run.exitCode)
          << ", wanted " << harness::describeWindow(wanted);
    }
    EXPECT_EQ(run.boxes.size(), static_cast<std::size_t>(c.boxes));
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
