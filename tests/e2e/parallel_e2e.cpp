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
//
// Around those rounds: runs that cannot have the file's lock (another owner
// keeps it past their wait, or another kind of object holds its name) must
// leave the file alone; runs started through two spellings of the folder
// must share one lock; and a run killed at any moment of its writes must
// lose nothing: the file is left as it was, as a whole run makes it, or cut
// with a journal that the next run puts back.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "difference.h"
#include "harness.h"
#include "journal.h"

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
      return "junk line " + ::testing::PrintToString(line);
    }
    if (section == "[Other]" && !line.empty()) otherText += line + "\r\n";
    if (section == "[LastResults]" && !isHeader(line) && !line.empty()) {
      std::size_t equals = line.find('=');
      results.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  if (otherHeaders != 1) return std::to_string(otherHeaders) + " [Other] sections";
  if (otherText != otherSection) return "[Other] changed to " + ::testing::PrintToString(otherText);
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

// What is wrong with the results file at `ini` after a round, with the
// bytes it holds, or the empty text when nothing is.
std::string roundFault(const std::string& ini, const std::vector<Handle>& windows) {
  bool found = false;
  const std::string bytes = harness::readFile(ini, &found);
  if (!found) return "no file";
  const std::string fault = faultOf(bytes, windows);
  return fault.empty() ? fault : fault + " in " + ::testing::PrintToString(bytes);
}

// The faults of a case, each on a line of its own, for its failure message.
std::string faultLines(const std::vector<std::string>& faults) {
  std::string lines;
  for (const std::string& fault : faults) lines += "\n" + fault;
  return lines;
}

struct Started {
  std::vector<HANDLE> processes;
  std::string error;
};

// Starts one run for each copy, all suspended, then resumes them together;
// copy i runs exePaths[i % size], so that they share the runs out.
Started startAll(const std::vector<std::string>& exePaths) {
  Started started;
  std::vector<HANDLE> threads;
  for (int copy = 0; copy < copies && started.error.empty(); ++copy) {
    const std::string& exePath = exePaths[static_cast<std::size_t>(copy) % exePaths.size()];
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
  const std::string ini = harness::resultsFileOf(exePath);

  std::vector<std::string> faults;
  for (int round = 0; round < rounds; ++round) {
    ASSERT_TRUE(harness::writeFile(ini, otherSection)) << "round " << round;
    Started started = startAll({exePath});
    std::vector<std::uint32_t> exitCodes;
    std::string error = finishAll(started, exitCodes);
    ASSERT_EQ(started.error, "") << "round " << round;
    ASSERT_EQ(error, "") << "round " << round;
    for (int copy = 0; copy < copies; ++copy) {
      EXPECT_EQ(exitCodes[static_cast<std::size_t>(copy)], fixture[static_cast<std::size_t>(copy)])
          << "round " << round << ", " << copyName(copy);
    }
    const std::string fault = roundFault(ini, fixture.windows.handles);
    if (!fault.empty()) faults.push_back("round " + std::to_string(round) + ": " + fault);
  }
  EXPECT_EQ(faults.size(), 0u) << faults.size() << " of " << rounds
                               << " rounds left a broken file:" << faultLines(faults);
}

}  // namespace

namespace {

// The windows every copy looks for, and the checks that no other window of
// the session answers their names.
struct CopyWindows {
  std::unique_ptr<harness::ScopedWindows> fixture;
  std::string error;
};

CopyWindows makeCopyWindows() {
  std::vector<harness::WindowPlan> plans;
  for (int copy = 0; copy < copies; ++copy) plans.push_back({copyName(copy) + " window"});
  CopyWindows made;
  made.fixture = std::make_unique<harness::ScopedWindows>(plans);
  if (!made.fixture->windows.ok) made.error = made.fixture->windows.error;
  for (int copy = 0; copy < copies && made.error.empty(); ++copy) {
    if (!harness::titlesAgreeingWith(copyName(copy), made.fixture->windows.handles).empty()) {
      made.error = "another window answers " + copyName(copy);
    }
  }
  return made;
}

// Kernel objects held for the length of a round, closed with the object.
struct HeldObjects {
  std::vector<HANDLE> handles;
  ~HeldObjects() {
    for (HANDLE handle : handles) {
      ReleaseMutex(handle);  // fails harmlessly for an event
      CloseHandle(handle);
    }
  }
};

// What keeps the runs from the lock: a mutex of the lock's names owned by
// this thread for the whole round (longer than a run waits for it) or for
// the first three seconds of it (well inside the wait), or an event that
// holds the names, so that no mutex can be made under them.
enum class Obstacle { ownerKeepsTheLock, ownerLetsGoAfterThreeSeconds, eventHoldsTheName };

struct LockRound {
  const char* what;
  Obstacle obstacle;
  int rounds;
  bool written = false;  // the runs get the lock in the end: one run's values, whole
};

constexpr DWORD lockLetGoAfterMs = 3000;

TEST(Parallel, RunsThatCannotHaveTheLockLeaveTheFileAlone) {
  CopyWindows windows = makeCopyWindows();
  ASSERT_EQ(windows.error, "");
  const std::string exePath = harness::copyZarvik("no lock");
  ASSERT_FALSE(exePath.empty());
  const std::string ini = harness::resultsFileOf(exePath);
  const std::vector<std::string> names = harness::lockNames(ini);
  ASSERT_EQ(names.size(), 2u) << "the folder of " << ini << " cannot be asked";

  // A run waits 10 s for the lock; the owner row lasts as long.
  const LockRound rows[] = {
      {"another owner keeps the lock past the runs' wait", Obstacle::ownerKeepsTheLock, 1},
      {"another owner lets the lock go within the runs' wait",
       Obstacle::ownerLetsGoAfterThreeSeconds, 1, true},
      {"an event holds the lock's name", Obstacle::eventHoldsTheName, 5},
  };
  for (const LockRound& row : rows) {
    SCOPED_TRACE(row.what);
    for (int round = 0; round < row.rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_TRUE(harness::writeFile(ini, otherSection));
      HeldObjects held;
      for (const std::string& name : names) {
        HANDLE handle = row.obstacle == Obstacle::eventHoldsTheName
                            ? CreateEventA(nullptr, TRUE, FALSE, name.c_str())
                            : CreateMutexA(nullptr, TRUE, name.c_str());
        ASSERT_NE(handle, nullptr) << name << ": error " << GetLastError();
        held.handles.push_back(handle);
      }
      Started started = startAll({exePath});
      if (row.obstacle == Obstacle::ownerLetsGoAfterThreeSeconds) {
        Sleep(lockLetGoAfterMs);
        EXPECT_EQ(harness::readFile(ini), otherSection) << "written while the lock was held";
        for (HANDLE handle : held.handles) ReleaseMutex(handle);
      }
      std::vector<std::uint32_t> exitCodes;
      std::string error = finishAll(started, exitCodes);
      ASSERT_EQ(started.error, "");
      ASSERT_EQ(error, "");
      for (int copy = 0; copy < copies; ++copy) {
        const auto at = static_cast<std::size_t>(copy);
        EXPECT_EQ(exitCodes[at], (*windows.fixture)[at]) << copyName(copy);
      }
      if (row.written) {
        EXPECT_EQ(roundFault(ini, windows.fixture->windows.handles), "");
      } else {
        EXPECT_EQ(harness::readFile(ini), otherSection);
      }
      EXPECT_FALSE(harness::fileExists(ini + journal::suffix));
    }
  }
}

// Runs started through two spellings of one folder: the case folder as the
// program's own temporary path gives it (C:, which Wine links to the
// prefix's drive_c) and through Z:, the Unix root. Their results-file paths
// differ in every byte but the file name; their lock must not.
TEST(Parallel, RunsThroughALinkedFolderShareTheLock) {
  const std::string exePath = harness::copyZarvik("linked folder");
  ASSERT_FALSE(exePath.empty());
  const std::string linked = harness::unixRootSpelling(exePath);
  if (!harness::expectRule(!linked.empty() && harness::fileExists(linked),
                           harness::onWindows("the second spelling is Wine's drive Z:"),
                           "a second spelling of " + exePath + ": " + linked)) {
    return;
  }
  CopyWindows windows = makeCopyWindows();
  ASSERT_EQ(windows.error, "");
  const std::string ini = harness::resultsFileOf(exePath);

  constexpr int linkedRounds = 6;
  std::vector<std::string> faults;
  for (int round = 0; round < linkedRounds; ++round) {
    ASSERT_TRUE(harness::writeFile(ini, otherSection)) << "round " << round;
    Started started = startAll({exePath, linked});
    std::vector<std::uint32_t> exitCodes;
    std::string error = finishAll(started, exitCodes);
    ASSERT_EQ(started.error, "") << "round " << round;
    ASSERT_EQ(error, "") << "round " << round;
    const std::string fault = roundFault(ini, windows.fixture->windows.handles);
    if (!fault.empty()) faults.push_back("round " + std::to_string(round) + ": " + fault);
  }
  EXPECT_EQ(faults.size(), 0u) << faults.size() << " of " << linkedRounds
                               << " rounds left a broken file:" << faultLines(faults);
}

// Microseconds from QueryPerformanceCounter.
std::int64_t nowMicroseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return count.QuadPart * 1000000 / frequency.QuadPart;
}

// One run of copy 0, started suspended; ended by TerminateProcess
// `killAfterUs` microseconds after it was resumed, or left to end when
// negative. Returns the microseconds from the resume to the end, or -1 when
// it could not be started.
std::int64_t runAndKill(const std::string& exePath, std::int64_t killAfterUs) {
  std::string line =
      harness::quotedCommandLine(exePath, "\"" + copyName(0) + "\" /c:ZarvikParallel0 /q");
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(exePath.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, harness::folderOf(exePath).c_str(), &startup, &info)) {
    return -1;
  }
  const std::int64_t start = nowMicroseconds();
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  if (killAfterUs >= 0) {
    while (nowMicroseconds() - start < killAfterUs &&
           WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
    }
    TerminateProcess(info.hProcess, 0xDEAD);
  }
  WaitForSingleObject(info.hProcess, 30000);
  const std::int64_t took = nowMicroseconds() - start;
  CloseHandle(info.hProcess);
  return took;
}

