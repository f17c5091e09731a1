// The Windows-side benchmark: runs ZARVIK.exe and the platform's floor side
// by side and prints medians of interleaved runs (A B A B ...) and their
// ratios. It measures, never judges: the goals are printed beside the
// figures.
//
//   bench_e2e.exe [rounds] [part ...]    the table, or only its parts named:
//                                        startup, results, writing, actions,
//                                        scan (all of them when none is)
//   bench_e2e.exe --host N READY QUIT    (internal) keeps N hidden top-level
//                                        windows until the event QUIT is set
//   bench_e2e.exe --fresh WAY WINDOW     (internal) times one way of
//                                        freshWays on WINDOW; the exit code
//                                        is the time in microseconds
//
// ZARVIK.exe and bench_floor.exe are taken from beside this program.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/main_sequence.h"
#include "cli/parameters.h"
#include "journal.h"
#include "lookup/lookup.h"
#include "report/report.h"
#include "report/results_file.h"
#include "winsys/winsys.h"

namespace {

const char targetTitle[] = "Zk Bench Target";  // bench_floor.exe looks for this title too
const char absentName[] = "Zk Bench Nothing Agrees";

double nowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The full path of this program's executable.
std::string pathOfThisProgram() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

std::string folderOfThisProgram() {
  const std::string path = pathOfThisProgram();
  return path.substr(0, path.find_last_of('\\'));
}

HWND createWindow(const std::string& title, bool visible) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZarvikBench";
    registered = RegisterClassA(&windowClass) != 0;
  }
  return CreateWindowExA(0, "ZarvikBench", title.c_str(),
                         WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0, 0, 100, 100, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Processes

struct Started {
  bool ok = false;
  DWORD exitCode = 0;
  double ms = 0;
};

// Starts `exe` with `commandLine` and waits for its end; the time from the
// start to the end of the process.
Started runProcess(const std::string& exe, const std::string& commandLine) {
  Started result;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  const double start = nowMs();
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return result;
  }
  result.ok = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
  result.ms = nowMs() - start;
  GetExitCodeProcess(info.hProcess, &result.exitCode);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return result;
}

// One program to run, with its whole command line. When `resultsFile` is
// given, it is laid down anew before each run, outside the time: with
// `*resultsBytes`, or removed when that is null.
struct Contender {
  std::string exe;
  std::string commandLine;
  std::string resultsFile = {};
  const std::string* resultsBytes = nullptr;
};

bool writeWhole(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok != FALSE && written == bytes.size();
}

// The bytes of the file at `path`; empty when it cannot be read.
std::string readWhole(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE && read > 0) {
    bytes.append(chunk, read);
  }
  CloseHandle(file);
  return bytes;
}

// The results file of this program, as a run of it names its own: its
// path lowered, ".ini" in the place of ".exe".
std::string resultsFileOfThisProgram() {
  std::string lowered = pathOfThisProgram();
  CharLowerBuffA(lowered.data(), static_cast<DWORD>(lowered.size()));
  return lowered.substr(0, lowered.size() - 4) + ".ini";
}

void layDownResultsFile(const Contender& contender) {
  if (contender.resultsFile.empty()) return;
  if (contender.resultsBytes == nullptr) {
    DeleteFileA(contender.resultsFile.c_str());
  } else {
    writeWhole(contender.resultsFile, *contender.resultsBytes);
  }
}

// The times of `rounds` interleaved runs of every contender (A B A B ...),
// round by round, after one warm-up round; false when a run failed or gave
// another exit code.
bool interleaveTimes(const std::vector<Contender>& contenders, int rounds, DWORD expected,
                     std::vector<std::vector<double>>& times) {
  times.assign(contenders.size(), {});
  for (int round = -1; round < rounds; ++round) {
    // Each round starts with the next contender, so that none always runs
    // right after the same other one.
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round + 1)) % contenders.size();
      layDownResultsFile(contenders[i]);
      const Started run = runProcess(contenders[i].exe, contenders[i].commandLine);
      if (!run.ok || run.exitCode != expected) {
        std::printf("  run of %s failed: exit code %lu, wanted %lu\n", contenders[i].exe.c_str(),
                    static_cast<unsigned long>(run.exitCode), static_cast<unsigned long>(expected));
        return false;
      }
      if (round >= 0) times[i].push_back(run.ms);
    }
  }
  return true;
}

// Medians of `rounds` interleaved runs of every contender, as interleaveTimes.
bool interleave(const std::vector<Contender>& contenders, int rounds, DWORD expected,
                std::vector<double>& medians) {
  std::vector<std::vector<double>> times;
  if (!interleaveTimes(contenders, rounds, expected, times)) return false;
  medians.clear();
  for (const auto& t : times) medians.push_back(median(t));
  return true;
}

// ---------------------------------------------------------------------------
// A process that owns the windows that the scans walk.

struct WindowHost {
  HANDLE process = nullptr;
  HANDLE quit = nullptr;
};

