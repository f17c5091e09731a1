// Help requests, the option loop and the order of the main sequence.
#include "cli/main_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"

namespace {

using Calls = std::vector<std::string>;

cli::ParameterText commandLine(const std::string& parameterText) {
  return cli::fixParameterText(("zarvik.exe " + parameterText).c_str());
}

TEST(OptionLetter, IsTheSecondCharacterBehindASlashOrHyphen) {
  static const struct {
    const char* text;
    char letter;
  } cases[] = {
      {"/F", 'F'}, {"-Q", 'Q'}, {"/C:Class", 'C'}, {"/flash", 'f'}, {"//", '/'},   {"/", '\0'},
      {"-", '\0'}, {"", '\0'},  {"F", '\0'},       {"x/f", '\0'},   {"\\f", '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text ") + c.text);
    EXPECT_EQ(cli::optionLetter(c.text), c.letter);
  }
}

TEST(IsHelpRequest, FindsAHelpSwitchAnywhereInAnyLetterCase) {
  static const struct {
    const char* parameterText;
    bool help;
  } cases[] = {
      {"/?", true},           {"/h", true},         {"-H", true},
      {"-?", true},           {"Calc /help", true}, {"/c:My/Hidden", true},
      {"Notepad-hint", true}, {"\"a b/?\"", true},  {"Calc /f /s /q", false},
      {"Calc / h", false},    {"?/ h-", false},     {"\"\"", false},
  };
  sim::reset();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("parameter text ") + c.parameterText);
    EXPECT_EQ(cli::isHelpRequest(commandLine(c.parameterText)), c.help);
  }
}

struct RequestCase {
  const char* parameterText;
  const char* name;
  const char* className;
  const char* flags;  // the set flags, in the order f m n q s
};

std::string setFlags(const cli::SearchRequest& r) {
  std::string flags;
  if (r.flash) flags += 'f';
  if (r.center) flags += 'm';
  if (r.noFile) flags += 'n';
  if (r.quiet) flags += 'q';
  if (r.switchTo) flags += 's';
  return flags;
}

TEST(ReadRequest, FollowsTheOptionTable) {
  static const RequestCase cases[] = {
      {"Calculator /f /s /q", "Calculator", "", "fqs"},
      {"/f /s /q Calculator", "Calculator", "", "fqs"},
      {"Calculator /F /S /Q", "Calculator", "", "fqs"},
      {"Calculator -f -s -q", "Calculator", "", "fqs"},
      {"Calculator /flash /switch /quiet", "Calculator", "", "fqs"},
      {"/m /n", "", "", "mn"},
      {"/f /f /f x", "x", "", "f"},
      {"/c:Class", "", "Class", ""},
      {"/C:Class", "", "Class", ""},
      {"-c:MyClass", "", "MyClass", ""},
      {"/c Name", "Name", "", ""},
      {"/cClass", "", "", ""},
      {"/c:First /c:", "", "", ""},
      {"/c:First /c:Second", "", "Second", ""},
      {"First Second", "First", "", ""},
      {"/Name", "", "", "n"},
      {"/x Calc", "/x", "", ""},
      {"/ Calc", "/", "", ""},
      {"- Calc", "-", "", ""},
      {"\"The window name\" /c:\"Class name\"", "The window name", "\"Class", ""},
      {"\"\"", "", "", ""},
      {"Calc /c:\xE9T\xE9", "Calc", "\xE9T\xE9", ""},
  };
  sim::reset();
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(std::string("parameter text ") + c.parameterText);
    const cli::SearchRequest request = cli::readRequest(commandLine(c.parameterText));
    EXPECT_EQ(request.name, c.name);
    EXPECT_EQ(request.className, c.className);
    EXPECT_EQ(setFlags(request), c.flags);
  }
}

class RunMainTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
};