// Kills a run at moments spread over its whole length, the writes among
// them, on a file whose other section is a megabyte long, so that each write
// takes a while. A kill during the writes leaves the file cut, as the five
// writes always could; it must then leave a complete journal of the file as
// it was. Every kill must leave the file as it was, as a whole run writes
// it, or cut with that journal; and the next whole run must give exactly
// the bytes of a whole run on the file as it was, and leave no journal.
// Some kills must land in the writes and be put back. With `foreign`, each
// killed run first finds a complete journal of another file at the journal's
// name (what copying a folder leaves), which must not keep it from a
// journal of its own.
struct KillSweep {
  const char* label;
  int kills;
  bool foreign = false;
  // Behind the megabyte: a section of the program's with a user's key, so
  // that the run makes the five writes; without it, the run makes the one
  // section write, a single rewrite too short for the sweep's steps to land
  // in surely: then some kills must land while the journal lies there.
  const char* tail = "[LastResults]\r\nMine=1\r\n";
};

void killAtAnyMoment(const KillSweep& sweep) {
  const char* label = sweep.label;
  const int kills = sweep.kills;
  const bool foreign = sweep.foreign;
  CopyWindows windows = makeCopyWindows();
  ASSERT_EQ(windows.error, "");
  const std::string exePath = harness::copyZarvik(label);
  ASSERT_FALSE(exePath.empty());
  const std::string ini = harness::resultsFileOf(exePath);
  const std::string journalPath = ini + journal::suffix;
  std::string before = "[Other]\r\n";
  for (int line = 0; before.size() < 1000000; ++line) {
    before += "Key" + std::to_string(line) + "=" + std::string(100, 'v') + "\r\n";
  }
  before += sweep.tail;
  harness::FileIdentity otherFile = {};
  const std::string otherJournal = journal::complete(otherFile, std::string("[Copied]\r\n"));

  // Whole runs give the new bytes and the time a run takes: the shortest of
  // three, as the first run after the session starts can take many times
  // longer, which would put most kills past the writes.
  ASSERT_TRUE(harness::writeFile(ini, before));
  // The file's identity as a run records it in its journal: zeros where
  // older versions wrote the volume's serial number, then the index.
  const harness::FileIdentity platform = harness::fileIdentity(ini);
  const journal::Identity identity = {0, platform.fileIndexHigh, platform.fileIndexLow};
  std::int64_t whole = 0;
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(harness::writeFile(ini, before));
    const std::int64_t took = runAndKill(exePath, -1);
    ASSERT_GT(took, 0);
    whole = run == 0 ? took : std::min(whole, took);
  }
  bool found = false;
  const std::string after = harness::readFile(ini, &found);
  ASSERT_TRUE(found);
  ASSERT_NE(after, before);
  ASSERT_EQ(after.compare(0, before.size(), before), 0) << "the other section is changed";
  ASSERT_FALSE(harness::fileExists(journalPath));

  // Kill times from the start to a little past the whole run's length.
  int journalLeft = 0;
  int cutAndPutBack = 0;
  int killedAfterTheWrites = 0;
  std::vector<std::string> faults;
  // One kill at `at` microseconds and the whole run after it; says whether
  // the kill left the file as it was (-1), as a whole run writes it (1), or
  // cut (0).
  auto killAt = [&](std::int64_t at) {
    int outcome = -1;
    EXPECT_TRUE(harness::writeFile(ini, before));
    const std::string journalOfBefore =
        journal::complete(identity, before, harness::lastWriteTime(ini));
    if (foreign) {
      EXPECT_TRUE(harness::writeFile(journalPath, otherJournal));
    }
    const std::string when = "kill at " + std::to_string(at) + " us: ";
    runAndKill(exePath, at);
    const std::string bytes = harness::readFile(ini, &found);
    const bool journaled = harness::fileExists(journalPath);
    const bool complete = journaled && harness::readFile(journalPath) == journalOfBefore;
    journalLeft += journaled ? 1 : 0;
    if (!found) {
      faults.push_back(when + "no file");
    } else if (bytes == after) {
      ++killedAfterTheWrites;
      outcome = 1;
    } else if (bytes != before) {
      outcome = 0;
      if (complete) {
        ++cutAndPutBack;
      } else {
        faults.push_back(when + std::to_string(bytes.size()) +
                         " bytes, neither old nor new, and no complete journal");
      }
    }
    // The next whole run puts back what the kill left, and writes.
    runAndKill(exePath, -1);
    if (harness::readFile(ini) != after) faults.push_back(when + "the next run wrote another file");
    if (harness::fileExists(journalPath)) faults.push_back(when + "the next run left a journal");
    return outcome;
  };
  std::int64_t lastOld = 0;
  std::int64_t firstNew = -1;
  for (int kill = 0; kill < kills; ++kill) {
    const std::int64_t at = whole * 11 / 10 * kill / kills;
    const int outcome = killAt(at);
    if (outcome < 0 && firstNew < 0) lastOld = at;
    if (outcome > 0 && firstNew < 0) firstNew = at;
  }
  // On a loaded machine the writes can fall between two moments of the
  // sweep; narrow in on the moment between the last kill that left the old
  // file and the first that left the new one, where the writes are.
  // No kill of the sweep came after the writes: they end before twice the
  // length of the shortest whole run.
  if (firstNew < 0) firstNew = whole * 2;
  int narrowing = 0;
  for (; cutAndPutBack == 0 && firstNew > lastOld + 1 && narrowing < 24; ++narrowing) {
    const std::int64_t at = lastOld + (firstNew - lastOld) / 2;
    const int outcome = killAt(at);
    if (outcome < 0) lastOld = at;
    if (outcome > 0) firstNew = at;
  }
  std::printf(
      "%d kills over %lld us, and %d more to find the writes: %d left a journal, %d left the "
      "file cut (put back by the next run), %d came after the writes\n",
      kills, static_cast<long long>(whole), narrowing, journalLeft, cutAndPutBack,
      killedAfterTheWrites);
  EXPECT_EQ(faults.size(), 0u) << faults.size() << " faults in " << kills
                               << " kills:" << faultLines(faults);
  if (*sweep.tail != '\0') {
    EXPECT_GT(cutAndPutBack, 0) << "no kill landed in the writes";
  } else {
    EXPECT_GT(journalLeft, 0) << "no kill landed while the journal lay there";
  }
}

TEST(Parallel, RunKilledAtAnyMomentLosesNothing) {
  killAtAnyMoment({.label = "killed", .kills = 30});
}

TEST(Parallel, RunKilledAfterFindingAnotherFilesJournalLosesNothing) {
  killAtAnyMoment({.label = "killed beside a copied journal", .kills = 100, .foreign = true});
}

TEST(Parallel, RunKilledAroundTheOneSectionWriteLosesNothing) {
  killAtAnyMoment({.label = "killed in the section write", .kills = 100, .tail = ""});
}

}  // namespace