WindowHost startHost(int windowCount) {
  WindowHost host;
  const std::string suffix =
      std::to_string(GetCurrentProcessId()) + "-" + std::to_string(windowCount);
  const std::string readyName = "ZarvikBenchReady-" + suffix;
  const std::string quitName = "ZarvikBenchQuit-" + suffix;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
  host.quit = CreateEventA(nullptr, TRUE, FALSE, quitName.c_str());
  const std::string self = pathOfThisProgram();
  std::string line =
      "\"" + self + "\" --host " + std::to_string(windowCount) + " " + readyName + " " + quitName;
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (CreateProcessA(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &info)) {
    CloseHandle(info.hThread);
    HANDLE waits[] = {ready, info.hProcess};
    if (WaitForMultipleObjects(2, waits, FALSE, 300000) == WAIT_OBJECT_0) {
      host.process = info.hProcess;
    } else {
      TerminateProcess(info.hProcess, 1);
      CloseHandle(info.hProcess);
    }
  }
  CloseHandle(ready);
  return host;
}

void stopHost(WindowHost& host) {
  if (host.process != nullptr) {
    SetEvent(host.quit);
    if (WaitForSingleObject(host.process, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(host.process, 1);
    }
    CloseHandle(host.process);
  }
  CloseHandle(host.quit);
  host = WindowHost();
}

int hostWindows(int windowCount, const char* readyName, const char* quitName) {
  HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, quitName);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
  if (quit == nullptr || ready == nullptr) return 1;
  for (int i = 0; i < windowCount; ++i) {
    if (createWindow("Zk Bench Window " + std::to_string(i), false) == nullptr) return 1;
  }
  SetEvent(ready);
  // Serve messages until told to quit, in case the platform sends any.
  while (MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The scans, in this process, over the host's windows.

// The platform's floor of one walk: what every window costs at least.
int bareLoop() {
  int walked = 0;
  char buffer[lookup::titleBufferSize];
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w != nullptr;
       w = GetWindow(w, GW_HWNDNEXT)) {
    Sleep(0);
    GetWindowTextA(w, buffer, lookup::titleBufferSize);
    ++walked;
  }
  return walked;
}

double timeScan(bool& foundNothing) {
  const double start = nowMs();
  foundNothing = !lookup::prefixScan(absentName).has_value();
  return nowMs() - start;
}

double timeBareLoop(int& walked) {
  const double start = nowMs();
  walked = bareLoop();
  return nowMs() - start;
}

struct ScanFigures {
  bool ok = false;
  int walked = 0;
  double scanMs = 0;
  double floorMs = 0;
};

ScanFigures measureScan(int windowCount, int rounds) {
  ScanFigures figures;
  WindowHost host = startHost(windowCount);
  if (host.process == nullptr) {
    std::printf("  the window host for %d windows did not start\n", windowCount);
    return figures;
  }
  std::vector<double> scan, floor;
  bool allNothing = true;
  for (int round = -1; round < rounds; ++round) {
    bool nothing = false;
    const double scanMs = timeScan(nothing);
    const double floorMs = timeBareLoop(figures.walked);
    allNothing = allNothing && nothing;
    if (round >= 0) {
      scan.push_back(scanMs);
      floor.push_back(floorMs);
    }
  }
  stopHost(host);
  if (!allNothing) {
    std::printf("  a window agreed with \"%s\"; the scan figures are void\n", absentName);
    return figures;
  }
  figures.ok = true;
  figures.scanMs = median(scan);
  figures.floorMs = median(floor);
  return figures;
}

// The median time of fixing the parameter text of `commandLine` and reading
// the request from it, as ZARVIK.exe does at start-up.
double optionLoopMs(const std::string& commandLine, int rounds) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const double start = nowMs();
    const cli::SearchRequest request = cli::readRequest(cli::fixParameterText(commandLine.c_str()));
    times.push_back(nowMs() - start);
    if (request.name != targetTitle) return 0;
  }
  return median(times);
}

// ---------------------------------------------------------------------------
// The table

void row(const char* what, double a, double b, const char* goal) {
  std::printf("%-46s %10.3f %10.3f %7.3f  %s\n", what, a, b, a / b, goal);
}

// ---------------------------------------------------------------------------
// Intervals: what a row of interleaved runs prints beside its medians, so
// that a difference can be told from the machine's noise.

// "median [min .. max]" of `times`, in ms.
std::string spread(const std::vector<double>& times) {
  const auto [low, high] = std::minmax_element(times.begin(), times.end());
  char text[64];
  std::snprintf(text, sizeof text, "%8.2f [%6.1f..%6.1f]", median(times), *low, *high);
  return text;
}

// The median of the round-by-round differences a[i] - b[i] of two
// contenders' interleaved times, and a 95% bootstrap interval of that median
// (2,000 resamples of the rounds, a fixed seed: the same times print the same
// interval).
struct Difference {
  double median = 0;
  double low = 0;
  double high = 0;
};