TEST_F(RunMainTest, HelpRequestReturnsZeroWithoutLookingUpAnything) {
  sim::state().windows = {sim::window(0x1001, "Calc /h", "Fixture")};
  for (const char* line : {"zarvik.exe", "zarvik.exe   ", "", "\"zarvik.exe", "zarvik.exe Calc /h",
                           "zarvik.exe /c:x-?"}) {
    SCOPED_TRACE(std::string("command line ") + line);
    sim::reset();
    sim::state().windows = {sim::window(0x1001, "Calc /h", "Fixture")};
    EXPECT_EQ(cli::runMain(cli::fixParameterText(line)), 0u);
    EXPECT_EQ(sim::callsStartingWith("FindWindowA(").size(), 0u);
    EXPECT_EQ(sim::callsStartingWith("GetWindow(").size(), 0u);
  }
}

TEST_F(RunMainTest, ExactLookupFindingTheWindowSkipsTheScan) {
  sim::state().windows = {sim::window(0x1001, "Calculator", "CalcFrame"),
                          sim::window(0x1002, "Calculator", "Other")};
  EXPECT_EQ(cli::runMain(commandLine("/q Calculator /c:Other /n")), 0x1002u);
  EXPECT_EQ(sim::callsStartingWith("FindWindowA("),
            Calls{"FindWindowA(\"Other\", \"Calculator\")"});
  EXPECT_EQ(sim::callsStartingWith("GetDesktopWindow(").size(), 0u);
  EXPECT_EQ(sim::callsStartingWith("GetWindow(").size(), 0u);
}

TEST_F(RunMainTest, ScanRunsWhenTheExactLookupFindsNothing) {
  sim::state().windows = {sim::window(0x1001, "Notepad", "Edit"),
                          sim::window(0x1002, "Calculator", "CalcFrame")};
  EXPECT_EQ(cli::runMain(commandLine("calc /c:CalcFrame /q /n")), 0x1002u);
  const Calls lookups = sim::callsStartingWith("FindWindowA(");
  EXPECT_EQ(lookups, Calls{"FindWindowA(\"CalcFrame\", \"calc\")"});
  EXPECT_EQ(sim::callsStartingWith("GetDesktopWindow(").size(), 1u);
  EXPECT_EQ(sim::callsStartingWith("GetWindowTextA(").size(), 2u);
}

TEST_F(RunMainTest, NothingFoundReturnsZero) {
  sim::state().windows = {sim::window(0x1001, "Notepad", "Edit")};
  EXPECT_EQ(cli::runMain(commandLine("Nothing /q /n")), 0u);
  EXPECT_EQ(sim::callsStartingWith("GetWindowTextA(").size(), 1u);
}

// The step of a run that a platform call belongs to, or null for calls that
// several steps make (GetDesktopWindow, Sleep, CharUpperBuffA, ...).
const char* stepOf(const std::string& call) {
  static const struct {
    const char* call;
    const char* step;
  } steps[] = {
      {"FindWindowA(", "lookup"},
      {"GetWindowTextA(", "scan"},
      {"FlashWindowEx(", "flash"},
      {"IsIconic(", "front"},
      {"ShowWindow(", "front"},
      {"SetForegroundWindow(", "front"},
      {"SwitchToThisWindow(", "front"},
      {"GetWindowRect(", "centre"},
      {"MoveWindow(", "centre"},
      {"MessageBoxA(", "box"},
      {"GetModuleFileNameA(", "file"},
      {"CreateMutexA(", "file"},
      {"WritePrivateProfileStringA(", "file"},
  };
  for (const auto& s : steps) {
    if (call.rfind(s.call, 0) == 0) return s.step;
  }
  return nullptr;
}

// The steps of the run in the call log, in the order made, each once for a
// run of calls that belong to it.
std::string runSteps() {
  std::string steps;
  const char* last = nullptr;
  for (const std::string& call : sim::state().calls) {
    const char* step = stepOf(call);
    if (step == nullptr || step == last) continue;
    steps += steps.empty() ? step : std::string(" ") + step;
    last = step;
  }
  return steps;
}

struct StepsCase {
  const char* parameterText;
  sim::Handle handle;  // the exit code
  const char* steps;
  const char* failing = nullptr;  // a call that fails
};

