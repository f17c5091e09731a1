// Runs of the real ZARVIK.exe started at the same moment, all writing the one
// results file beside it.
//
// The platform's profile functions read and rewrite the whole file for each
// key, so runs that wrote at the same time without a lock between them would
// lose keys, double them, leave junk or drop another program's section. Each
// round here starts eight runs of one executable at once (created suspended,
// then resumed together) on a file that holds only another program's section,
// and then reads the file back as text. Each run looks for a window of its
// own and gives its own class, so the five values it writes name the run:
// five values from two runs are told apart.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::Handle;

constexpr int copies = 8;
constexpr int rounds = 20;

// Another program's section, in the layout the platform writes.
const char otherSection[] = "[Other]\r\nKey=kept\r\nPath=C:\\Some Where\\x.dat\r\nEmpty=\r\n";

const char* const resultKeys[] = {"Class", "Name", "Caption", "Handle", "bMatch"};

std::string copyName(int copy) {
  return "Zarvik parallel copy " + std::to_string(copy);
}

// The five values that run `copy` writes, in the order of resultKeys.
std::vector<std::string> valuesOf(int copy, Handle window) {
  return {"ZarvikParallel" + std::to_string(copy), copyName(copy), copyName(copy) + " window",
          std::to_string(window), "Like"};
}

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool isHeader(const std::string& line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// What is wrong with the file after a round, or the empty text. `windows`
// are the windows the runs found, one for each copy. The [Other] section is
// compared line for line, byte for byte, blank lines aside (the platform may
// put one between sections).
std::string faultOf(const std::string& bytes, const std::vector<Handle>& windows) {
  int resultsHeaders = 0;
  int otherHeaders = 0;
  std::string section;
  std::string otherText;
  std::vector<std::pair<std::string, std::string>> results;
  for (const std::string& line : linesOf(bytes)) {
    if (isHeader(line)) {
      section = line;
      resultsHeaders += section == "[LastResults]" ? 1 : 0;
      otherHeaders += section == "[Other]" ? 1 : 0;
    } else if (!line.empty() && (section.empty() || line.find('=') == std::string::npos)) {
      return "junk line \"" + harness::printable(line) + "\"";
    }
    if (section == "[Other]" && !line.empty()) otherText += line + "\r\n";
    if (section == "[LastResults]" && !isHeader(line) && !line.empty()) {
      std::size_t equals = line.find('=');
      results.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  if (otherHeaders != 1) return std::to_string(otherHeaders) + " [Other] sections";
  if (otherText != otherSection)
    return "[Other] changed to \"" + harness::printable(otherText) + "\"";
  if (resultsHeaders != 1) return std::to_string(resultsHeaders) + " [LastResults] sections";
  for (const char* key : resultKeys) {
    auto count = std::count_if(results.begin(), results.end(),
                               [key](const auto& entry) { return entry.first == key; });
    if (count != 1) return "key " + std::string(key) + " " + std::to_string(count) + " times";
  }
  if (results.size() != std::size(resultKeys)) {
    return std::to_string(results.size()) + " keys in [LastResults]";
  }
  auto valueOf = [&results](const char* key) {
    return std::find_if(results.begin(), results.end(),
                        [key](const auto& entry) { return entry.first == key; })
        ->second;
  };
  for (int copy = 0; copy < copies; ++copy) {
    if (valueOf("Name") != copyName(copy)) continue;
    std::vector<std::string> wanted = valuesOf(copy, windows[static_cast<std::size_t>(copy)]);
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (valueOf(resultKeys[k]) != wanted[k]) {
        return std::string(resultKeys[k]) + "=" + valueOf(resultKeys[k]) +
               " is not from the run of " + copyName(copy);
      }
    }
    return std::string();
  }
  return "Name=" + valueOf("Name") + " is no run's";
}

struct Started {
  std::vector<HANDLE> processes;
  std::string error;
};

// Starts one run of `exePath` for each copy, all suspended, then resumes them
// together.
Started startAll(const std::string& exePath) {
  Started started;
  std::vector<HANDLE> threads;
  for (int copy = 0; copy < copies && started.error.empty(); ++copy) {
    std::string line = harness::quotedCommandLine(
        exePath, "\"" + copyName(copy) + "\" /c:ZarvikParallel" + std::to_string(copy) + " /q");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(exePath.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, harness::folderOf(exePath).c_str(), &startup, &info)) {
      started.error = "CreateProcessA failed with error " + std::to_string(GetLastError());
      break;
    }
    started.processes.push_back(info.hProcess);
    threads.push_back(info.hThread);
  }
  for (HANDLE thread : threads) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
  return started;
}

// Waits (bounded) for every run to end; ends the ones still running at the
// deadline. Returns the exit codes, or an error.
std::string finishAll(Started& started, std::vector<std::uint32_t>& exitCodes) {
  std::string error;
  DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(started.processes.size()),
                                        started.processes.data(), TRUE, 60000);
  if (waited == WAIT_TIMEOUT || waited == WAIT_FAILED) error = "the runs did not all end in 60 s";
  for (HANDLE process : started.processes) {
    if (!error.empty()) TerminateProcess(process, 0xDEAD);
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    exitCodes.push_back(exitCode);
    CloseHandle(process);
  }
  started.processes.clear();
  return error;
}

TEST(Parallel, RunsStartedTogetherLeaveTheResultsOfOneRunAndOtherSectionsWhole) {
  std::vector<harness::WindowPlan> plans;
  for (int copy = 0; copy < copies; ++copy) plans.push_back({copyName(copy) + " window"});
  harness::ScopedWindows fixture(plans);
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  for (int copy = 0; copy < copies; ++copy) {
    ASSERT_EQ(harness::titlesAgreeingWith(copyName(copy), fixture.windows.handles),
              std::vector<std::string>{})
        << copyName(copy);
  }
  const std::string exePath = harness::copyZarvik("parallel");
  ASSERT_FALSE(exePath.empty());
  const std::string ini = harness::folderOf(exePath) + "\\zarvik.ini";

  std::vector<std::string> faults;
  for (int round = 0; round < rounds; ++round) {
    ASSERT_TRUE(harness::writeFile(ini, otherSection)) << "round " << round;
    Started started = startAll(exePath);
    std::vector<std::uint32_t> exitCodes;
    std::string error = finishAll(started, exitCodes);
    ASSERT_EQ(started.error, "") << "round " << round;
    ASSERT_EQ(error, "") << "round " << round;
    for (int copy = 0; copy < copies; ++copy) {
      EXPECT_EQ(exitCodes[static_cast<std::size_t>(copy)], fixture[static_cast<std::size_t>(copy)])
          << "round " << round << ", " << copyName(copy);
    }
    bool found = false;
    const std::string bytes = harness::readFile(ini, &found);
    std::string fault = found ? faultOf(bytes, fixture.windows.handles) : "no file";
    if (!fault.empty()) {
      faults.push_back("round " + std::to_string(round) + ": " + fault + " in \"" +
                       harness::printable(bytes) + "\"");
    }
  }
  std::string shown;
  for (const std::string& fault : faults) shown += "\n" + fault;
  EXPECT_EQ(faults.size(), 0u) << faults.size() << " of " << rounds
                               << " rounds left a broken file:" << shown;
}

}  // namespace