Difference pairedDifference(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> differences;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differences.push_back(a[i] - b[i]);
  Difference result;
  if (differences.empty()) return result;
  result.median = median(differences);
  std::uint32_t seed = 12345;
  std::vector<double> medians;
  std::vector<double> sample(differences.size());
  for (int resample = 0; resample < 2000; ++resample) {
    for (double& d : sample) {
      seed = seed * 1664525u + 1013904223u;
      d = differences[(seed >> 8) % differences.size()];
    }
    medians.push_back(median(sample));
  }
  std::sort(medians.begin(), medians.end());
  result.low = medians[medians.size() * 25 / 1000];
  result.high = medians[medians.size() * 975 / 1000];
  return result;
}

// One row of a table of interleaved contenders: each one's spread, then the
// paired difference of the first against the second with its interval, and
// the goal.
void intervalRow(const char* what, const std::vector<std::vector<double>>& times,
                 const char* goal) {
  std::printf("%-22s", what);
  for (const auto& t : times) std::printf(" %s", spread(t).c_str());
  const Difference d = pairedDifference(times.at(0), times.at(1));
  std::printf("  %+7.2f [%+6.2f, %+6.2f]  %s\n", d.median, d.low, d.high, goal);
}

// ---------------------------------------------------------------------------
// The results file

// A results file of about a megabyte: another program's long section.
std::string megabyteFile() {
  std::string bytes = "[Other]\r\n";
  for (int line = 0; bytes.size() < 1000000; ++line) {
    bytes += "Key" + std::to_string(line) + "=" + std::string(100, 'v') + "\r\n";
  }
  return bytes;
}

// The median time of making a new file of `bytes` and closing it, with
// FlushFileBuffers before the close or without: what a run's journal of
// that file costs to make, and what its flush adds.
double writeFileMs(const std::string& path, const std::string& bytes, bool flush, int rounds) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    DeleteFileA(path.c_str());
    const double start = nowMs();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (flush) FlushFileBuffers(file);
    CloseHandle(file);
    times.push_back(nowMs() - start);
  }
  DeleteFileA(path.c_str());
  return median(times);
}