// Whole runs through the call log: the window actions only for a window
// found, in the order flash, front, centre whatever the order of their
// switches, then the results box, and only once it is closed the file; the
// box left out by /q, the file by /n, both by a help request.
TEST_F(RunMainTest, StepsComeInTheirOrderAndOnlyWhenDue) {
  static const StepsCase cases[] = {
      {"Calculator /m /s /f", 0x1001, "lookup flash front centre box file"},
      {"calc /f /m", 0x1001, "lookup scan flash centre box file"},
      {"Nothing /f /s /m", 0, "lookup scan box file"},
      {"Nothing /c:CalcFrame /f /s /m /q", 0, "lookup scan file"},
      {"Calculator /s /q /n", 0x1001, "lookup front"},
      {"Calculator /n", 0x1001, "lookup box"},
      {"Nothing /N", 0, "lookup scan box"},
      {"Calculator /f /?", 0, "box"},
      // A box that cannot be shown keeps nothing from the file.
      {"Calculator", 0x1001, "lookup box file", "MessageBoxA"},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(std::string("parameter text ") + c.parameterText +
                 (c.failing != nullptr ? std::string(", failing ") + c.failing : ""));
    sim::reset();
    sim::state().windows = {sim::window(0x1001, "Calculator", "CalcFrame")};
    sim::state().foreground = 0x2002;
    if (c.failing != nullptr) sim::state().failing.insert(c.failing);
    EXPECT_EQ(cli::runMain(commandLine(c.parameterText)), c.handle);
    EXPECT_EQ(runSteps(), c.steps);
  }
}

TEST_F(RunMainTest, TwoDoubleQuotesAskWithNeitherClassNorName) {
  sim::state().windows = {sim::window(0x1001, "Notepad", "Edit")};
  EXPECT_EQ(cli::runMain(commandLine("\"\"")), 0x1001u);
  EXPECT_EQ(sim::callsStartingWith("FindWindowA(").at(0), "FindWindowA(null, null)");
}

TEST_F(RunMainTest, HandlesAboveTheSignedRangeComeBackWhole) {
  sim::state().windows = {sim::window(0x80000010u, "High", "Fixture")};
  EXPECT_EQ(cli::searchWindow(cli::readRequest(commandLine("High"))).handle, 0x80000010u);
  EXPECT_EQ(cli::runMain(commandLine("High /q /n")), 0x80000010u);
}

// What a run asked for and what its search found reach the box and the
// file each in its own place: the class, the name and the title the scan
// accepted are three texts that differ here.
TEST_F(RunMainTest, ReportsCarryTheRequestAndTheResultEachInItsPlace) {
  sim::state().windows = {sim::window(0x1002, "Calculator", "CalcFrame")};
  EXPECT_EQ(cli::runMain(commandLine("calc /c:NoSuchClass")), 0x1002u);
  ASSERT_EQ(sim::state().boxes.size(), 1u);
  EXPECT_EQ(sim::state().boxes[0].text,
            "Name:\tcalc\r\nClass:\tNoSuchClass\r\nHandle:\t4098\r\nText:\tCalculator\r\n"
            "Search:\tLike");
  const std::string file = "c:\\tools\\zarvik.ini";
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"Class", "NoSuchClass"},
                                   {"Name", "calc"},
                                   {"Caption", "Calculator"},
                                   {"Handle", "4098"},
                                   {"bMatch", "Like"}}) {
    SCOPED_TRACE(key);
    const std::string* written = sim::profileValue(file, "LastResults", key);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(*written, value);
  }
}

TEST_F(RunMainTest, SearchResultRecordsWhichStageFoundTheWindow) {
  sim::state().windows = {sim::window(0x1001, "Calculator", "CalcFrame")};
  const struct {
    const char* parameterText;
    sim::Handle handle;
    const char* caption;
    lookup::Stage bMatch;
  } cases[] = {
      {"Calculator", 0x1001, "", lookup::Stage::exactLookup},
      {"calc", 0x1001, "Calculator", lookup::Stage::prefixScan},
      {"Nothing", 0, "", lookup::Stage::prefixScan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("parameter text ") + c.parameterText);
    const cli::SearchResult result =
        cli::searchWindow(cli::readRequest(commandLine(c.parameterText)));
    EXPECT_EQ(result.handle, c.handle);
    EXPECT_EQ(result.caption, c.caption);
    EXPECT_EQ(result.stage, c.bMatch);
  }
}

}  // namespace
