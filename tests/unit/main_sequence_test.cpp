// Help requests, the option loop and the order of the main sequence.
#include "cli/main_sequence.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calls.h"
#include "sim/sim.h"

namespace {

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

// Every spelling of every switch, before the name and behind it: the
// letter in either case behind a slash or a hyphen, or a word that begins
// so. The end-to-end runs take one spelling of each letter through the real
// program.
TEST(ReadRequest, TakesEverySpellingOfEverySwitch) {
  static const struct {
    const char* spelling;
    const char* flags;
  } spellings[] = {
      {"/f", "f"}, {"/F", "f"}, {"-f", "f"}, {"-F", "f"}, {"/flash", "f"},
      {"/m", "m"}, {"/M", "m"}, {"-m", "m"}, {"-M", "m"}, {"/middle", "m"},
      {"/n", "n"}, {"/N", "n"}, {"-n", "n"}, {"-N", "n"}, {"/Name", "n"},
      {"/q", "q"}, {"/Q", "q"}, {"-q", "q"}, {"-Q", "q"}, {"/quiet", "q"},
      {"/s", "s"}, {"/S", "s"}, {"-s", "s"}, {"-S", "s"}, {"/switch", "s"},
  };
  sim::reset();
  for (const auto& c : spellings) {
    for (const std::string& text :
         {std::string(c.spelling) + " Calculator", "Calculator " + std::string(c.spelling)}) {
      SCOPED_TRACE("parameter text " + text);
      const cli::SearchRequest request = cli::readRequest(commandLine(text));
      EXPECT_EQ(request.name, "Calculator");
      EXPECT_EQ(request.className, "");
      EXPECT_EQ(setFlags(request), c.flags);
    }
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

constexpr char probeStep[] = "probe";

// The step of a run that a platform call belongs to, or null for calls that
// several steps make (GetDesktopWindow, Sleep, CharUpperBuffA, ...). The
// probe of the target's thread comes before each action's call that waits
// for it, so it is a step of its own: a probe with no action behind it shows.
const char* stepOf(const std::string& call) {
  static const struct {
    const char* call;
    const char* step;
  } steps[] = {
      {"FindWindowA(", "lookup"},
      {"GetWindowTextA(", "scan"},
      {"SendMessageTimeoutA(", probeStep},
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
// run of calls that belong to it. A probe that an action's call follows is
// part of that action; one that nothing of an action follows (the target did
// not answer, or there was no target) shows as "probe".
std::string runSteps() {
  static const std::set<std::string> actionSteps = {"flash", "front", "centre"};
  std::string steps;
  const char* last = nullptr;
  bool probed = false;
  auto add = [&steps, &last](const char* step) {
    if (step == last) return;
    steps += steps.empty() ? step : std::string(" ") + step;
    last = step;
  };
  for (const std::string& call : sim::state().calls) {
    const char* step = stepOf(call);
    if (step == nullptr) continue;
    if (step == probeStep) {
      if (probed) add(probeStep);
      probed = true;
      continue;
    }
    if (probed && actionSteps.count(step) == 0) add(probeStep);
    probed = false;
    add(step);
  }
  if (probed) add(probeStep);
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
      {.parameterText = "Calculator /m /s /f",
       .handle = 0x1001,
       .steps = "lookup flash front centre box file"},
      {.parameterText = "calc /f /m",
       .handle = 0x1001,
       .steps = "lookup scan flash centre box file"},
      {.parameterText = "Nothing /f /s /m", .handle = 0, .steps = "lookup scan box file"},
      {.parameterText = "Nothing /c:CalcFrame /f /s /m /q",
       .handle = 0,
       .steps = "lookup scan file"},
      // A switch that no later call confirmed asks the window once more
      // whether it still answers in front.
      {.parameterText = "Calculator /s /q /n", .handle = 0x1001, .steps = "lookup front probe"},
      {.parameterText = "Calculator /n", .handle = 0x1001, .steps = "lookup box"},
      {.parameterText = "Nothing /N", .handle = 0, .steps = "lookup scan box"},
      {.parameterText = "Calculator /f /?", .handle = 0, .steps = "box"},
      // A box that cannot be shown keeps nothing from the file.
      {.parameterText = "Calculator",
       .handle = 0x1001,
       .steps = "lookup box file",
       .failing = "MessageBoxA"},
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

// The stages of a search on one desktop: the exact lookup, and the prefix
// scan only when that finds nothing, in Z order, reading titles until one
// agrees. What the search tells is what a run returns.
struct StageCase {
  const char* parameterText;
  sim::Handle handle;  // found, and the exit code
  lookup::Stage stage;
  const char* caption;  // read by the scan
  const char* lookup;   // the one FindWindowA call
  std::size_t titlesRead = 0;
};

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

TEST_F(RunMainTest, SearchTriesTheExactLookupThenTheScan) {
  const std::vector<sim::Window> desktop = {
      sim::window(0x1001, "Notepad", "Edit"), sim::window(0x1002, "Calculator", "CalcFrame"),
      sim::window(0x1003, "Calculator", "Other"), sim::window(0x80000010u, "High", "Fixture")};
  static const StageCase cases[] = {
      {.parameterText = "Calculator",
       .handle = 0x1002,
       .stage = lookup::Stage::exactLookup,
       .caption = "",
       .lookup = "FindWindowA(null, \"Calculator\")"},
      {.parameterText = "/q Calculator /c:Other /n",
       .handle = 0x1003,
       .stage = lookup::Stage::exactLookup,
       .caption = "",
       .lookup = "FindWindowA(\"Other\", \"Calculator\")"},
      // Neither class nor name: the top window, and no help request.
      {.parameterText = "\"\"",
       .handle = 0x1001,
       .stage = lookup::Stage::exactLookup,
       .caption = "",
       .lookup = "FindWindowA(null, null)"},
      {.parameterText = "High /q /n",
       .handle = 0x80000010u,
       .stage = lookup::Stage::exactLookup,
       .caption = "",
       .lookup = "FindWindowA(null, \"High\")"},
      {.parameterText = "calc",
       .handle = 0x1002,
       .stage = lookup::Stage::prefixScan,
       .caption = "Calculator",
       .lookup = "FindWindowA(null, \"calc\")",
       .titlesRead = 2},
      // The scan asks for no class.
      {.parameterText = "calc /c:CalcFrame /q /n",
       .handle = 0x1002,
       .stage = lookup::Stage::prefixScan,
       .caption = "Calculator",
       .lookup = "FindWindowA(\"CalcFrame\", \"calc\")",
       .titlesRead = 2},
      {.parameterText = "Nothing /q /n",
       .handle = 0,
       .stage = lookup::Stage::prefixScan,
       .caption = "",
       .lookup = "FindWindowA(null, \"Nothing\")",
       .titlesRead = 4},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(std::string("parameter text ") + c.parameterText);
    sim::reset();
    sim::state().windows = desktop;
    const cli::SearchResult result =
        cli::searchWindow(cli::readRequest(commandLine(c.parameterText)));
    EXPECT_EQ(result.handle, c.handle);
    EXPECT_EQ(result.stage, c.stage);
    EXPECT_EQ(result.caption, c.caption);
    calls::expectCalls(sim::callsStartingWith("FindWindowA("), {c.lookup});
    const bool scanned = c.stage == lookup::Stage::prefixScan;
    EXPECT_EQ(sim::callsStartingWith("GetDesktopWindow(").size(), scanned ? 1u : 0u);
    EXPECT_EQ(sim::callsStartingWith("GetWindowTextA(").size(), c.titlesRead);
    if (!scanned) {
      EXPECT_EQ(sim::callsStartingWith("GetWindow(").size(), 0u);
    }

    sim::reset();
    sim::state().windows = desktop;
    EXPECT_EQ(cli::runMain(commandLine(c.parameterText)), c.handle);
  }
}

}  // namespace