// Runs that write the results file, against the version before the copy
// (the five writes alone, under the lock), each ZARVIK.exe in a folder of
// its own: on a file of a megabyte, and with no file yet.
bool measureResultsFile(const std::string& zarvik, const std::string& beforeCopy, DWORD handle,
                        int rounds) {
  if (GetFileAttributesA(beforeCopy.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("  no %s: the results-file rows are left out\n", beforeCopy.c_str());
    return false;
  }
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string base =
      std::string(temp) + "zarvik-bench-" + std::to_string(GetCurrentProcessId());
  const std::string now = base + "-now";
  const std::string before = base + "-before";
  CreateDirectoryA(now.c_str(), nullptr);
  CreateDirectoryA(before.c_str(), nullptr);
  const std::string nowExe = now + "\\ZARVIK.exe";
  const std::string beforeExe = before + "\\ZARVIK.exe";
  bool ok = CopyFileA(zarvik.c_str(), nowExe.c_str(), FALSE) &&
            CopyFileA(beforeCopy.c_str(), beforeExe.c_str(), FALSE);
  const std::string tail = std::string(" \"") + targetTitle + "\" /q";
  const std::string megabyte = megabyteFile();
  std::vector<double> m;
  for (const std::string* bytes : {&megabyte, static_cast<const std::string*>(nullptr)}) {
    if (!ok) break;
    ok = interleave({{nowExe, "\"" + nowExe + "\"" + tail, now + "\\zarvik.ini", bytes},
                     {beforeExe, "\"" + beforeExe + "\"" + tail, before + "\\zarvik.ini", bytes}},
                    rounds, handle, m);
    if (ok) {
      row(bytes != nullptr ? "/q, a 1 MB results file vs before the copy"
                           : "/q, no results file yet vs before the copy",
          m[0], m[1], "");
    }
  }
  if (ok) {
    const std::string journalPath = now + "\\zarvik.ini-journal";
    const double unflushed = writeFileMs(journalPath, megabyte, false, rounds);
    const double flushed = writeFileMs(journalPath, megabyte, true, rounds);
    std::printf(
        "  in process: a new 1 MB file written %.3f ms, with FlushFileBuffers %.3f ms: the "
        "flush %.3f ms\n",
        unflushed, flushed, flushed - unflushed);
  }
  for (const std::string& folder : {now, before}) {
    DeleteFileA((folder + "\\zarvik.ini").c_str());
    DeleteFileA((folder + "\\ZARVIK.exe").c_str());
    RemoveDirectoryA(folder.c_str());
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Writing runs: ZARVIK.exe "Zk Bench Target" /q on results files of each
// size, against 4dae51b (the five writes alone, under the lock) and the
// floor, each program in a folder of its own with its file laid down anew
// before each run.

// The program's own section as another run left it: one of another search
// (all five values change), or of the same search that found another
// window (the handle alone changes; the platform then rewrites the file
// once for the five writes as for the one section write).
const char fromAnotherSearch[] =
    "[LastResults]\r\nClass=Other\r\nName=Another search\r\nCaption=Another window\r\n"
    "Handle=1\r\nbMatch=Like\r\n";
const char fromAnotherWindow[] =
    "[LastResults]\r\nClass=\r\nName=Zk Bench Target\r\nCaption=\r\nHandle=1\r\n"
    "bMatch=Precise\r\n";

// A results file of `size` bytes: other programs' sections, then `own`.
std::string resultsFileOfSize(std::size_t size, const std::string& own) {
  std::string bytes;
  for (int section = 0; bytes.size() + own.size() + 200 < size; ++section) {
    bytes += "[Other" + std::to_string(section) + "]\r\n";
    for (int line = 0; line < 40 && bytes.size() + own.size() + 120 < size; ++line) {
      bytes += "Key" + std::to_string(line) + "=" + std::string(100, 'v') + "\r\n";
    }
  }
  bytes += own;
  // A comment line in front makes up the rest, to the byte.
  if (bytes.size() + 3 <= size)
    bytes.insert(0, ";" + std::string(size - bytes.size() - 3, '-') + "\r\n");
  return bytes;
}

// The FNV-1a hash over `bytes`, timed in this process: what the journal's
// hash costs a run for a file of that size (the same byte loop).
double hashMs(const std::string& bytes, int rounds) {
  std::vector<double> times;
  volatile std::uint64_t sink = 0;
  for (int round = 0; round < rounds; ++round) {
    const double start = nowMs();
    sink = sink + journal::fnv1a(bytes);
    times.push_back(nowMs() - start);
  }
  return median(times);
}

// The write path alone, in this process, on the results file of this
// program (bench_e2e.ini), laid down anew with `bytes` (none when null)
// before each: writeResultsFile against what 4dae51b did (its lock, named
// after the path's hash, then the five writes), interleaved. Free of the
// process start's milliseconds of noise that whole runs carry. Empty when
// the two ways leave different bytes.
std::vector<std::vector<double>> timeWritePath(const std::string* bytes, DWORD handle, int rounds) {
  const std::string ini = resultsFileOfThisProgram();
  report::Results results;
  results.name = targetTitle;
  results.handle = handle;
  const std::string handleText = report::handleText(handle, report::Reading::unsignedValue);
  const std::string wording = report::matchWording(handle, results.stage);
  const std::pair<const char*, const char*> values[] = {{"Class", ""},
                                                        {"Name", targetTitle},
                                                        {"Caption", ""},
                                                        {"Handle", handleText.c_str()},
                                                        {"bMatch", wording.c_str()}};
  auto layDown = [&] {
    if (bytes != nullptr) return writeWhole(ini, *bytes);
    DeleteFileA(ini.c_str());
    return true;
  };
  auto fiveWrites = [&] {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, report::resultsMutexName(ini).c_str());
    WaitForSingleObject(mutex, 10000);
    for (const auto& [key, value] : values) {
      WritePrivateProfileStringA("LastResults", key, value, ini.c_str());
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  };
  std::vector<std::vector<double>> times(2);
  std::string left[2];
  for (int round = -1; round < rounds; ++round) {
    for (int way = 0; way < 2; ++way) {
      if (!layDown()) return {};
      const double start = nowMs();
      if (way == 0) {
        report::writeResultsFile(results);
      } else {
        fiveWrites();
      }
      const double took = nowMs() - start;
      if (round >= 0) times[static_cast<std::size_t>(way)].push_back(took);
      if (round == -1) left[way] = readWhole(ini);
    }
  }
  DeleteFileA(ini.c_str());
  if (left[0] != left[1]) return {};
  return times;
}

bool measureWritingRuns(const std::string& zarvik, const std::string& beforeCopy,
                        const std::string& floorExe, DWORD handle, int rounds) {
  if (GetFileAttributesA(beforeCopy.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("  no %s: the writing-run rows are left out\n", beforeCopy.c_str());
    return false;
  }
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string base =
      std::string(temp) + "zarvik-bench-writing-" + std::to_string(GetCurrentProcessId());
  const std::string folders[] = {base + "-now", base + "-4dae51b"};
  const std::string exes[] = {zarvik, beforeCopy};
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    CreateDirectoryA(folders[i].c_str(), nullptr);
    ok = ok && CopyFileA(exes[i].c_str(), (folders[i] + "\\ZARVIK.exe").c_str(), FALSE);
  }
  struct Workload {
    const char* what;
    std::size_t size;  // 0: no file
    const char* own;   // the program's own section in it
  };
  const Workload workloads[] = {{"no file", 0, ""},
                                {"150 B, all five", 150, fromAnotherSearch},
                                {"4 KiB, all five", 4096, fromAnotherSearch},
                                {"64 KiB, all five", 65536, fromAnotherSearch},
                                {"1 MiB, all five", 1048576, fromAnotherSearch},
                                {"150 B, handle only", 150, fromAnotherWindow},
                                {"4 KiB, handle only", 4096, fromAnotherWindow},
                                {"64 KiB, handle only", 65536, fromAnotherWindow},
                                {"1 MiB, handle only", 1048576, fromAnotherWindow}};
  std::printf(
      "\nwriting runs, /q on zarvik.ini of each size, its own section changing in all five values "
      "or the handle only:\nmedian [min..max] of %d interleaved rounds, ms\n",
      rounds);
  std::printf("%-22s %-25s %-25s %-25s  %-24s  %s\n", "zarvik.ini before", "A: ZARVIK.exe",
              "B: 4dae51b", "floor exe", "A - B [95% CI]", "goal");
  for (const Workload& w : workloads) {
    if (!ok) break;
    const std::string bytes = resultsFileOfSize(w.size, w.own);
    const std::string* laid = w.size == 0 ? nullptr : &bytes;
    std::vector<Contender> contenders;
    for (const std::string& folder : folders) {
      const std::string exe = folder + "\\ZARVIK.exe";
      contenders.push_back(
          {exe, "\"" + exe + "\" \"" + targetTitle + "\" /q", folder + "\\zarvik.ini", laid});
    }
    contenders.push_back({floorExe, "\"" + floorExe + "\""});
    std::vector<std::vector<double>> times;
    ok = interleaveTimes(contenders, rounds, handle, times);
    if (!ok) break;
    char what[40];
    std::snprintf(what, sizeof what, "%s%s", w.what,
                  w.size == 0 || bytes.size() == w.size
                      ? ""
                      : (" (" + std::to_string(bytes.size()) + " B)").c_str());
    intervalRow(what, times, w.size == 1048576 ? "< 0 (faster)" : "<= +1 ms");
    const std::vector<std::vector<double>> path = timeWritePath(laid, handle, rounds);
    if (path.empty()) {
      std::printf("  in process: the write path left other bytes than the five writes\n");
      ok = false;
      break;
    }
    const Difference d = pairedDifference(path[0], path[1]);
    std::printf(
        "  in process, the write path alone: %.3f ms, 4dae51b's %.3f ms  %+7.3f [%+6.3f, %+6.3f]\n",
        median(path[0]), median(path[1]), d.median, d.low, d.high);
  }
  if (ok) {
    const std::string mebibyte = resultsFileOfSize(1048576, fromAnotherSearch);
    std::printf("  in process: FNV-1a of 1 MiB (the journal's hash, made once): %.3f ms\n",
                hashMs(mebibyte, rounds));
  }
  for (const std::string& folder : folders) {
    DeleteFileA((folder + "\\zarvik.ini").c_str());
    DeleteFileA((folder + "\\zarvik.ini-journal").c_str());
    DeleteFileA((folder + "\\ZARVIK.exe").c_str());
    RemoveDirectoryA(folder.c_str());
  }
  return ok;
}

// ---------------------------------------------------------------------------
// The window actions on a responsive target

// The target of the action rows: a window of a thread of its own that takes
// its messages, as a program's window does (this program's main thread waits
// for the runs, and could not).
const char actionsTargetTitle[] = "Zk Bench Actions Target";

struct ActionsTarget {
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  HWND window = nullptr;
};

DWORD WINAPI serveActionsTarget(void* parameter) {
  auto* target = static_cast<ActionsTarget*>(parameter);
  target->window = createWindow(actionsTargetTitle, true);
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  if (target->window != nullptr) DestroyWindow(target->window);
  return 0;
}

// Puts the target back where a run finds it: minimised, away from the
// centre, so that /s restores and switches and /m moves in every run.
void resetActionsTarget(const ActionsTarget& target) {
  ShowWindow(target.window, SW_RESTORE);
  MoveWindow(target.window, 10, 10, 301, 201, TRUE);
  ShowWindow(target.window, SW_MINIMIZE);
}

// `rounds` interleaved runs of each program with `tail` behind its quoted
// path (the floor with none), the target put back before each run, outside
// the time; the times of each, round by round, in the order given, or none
// when a run failed or ended with another exit code than its `expected`.
std::vector<std::vector<double>> timeActions(const std::vector<std::string>& exes,
                                             const std::vector<std::string>& tails,
                                             const std::vector<DWORD>& expected,
                                             const ActionsTarget& target, int rounds) {
  std::vector<std::vector<double>> times(exes.size());
  for (int round = -1; round < rounds; ++round) {
    for (std::size_t k = 0; k < exes.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round + 1)) % exes.size();
      resetActionsTarget(target);
      const Started run = runProcess(exes[i], "\"" + exes[i] + "\"" + tails[i]);
      if (!run.ok || run.exitCode != expected[i]) {
        std::printf("  run of %s%s failed: exit code %lu\n", exes[i].c_str(), tails[i].c_str(),
                    static_cast<unsigned long>(run.exitCode));
        return {};
      }
      if (round >= 0) times[i].push_back(run.ms);
    }
  }
  return times;
}

// In this process, what the worker thread of the bounded calls costs: its
// start (the first bounded call of a process), and the hand-over of each
// later call, against the same MoveWindow made directly from this thread.
void printHandOverCost(const ActionsTarget& target, int rounds) {
  const winsys::Handle window =
      static_cast<winsys::Handle>(reinterpret_cast<UINT_PTR>(target.window));
  double start = nowMs();
  const bool first = winsys::moveWindowWithin(window, 10, 10, 301, 201, true, 5000).returned;
  const double firstMs = nowMs() - start;
  std::vector<double> bounded;
  std::vector<double> direct;
  for (int round = 0; round < rounds && first; ++round) {
    start = nowMs();
    winsys::moveWindowWithin(window, 10 + round % 2, 10, 301, 201, true, 5000);
    bounded.push_back(nowMs() - start);
    start = nowMs();
    MoveWindow(target.window, 11 - round % 2, 10, 301, 201, TRUE);
    direct.push_back(nowMs() - start);
  }
  if (!first) {
    std::printf("  in process: the first bounded call did not return\n");
    return;
  }
  std::printf(
      "  in process: the first bounded call (the worker's start) %.3f ms; later ones %.3f ms, "
      "MoveWindow made directly %.3f ms: a hand-over %.3f ms (medians)\n",
      firstMs, median(bounded), median(direct), median(bounded) - median(direct));
}

// What a run pays in a process of its own, where the figures above cannot
// show it: under Wine the first call that needs the display (a flash, or
// GetDesktopWindow) sets up the display driver, and a process that has made
// a second thread before, running or not, may pay more for that. Each way
// is timed in a new process of this program (--fresh), which returns the
// microseconds of its timed part as its exit code.
struct FreshWay {
  const char* what;
  enum Prelude { none, threadMade, desktop } prelude = none;
  bool preludeTimed = false;
  bool move = false;          // MoveWindow, else FlashWindowEx
  bool bounded = false;       // on the worker thread (winsys::...Within), else directly
  bool threadAtExit = false;  // a thread made after the call, waiting as the process ends
};

constexpr FreshWay freshWays[] = {
    {.what = "FlashWindowEx made directly"},
    {.what = "  after a thread was made and had ended", .prelude = FreshWay::threadMade},
    {.what = "  bounded: the worker's start and the call", .bounded = true},
    {.what = "  GetDesktopWindow, then bounded",
     .prelude = FreshWay::desktop,
     .preludeTimed = true,
     .bounded = true},
    {.what = "MoveWindow made directly, after GetDesktopWindow",
     .prelude = FreshWay::desktop,
     .move = true},
    {.what = "  bounded: the worker's start and the call",
     .prelude = FreshWay::desktop,
     .move = true,
     .bounded = true},
    {.what = "  then a thread left waiting at the exit",
     .prelude = FreshWay::desktop,
     .move = true,
     .threadAtExit = true},
};

DWORD WINAPI endAtOnce(void*) {
  return 0;
}

DWORD WINAPI waitLong(void*) {
  Sleep(60000);
  return 0;
}

// The --fresh process: one way of freshWays on the window `window`.
int timeFreshWay(const FreshWay& way, winsys::Handle window) {
  const auto prelude = [&way] {
    if (way.prelude == FreshWay::desktop) GetDesktopWindow();
    if (way.prelude != FreshWay::threadMade) return;
    HANDLE thread = CreateThread(nullptr, 0, endAtOnce, nullptr, 0, nullptr);
    if (thread == nullptr) return;
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
  };
  if (!way.preludeTimed) prelude();
  const double start = nowMs();
  if (way.preludeTimed) prelude();
  if (way.move) {
    if (way.bounded) {
      winsys::moveWindowWithin(window, 20, 20, 301, 201, true, 5000);
    } else {
      winsys::moveWindow(window, 20, 20, 301, 201, true);
    }
  } else {
    winsys::FlashInfo info;
    info.cbSize = winsys::flashInfoSize();
    info.hwnd = window;
    info.dwFlags = winsys::flashwAll | winsys::flashwTimerNoFg;
    if (way.bounded) {
      winsys::flashWindowExWithin(info, 5000);
    } else {
      winsys::flashWindowEx(info);
    }
  }
  const int microseconds = static_cast<int>((nowMs() - start) * 1000.0);
  if (way.threadAtExit) CloseHandle(CreateThread(nullptr, 0, waitLong, nullptr, 0, nullptr));
  return microseconds;
}

// Each way of freshWays `rounds` times, interleaved, the target put back
// (minimised) before each run: medians of the timed parts, and of each
// indented way's difference, round by round, from the call made directly
// (the row it is indented under), in the timed part and in the whole
// process's time (its start and its end included).
void printFreshProcessCost(const ActionsTarget& target, int rounds) {
  const std::string self = pathOfThisProgram();
  const std::string tail =
      " " + std::to_string(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(target.window)));
  constexpr std::size_t count = sizeof freshWays / sizeof freshWays[0];
  std::vector<std::vector<double>> times(count);
  std::vector<std::vector<double>> wholes(count);
  for (int round = -1; round < rounds; ++round) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round + 1)) % count;
      resetActionsTarget(target);
      const Started run = runProcess(self, "\"" + self + "\" --fresh " + std::to_string(i) + tail);
      if (!run.ok) {
        std::printf("  the fresh process of \"%s\" failed\n", freshWays[i].what);
        return;
      }
      if (round < 0) continue;
      times[i].push_back(run.exitCode / 1000.0);
      wholes[i].push_back(run.ms);
    }
  }
  std::printf("  in a fresh process, on the minimised target, ms (medians of %d):\n", rounds);
  std::size_t head = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool indented = freshWays[i].what[0] == ' ';
    if (!indented) head = i;
    std::vector<double> differences;
    std::vector<double> wholeDifferences;
    for (int round = 0; indented && round < rounds; ++round) {
      differences.push_back(times[i][round] - times[head][round]);
      wholeDifferences.push_back(wholes[i][round] - wholes[head][round]);
    }
    std::printf("    %-50s %7.3f", freshWays[i].what, median(times[i]));
    if (indented) {
      std::printf("  %+7.3f against made directly (whole process %+.2f)", median(differences),
                  median(wholeDifferences));
    }
    std::printf("\n");
  }
}

