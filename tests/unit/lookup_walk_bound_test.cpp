// The walk bound of the prefix scan. A walk of the window list can run in a
// circle: other programs re-order their windows while the scan follows
// GW_HWNDNEXT, so the window at the bottom keeps coming back to the top. The
// run must still end, with 0, and yet a list as long as a real desktop can
// hold is walked to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "cli/main_sequence.h"
#include "cli/parameters.h"
#include "lookup/lookup.h"
#include "sim/sim.h"

namespace {

class CircularWalkTest : public ::testing::Test {
 protected:
  // Stops a walk that ignores its bound, so that the test fails instead of
  // hanging: well past the bound the desktop is emptied and GetWindow gives 0.
  static constexpr std::size_t runawayVisits = 4 * lookup::maxScannedWindows;

  void SetUp() override {
    sim::reset();
    for (sim::Handle handle : {0x2001u, 0x2002u, 0x2003u}) {
      sim::state().windows.push_back(sim::window(handle, "Unrelated " + sim::hex(handle)));
    }
    sim::state().afterCall = [this](const std::string& call) { reorder(call); };
  }

  // Whenever the walk asks for the window below the bottom one, that window
  // is raised to the top first, so the list never ends.
  void reorder(const std::string& call) {
    auto& windows = sim::state().windows;
    if (call.rfind("GetWindowTextA(", 0) == 0) {
      ++titlesRead;
      if (titlesRead == renameAtVisit && !windows.empty()) {
        currentTitle(call) = "Target window";
      }
      if (titlesRead >= runawayVisits) windows.clear();
      return;
    }
    if (!windows.empty() && call == "GetWindow(" + sim::hex(windows.back().handle) + ", 2)") {
      std::rotate(windows.begin(), windows.end() - 1, windows.end());
    }
  }

  // The title of the window whose text this GetWindowTextA call reads.
  static std::string& currentTitle(const std::string& call) {
    for (sim::Window& window : sim::state().windows) {
      if (call.rfind("GetWindowTextA(" + sim::hex(window.handle) + ",", 0) == 0)
        return window.title;
    }
    return sim::state().windows.front().title;
  }

  static std::uint32_t run(const char* commandLine) {
    sim::state().commandLine = commandLine;
    return cli::runMain(cli::fixParameterText(winsys::getCommandLine()));
  }

  std::size_t titlesRead = 0;
  std::size_t renameAtVisit = 0;  // 0: no window ever matches
};

TEST_F(CircularWalkTest, RunEndsWithZeroAtTheBound) {
  EXPECT_EQ(run("ZARVIK.exe Target /q /n"), 0u);
  EXPECT_LT(titlesRead, runawayVisits) << "the walk went on past its bound";
  EXPECT_EQ(titlesRead, lookup::maxScannedWindows);
  EXPECT_EQ(sim::callsStartingWith("Sleep(0)").size(), lookup::maxScannedWindows);
  EXPECT_EQ(sim::state().windows.size(), 3u);
}

// The bound takes nothing from a list that a real desktop can hold: the last
// window within it is still compared, only the one behind it is not.
struct BoundCase {
  const char* row;
  std::size_t matchingVisit;  // the visit whose window takes the name as its title
  bool found;                 // found or missed
};

constexpr bool found = true;
constexpr bool missed = false;

TEST_F(CircularWalkTest, LastWindowWithinTheBoundIsStillCompared) {
  static const BoundCase cases[] = {
      {"first visit", 1, found},
      {"last visit within the bound", lookup::maxScannedWindows, found},
      {"first visit past the bound", lookup::maxScannedWindows + 1, missed},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.row);
    SetUp();
    renameAtVisit = c.matchingVisit;
    titlesRead = 0;
    const std::optional<lookup::Match> match = lookup::prefixScan("target");
    EXPECT_EQ(match.has_value(), c.found);
    EXPECT_EQ(match ? match->caption : "", c.found ? "Target window" : "");
    EXPECT_EQ(titlesRead, c.found ? c.matchingVisit : lookup::maxScannedWindows);
  }
}

// A real list as long as the platform's window-handle table allows: the
// bound must not cut it short. The count is written out, not taken from the
// bound, so that a bound set too low fails here.
TEST(LongWindowList, BottomWindowOfA65536WindowDesktopIsFound) {
  sim::reset();
  const std::size_t windowCount = 65536;
  for (std::size_t i = 0; i < windowCount; ++i) {
    sim::state().windows.push_back(
        sim::window(static_cast<sim::Handle>(0x100000 + i), "Unrelated"));
  }
  sim::state().windows.back().title = "Target window";
  const sim::Handle bottom = sim::state().windows.back().handle;
  const std::optional<lookup::Match> match = lookup::prefixScan("target");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->handle, bottom);
  EXPECT_EQ(match->caption, "Target window");
  EXPECT_EQ(sim::callsStartingWith("GetWindowTextA(").size(), windowCount);
}

}  // namespace