// /f, /s, /m and /f /s /m on the responsive target: now, the version before
// the bounded calls (4dae51b, the calls made directly) and the floor exe,
// side by side, each as least / median / most of its runs.
bool measureActions(const std::string& zarvik, const std::string& before,
                    const std::string& floorExe, DWORD floorHandle, int rounds) {
  if (GetFileAttributesA(before.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("  no %s: the action rows are left out\n", before.c_str());
    return false;
  }
  ActionsTarget target;
  target.thread = CreateThread(nullptr, 0, serveActionsTarget, &target, 0, &target.threadId);
  for (int tries = 0; target.thread != nullptr && target.window == nullptr && tries < 500;
       ++tries) {
    Sleep(10);
  }
  if (target.window == nullptr) {
    std::printf("  the actions target was not made\n");
    return false;
  }
  const DWORD handle = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(target.window));
  printHandOverCost(target, rounds);
  printFreshProcessCost(target, rounds);
  std::printf("actions on a responsive target:\nmedian [min..max] of %d interleaved rounds, ms\n",
              rounds);
  std::printf("%-22s %-25s %-25s %-25s  %-24s  %s\n", "switches", "A: ZARVIK.exe", "B: 4dae51b",
              "floor exe", "A - B [95% CI]", "goal");
  bool ok = true;
  for (const char* switches : {"/f", "/s", "/m", "/f /s /m"}) {
    const std::string tail = std::string(" \"") + actionsTargetTitle + "\" " + switches + " /q /n";
    // The floor finds the window of the other rows, `floorHandle`.
    const std::vector<std::vector<double>> times =
        timeActions({zarvik, before, floorExe}, {tail, tail, ""}, {handle, handle, floorHandle},
                    target, rounds);
    if (times.empty()) {
      ok = false;
      continue;
    }
    intervalRow(switches, times, "<= +2 ms");
  }
  PostThreadMessageA(target.threadId, WM_QUIT, 0, 0);
  WaitForSingleObject(target.thread, 10000);
  CloseHandle(target.thread);
  return ok;
}

std::string withFill(const std::string& head, std::size_t length) {
  std::string line = head;
  while (line.size() + 2 <= length) line += " x";
  return line;
}

// The parts of the table a run prints: all of them, or the ones named.
struct Parts {
  bool startup = true;
  bool results = true;
  bool writing = true;
  bool actions = true;
  bool scan = true;
};

// The parts named in `names`; false for a name that is no part.
bool partsNamed(const std::vector<std::string>& names, Parts& parts) {
  if (names.empty()) return true;
  parts = Parts{false, false, false, false, false};
  for (const std::string& name : names) {
    bool* part = name == "startup"   ? &parts.startup
                 : name == "results" ? &parts.results
                 : name == "writing" ? &parts.writing
                 : name == "actions" ? &parts.actions
                 : name == "scan"    ? &parts.scan
                                     : nullptr;
    if (part == nullptr) return false;
    *part = true;
  }
  return true;
}

int measure(int rounds, const Parts& parts) {
  const std::string folder = folderOfThisProgram();
  const std::string zarvik = folder + "\\ZARVIK.exe";
  const std::string floorExe = folder + "\\bench_floor.exe";
  HWND target = createWindow(targetTitle, true);
  if (target == nullptr) {
    std::printf("could not create the target window\n");
    return 1;
  }
  const DWORD handle = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(target));
  const std::string head = "\"" + zarvik + "\" \"" + targetTitle + "\" /q /n";
  int failures = 0;

  std::printf("medians of %d interleaved runs (A B A B ...), times in ms\n", rounds);
  std::printf("%-46s %10s %10s %7s  %s\n", "A against B", "A", "B", "A/B", "goal");

  std::vector<double> m;
  if (parts.startup &&
      interleave({{zarvik, head}, {floorExe, "\"" + floorExe + "\""}}, rounds, handle, m)) {
    row("ZARVIK.exe /q /n (exact) vs floor exe", m[0], m[1], "<= 1.05");
  } else if (parts.startup) {
    ++failures;
  }

  const std::string longest = withFill(head, 32700);
  const std::string half = withFill(head, 16350);
  // The floor exe with the same command lines: what the platform itself
  // spends on passing a long one, which the net ratio takes off.
  const std::string floorHead = "\"" + floorExe + "\" \"" + targetTitle + "\" /q /n";
  const std::string floorLongest = withFill(floorHead, longest.size());
  const std::string floorHalf = withFill(floorHead, half.size());
  if (parts.startup && interleave({{zarvik, head},
                                   {zarvik, longest},
                                   {zarvik, half},
                                   {floorExe, floorHead},
                                   {floorExe, floorLongest},
                                   {floorExe, floorHalf}},
                                  rounds, handle, m)) {
    const std::size_t lengths[] = {longest.size(), half.size()};
    for (int i = 0; i < 2; ++i) {
      const double zarvikMs = m[static_cast<std::size_t>(1 + i)];
      const double floorMs = m[static_cast<std::size_t>(4 + i)];
      char what[64];
      std::snprintf(what, sizeof what, "command line %zu B vs %zu B", lengths[i], head.size());
      row(what, zarvikMs, m[0], "");
      std::snprintf(what, sizeof what, "  floor exe, %zu B vs %zu B", lengths[i], floorHead.size());
      row(what, floorMs, m[3], "(the platform's share)");
      row("  net of the platform's share", zarvikMs - (floorMs - m[3]), m[0], "<= 1.05");
    }
    // The program's own share, timed in this process with the same code.
    const double ownMs = optionLoopMs(longest, rounds);
    std::printf(
        "  in process: parameters and option loop over %zu B: %.3f ms, %.1f%% of a short "
        "run\n",
        longest.size(), ownMs, 100.0 * ownMs / m[0]);
  } else if (parts.startup) {
    ++failures;
  }

  if (parts.results &&
      !measureResultsFile(zarvik, folder + "\\before-copy\\ZARVIK.exe", handle, rounds)) {
    ++failures;
  }
  if (parts.writing &&
      !measureWritingRuns(zarvik, folder + "\\before-copy\\ZARVIK.exe", floorExe, handle, rounds)) {
    ++failures;
  }
  if (parts.actions &&
      !measureActions(zarvik, folder + "\\before-copy\\ZARVIK.exe", floorExe, handle, rounds)) {
    ++failures;
  }

  DestroyWindow(target);
  ScanFigures perCount[3];
  const int counts[3] = {1000, 2000, 4000};
  for (int i = 0; i < 3 && parts.scan; ++i) {
    perCount[i] = measureScan(counts[i], rounds);
    if (!perCount[i].ok) ++failures;
  }
  if (parts.scan && perCount[1].ok) {
    char what[64];
    std::snprintf(what, sizeof what, "prefix scan vs bare loop, %d windows", perCount[1].walked);
    row(what, perCount[1].scanMs, perCount[1].floorMs, "<= 1.2");
  }
  if (parts.scan && perCount[0].ok && perCount[1].ok && perCount[2].ok) {
    std::printf("prefix scan, us per window walked:");
    for (const ScanFigures& f : perCount) {
      std::printf("  %d: %.2f", f.walked, 1000.0 * f.scanMs / f.walked);
    }
    std::printf("\n");
    row("prefix scan, 2,000 vs 1,000 windows (x2)", perCount[1].scanMs, perCount[0].scanMs,
        "~ 2.0");
    row("prefix scan, 4,000 vs 2,000 windows (x2)", perCount[2].scanMs, perCount[1].scanMs,
        "~ 2.0");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--host") {
    return hostWindows(std::atoi(argv[2]), argv[3], argv[4]);
  }
  if (argc == 4 && std::string(argv[1]) == "--fresh") {
    const auto way = static_cast<std::size_t>(std::atoi(argv[2]));
    if (way >= sizeof freshWays / sizeof freshWays[0]) return -1;
    return timeFreshWay(freshWays[way],
                        static_cast<winsys::Handle>(std::strtoul(argv[3], nullptr, 10)));
  }
  const int rounds = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 21;
  Parts parts;
  if (!partsNamed(std::vector<std::string>(argv + std::min(argc, 2), argv + argc), parts)) {
    std::printf("bench_e2e: parts are startup, results, writing, actions, scan\n");
    return 2;
  }
  const int status = measure(rounds, parts);
  std::fflush(stdout);
  return status;
}
