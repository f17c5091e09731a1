// The help box, the results box and the results file, against the simulated
// window system.
#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "calls.h"
#include "captions.h"
#include "journal.h"
#include "report/journal.h"
#include "report/results_file.h"
#include "sim/sim.h"

namespace {

using calls::expectCalls;
using calls::join;
using lookup::Stage;
using report::Reading;
using winsys::Handle;

const char iniPath[] = "c:\\tools\\zarvik.ini";  // from the sim's C:\Tools\Zarvik.exe
const char journalPath[] = "c:\\tools\\zarvik.ini-journal";

// What the runs below hand over: a window the prefix scan found, and a
// search that found nothing.
const report::Results foundByScan = {
    .name = "calc", .handle = 0x000A0B2C, .stage = Stage::prefixScan, .caption = "Calculator"};
const report::Results nothingFound = {
    .className = "NoSuchClass", .name = "Nothing", .handle = 0, .stage = Stage::prefixScan};

// The five writes of foundByScan to the results file `path`, in their order.
calls::Calls writesTo(const std::string& path) {
  const std::pair<const char*, const char*> keys[] = {{"Class", ""},
                                                      {"Name", "calc"},
                                                      {"Caption", "Calculator"},
                                                      {"Handle", "658220"},
                                                      {"bMatch", "Like"}};
  calls::Calls writes;
  for (const auto& [key, value] : keys) {
    writes.push_back(std::string("WritePrivateProfileStringA(\"LastResults\", \"") + key +
                     "\", \"" + value + "\", \"" + path + "\")");
  }
  return writes;
}

// The one section write of foundByScan to the results file `path`, which
// takes the place of the five where that leaves the same bytes.
calls::Calls sectionWriteTo(const std::string& path) {
  return {
      "WritePrivateProfileSectionA(\"LastResults\", \"Class=\\0Name=calc\\0"
      "Caption=Calculator\\0Handle=658220\\0bMatch=Like\\0\", \"" +
      path + "\")"};
}

// The writes of the results, whichever way they went.
calls::Calls resultsWrites() {
  return sim::callsStartingWith("WritePrivateProfileS");
}

std::size_t countCalls(const std::string& prefix) {
  return sim::callsStartingWith(prefix).size();
}

// The keys of section LastResults of `file` in file order, as key=value.
std::vector<std::string> resultLines(const std::string& file) {
  std::vector<std::string> lines;
  const sim::ProfileFile* profile = sim::findProfile(file);
  if (profile == nullptr) return lines;
  for (const sim::ProfileSection& section : profile->sections) {
    if (section.name != "LastResults") continue;
    for (const auto& key : section.keys) lines.push_back(key.first + "=" + key.second);
  }
  return lines;
}

class Report : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }
};

// The help text itself is compared byte for byte where the real box shows
// it (the end-to-end Report.HelpBoxShowsTheUsageAndTouchesNoFile).
TEST_F(Report, HelpBoxIsOneInformationBox) {
  report::showHelp();
  ASSERT_EQ(sim::state().boxes.size(), 1u);
  const sim::ShownBox& box = sim::state().boxes[0];
  EXPECT_EQ(box.caption, captions::help);
  EXPECT_EQ(box.style, 0x40u);
}

struct HandleCase {
  Handle handle;
  const char* signedText;
  const char* unsignedText;
};

TEST(HandleText, ReadsAll32BitsSignedAndUnsigned) {
  static const HandleCase cases[] = {
      {0x00000000, "0", "0"},
      {0x00000001, "1", "1"},
      {0x000A0B2C, "658220", "658220"},
      {0x7FFFFFFF, "2147483647", "2147483647"},
      {0x80000000, "-2147483648", "2147483648"},
      {0x80000010, "-2147483632", "2147483664"},
      {0xFFFFFFFE, "-2", "4294967294"},
      {0xFFFFFFFF, "-1", "4294967295"},
  };
  for (const HandleCase& c : cases) {
    SCOPED_TRACE("handle " + std::to_string(c.handle));
    EXPECT_EQ(report::handleText(c.handle, Reading::signedValue), c.signedText);
    EXPECT_EQ(report::handleText(c.handle, Reading::unsignedValue), c.unsignedText);
  }
}

struct WordingCase {
  Handle handle;
  Stage stage;
  const char* wording;
};

TEST(MatchWording, NamesTheStageThatFoundTheWindow) {
  static const WordingCase cases[] = {
      {0x000A0B2C, Stage::exactLookup, "Precise"},
      {0x000A0B2C, Stage::prefixScan, "Like"},
      {0xFFFFFFFF, Stage::prefixScan, "Like"},
      {0x00000001, Stage::exactLookup, "Precise"},
      {0x00000000, Stage::prefixScan, "Precise & Like"},
  };
  for (const WordingCase& c : cases) {
    SCOPED_TRACE("handle " + std::to_string(c.handle) + ", stage " +
                 (c.stage == Stage::prefixScan ? "prefixScan" : "exactLookup"));
    EXPECT_EQ(report::matchWording(c.handle, c.stage), c.wording);
  }
}

struct ResultsCase {
  const char* what;
  report::Results results;  // what the run hands to the box and the file
  const char* body;         // the box's text
  // The file's LastResults section, key=value in file order.
  std::vector<std::string> file;
};

const ResultsCase resultsCases[] = {
    {.what = "found by the exact lookup",
     .results = {.name = "Calculator", .handle = 0x000A0B2C, .stage = Stage::exactLookup},
     .body = "Name:\tCalculator\r\nClass:\t\r\nHandle:\t658220\r\nText:\t\r\nSearch:\tPrecise",
     .file = {"Class=", "Name=Calculator", "Caption=", "Handle=658220", "bMatch=Precise"}},
    {.what = "found by the prefix scan",
     .results = {.name = "calc",
                 .handle = 0x000A0B2C,
                 .stage = Stage::prefixScan,
                 .caption = "Calculator"},
     .body = "Name:\tcalc\r\nClass:\t\r\nHandle:\t658220\r\nText:\tCalculator\r\nSearch:\tLike",
     .file = {"Class=", "Name=calc", "Caption=Calculator", "Handle=658220", "bMatch=Like"}},
    {.what = "nothing found",
     .results = {.name = "Nothing", .handle = 0, .stage = Stage::prefixScan},
     .body = "Name:\tNothing\r\nClass:\t\r\nHandle:\tNot found!\r\nText:\t\r\nSearch:\tPrecise & "
             "Like",
     .file = {"Class=", "Name=Nothing", "Caption=", "Handle=0", "bMatch=Precise & Like"}},
    {.what = "nothing found, class as typed",
     .results =
         {.className = "NoSuchClass", .name = "Nothing", .handle = 0, .stage = Stage::prefixScan},
     .body = "Name:\tNothing\r\nClass:\tNoSuchClass\r\nHandle:\tNot found!\r\nText:\t\r\n"
             "Search:\tPrecise & Like",
     .file = {"Class=NoSuchClass", "Name=Nothing", "Caption=", "Handle=0",
              "bMatch=Precise & Like"}},
    {.what = "high handle: signed in the box, unsigned in the file",
     .results = {.className = "MyClass", .handle = 0x80000010, .stage = Stage::exactLookup},
     .body = "Name:\t\r\nClass:\tMyClass\r\nHandle:\t-2147483632\r\nText:\t\r\nSearch:\tPrecise",
     .file = {"Class=MyClass", "Name=", "Caption=", "Handle=2147483664", "bMatch=Precise"}},
    {.what = "values untouched but for CR and LF, which the file gets as blanks",
     .results = {.className = " My\tClass ",
                 .name = "a\rb\nc",
                 .handle = 0xFFFFFFFF,
                 .stage = Stage::prefixScan,
                 .caption = "x\r\n[Other]\r\nk=v"},
     .body = "Name:\ta\rb\nc\r\nClass:\t My\tClass \r\nHandle:\t-1\r\nText:\tx\r\n[Other]\r\nk=v"
             "\r\nSearch:\tLike",
     .file = {"Class= My\tClass ", "Name=a b c", "Caption=x  [Other]  k=v", "Handle=4294967295",
              "bMatch=Like"}},
    {.what = "a class with CR and LF gets them as blanks in the file, like the other values",
     .results = {.className = "My\r\n[Other]\rk=v\n",
                 .name = "Calculator",
                 .handle = 0x000A0B2C,
                 .stage = Stage::exactLookup},
     .body = "Name:\tCalculator\r\nClass:\tMy\r\n[Other]\rk=v\n\r\nHandle:\t658220\r\nText:\t\r\n"
             "Search:\tPrecise",
     .file = {"Class=My  [Other] k=v ", "Name=Calculator", "Caption=", "Handle=658220",
              "bMatch=Precise"}},
};

TEST_F(Report, ResultsBoxShowsFiveLines) {
  for (const ResultsCase& c : resultsCases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    report::showResults(c.results);
    ASSERT_EQ(sim::state().boxes.size(), 1u);
    const sim::ShownBox& box = sim::state().boxes[0];
    EXPECT_EQ(box.text, c.body);
    EXPECT_EQ(box.caption, captions::results);
    EXPECT_EQ(box.style, 0x40u);
    EXPECT_EQ(countCalls("WritePrivateProfileStringA("), 0u);
  }
}

TEST_F(Report, ResultsFileGetsFiveKeysInOrder) {
  for (const ResultsCase& c : resultsCases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    report::writeResultsFile(c.results);
    EXPECT_EQ(resultLines(iniPath), c.file);
    // Empty values must go as empty texts: a null one would delete the key.
    EXPECT_EQ(
        sim::callsStartingWith("WritePrivateProfileStringA(\"LastResults\", \"Class\", \"").size() +
            sim::callsStartingWith("WritePrivateProfileSectionA(\"LastResults\", \"Class=").size(),
        1u);
    EXPECT_TRUE(sim::state().boxes.empty());
  }
}

// Which way the values go, from the bytes the run read before its writes
// (section_write_test has the guard's every shape): one section write where
// it leaves the five writes' bytes, the five writes wherever it may not or
// the run does not know the bytes.
struct WayRow {
  const char* what;
  std::optional<std::string> file;           // zarvik.ini before the run; none: no file
  void (*arrange)(sim::State& s) = nullptr;  // what else stands in the way
  bool sectionWrite;
};

TEST_F(Report, ResultsFileWritesEveryKeyWithItsValueAndPath) {
  const std::string own =
      "[Other]\r\nKey=kept\r\n[LastResults]\r\nClass=\r\nName=calc\r\nCaption=Calculator\r\n"
      "Handle=";
  const WayRow rows[] = {
      {.what = "no file yet", .file = std::nullopt, .sectionWrite = true},
      {.what = "another program's section only",
       .file = "[Other]\r\nKey=kept\r\n",
       .sectionWrite = true},
      {.what = "the program's own section with another handle",
       .file = own + "1\r\nbMatch=Like\r\n",
       .sectionWrite = true},
      {.what = "the program's own section with the same values: the five writes change nothing",
       .file = own + "658220\r\nbMatch=Like\r\n",
       .sectionWrite = false},
      {.what = "a user's key in the section",
       .file = "[LastResults]\r\nMine=1\r\n",
       .sectionWrite = false},
      {.what = "the journal's name taken: the bytes read all the same",
       .file = "[Other]\r\nKey=kept\r\n",
       .arrange =
           [](sim::State& s) {
             s.folders.push_back({journalPath, {0x3, 7}});
           },
       .sectionWrite = true},
      {.what = "no journal can be made: the bytes read all the same",
       .file = "[Other]\r\nKey=kept\r\n",
       .arrange = [](sim::State& s) { s.unwritableFiles.insert(journalPath); },
       .sectionWrite = true},
      {.what = "a user's key, no journal can be made",
       .file = "[LastResults]\r\nMine=1\r\n",
       .arrange = [](sim::State& s) { s.unwritableFiles.insert(journalPath); },
       .sectionWrite = false},
  };
  for (const WayRow& row : rows) {
    SCOPED_TRACE(row.what);
    sim::reset();
    if (row.file) sim::putFile(iniPath, *row.file);
    if (row.arrange != nullptr) row.arrange(sim::state());
    report::writeResultsFile(foundByScan);
    expectCalls(resultsWrites(), row.sectionWrite ? sectionWriteTo(iniPath) : writesTo(iniPath));
    EXPECT_EQ(sim::callsStartingWith("GetModuleFileNameA("),
              std::vector<std::string>{"GetModuleFileNameA(null, 260)"});
    const std::vector<std::string> wanted = {"Class=", "Name=calc", "Caption=Calculator",
                                             "Handle=658220", "bMatch=Like"};
    std::vector<std::string> lines = resultLines(iniPath);
    if (lines.size() > wanted.size()) lines.erase(lines.begin(), lines.end() - 5);
    EXPECT_EQ(lines, wanted);
    EXPECT_EQ(sim::findProfile(journalPath), nullptr);
  }
}

TEST_F(Report, SecondRunReplacesTheValuesAndKeepsWhatOthersWrote) {
  winsys::writePrivateProfileString("Other", "Key", "kept", iniPath);
  winsys::writePrivateProfileString("LastResults", "Extra", "kept too", iniPath);
  report::writeResultsFile(foundByScan);
  report::writeResultsFile(nothingFound);
  const std::vector<std::string> wanted = {
      "Extra=kept too", "Class=NoSuchClass", "Name=Nothing",
      "Caption=",       "Handle=0",          "bMatch=Precise & Like"};
  EXPECT_EQ(resultLines(iniPath), wanted);
  const std::string* other = sim::profileValue(iniPath, "Other", "Key");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(*other, "kept");
}

TEST_F(Report, WritesThatFailAreAllStillMade) {
  const std::string userKey = "[LastResults]\r\nMine=1\r\n";
  const WayRow rows[] = {
      {.what = "unwritable file, none yet: the one section write",
       .file = std::nullopt,
       .arrange = [](sim::State& s) { s.unwritableFiles.insert(iniPath); },
       .sectionWrite = true},
      {.what = "the section write fails",
       .file = std::nullopt,
       .arrange = [](sim::State& s) { s.failing.insert("WritePrivateProfileSectionA"); },
       .sectionWrite = true},
      {.what = "each of the five writes fails: all five are made",
       .file = userKey,
       .arrange = [](sim::State& s) { s.failing.insert("WritePrivateProfileStringA"); },
       .sectionWrite = false},
  };
  for (const WayRow& row : rows) {
    SCOPED_TRACE(row.what);
    sim::reset();
    if (row.file) sim::putFile(iniPath, *row.file);
    row.arrange(sim::state());
    report::writeResultsFile(foundByScan);
    expectCalls(resultsWrites(), row.sectionWrite ? sectionWriteTo(iniPath) : writesTo(iniPath));
    EXPECT_EQ(sim::fileBytes(iniPath), row.file);
  }
}

struct MutexNameCase {
  std::string resultsPath;
  const char* hash;  // 64-bit FNV-1a of the path's bytes
};

TEST(ResultsMutexName, IsTheFnv1aHashOfThePathBehindAFixedPrefix) {
  const MutexNameCase cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
      {iniPath, "61822fc22eb6bf5c"},
      // One letter apart: a name of its own.
      {"c:\\tools\\zarvik.inj", "618232c22eb6c475"},
      // Bytes above 0x7F count as unsigned.
      {"c:\\\xE4rger\\zarvik.ini", "164a103fe5ff42b9"},
      {"c:\\" + std::string(245, 'a') + "\\zarvik.ini", nullptr},
  };
  for (const MutexNameCase& c : cases) {
    SCOPED_TRACE("path of " + std::to_string(c.resultsPath.size()) + " bytes " +
                 ::testing::PrintToString(c.resultsPath.substr(0, 24)));
    const std::string name = report::resultsMutexName(c.resultsPath);
    EXPECT_EQ(name.size(), 29u) << name;
    EXPECT_EQ(name.compare(0, 13, "Local\\Zarvik."), 0) << name;
    EXPECT_EQ(name.find('\\', 6), std::string::npos) << name;
    if (c.hash != nullptr) {
      EXPECT_EQ(name, std::string("Local\\Zarvik.") + c.hash);
    }
  }
}

TEST(ResultsMutexName, FromTheFolderIdentityIsTheSameForEverySpellingOfThePath) {
  const winsys::FileIdentity tools = {0x1, 0x42};
  EXPECT_EQ(report::resultsMutexName(tools, "zarvik.ini"),
            "Local\\Zarvik.0000000100000042.d60049f1d17ed0c0");
  struct Row {
    const char* what;
    winsys::FileIdentity folder;
    const char* fileName;
  };
  // Each differs from the name above in one part only.
  const Row others[] = {
      {"another high index", {0x2, 0x42}, "zarvik.ini"},
      {"another low index", {0x1, 0x43}, "zarvik.ini"},
      {"another file", {0x1, 0x42}, "zarvik2.ini"},
      {"halves swapped", {0x42, 0x1}, "zarvik.ini"},
  };
  for (const Row& row : others) {
    SCOPED_TRACE(row.what);
    const std::string name = report::resultsMutexName(row.folder, row.fileName);
    EXPECT_NE(name, report::resultsMutexName(tools, "zarvik.ini"));
    EXPECT_EQ(name.size(), 46u) << name;
    EXPECT_EQ(name.find('\\', 6), std::string::npos) << name;
  }
}

// What the lock's name comes from, for runs of one file under spellings of
// its path the platform gives, and when the folder cannot be asked.
struct LockNameRow {
  const char* what;
  const char* moduleFileName;
  std::vector<std::pair<std::string, winsys::FileIdentity>> folders;  // the folders that open
  const char* failing = nullptr;                                      // a call made to fail
  std::uint32_t ansiCodePage = 1252;
  std::string mutexName;
};

TEST_F(Report, LockIsNamedAfterTheFolderHoldingTheFile) {
  const winsys::FileIdentity tools = {0x1, 0x42};
  const std::string byIdentity = report::resultsMutexName(tools, "zarvik.ini");
  const LockNameRow rows[] = {
      {.what = "the folder's own path",
       .moduleFileName = "C:\\Tools\\Zarvik.exe",
       .folders = {{"c:\\tools\\", tools}},
       .mutexName = byIdentity},
      {.what = "the same folder through a link",
       .moduleFileName = "C:\\Link\\ZARVIK.EXE",
       .folders = {{"c:\\tools\\", tools}, {"c:\\link\\", tools}},
       .mutexName = byIdentity},
      {.what = "the same folder by a short name",
       .moduleFileName = "C:\\TOOLS~1\\Zarvik.exe",
       .folders = {{"c:\\tools~1\\", tools}},
       .mutexName = byIdentity},
      {.what = "a drive's root: the root is opened, not the drive's current folder",
       .moduleFileName = "D:\\Zarvik.exe",
       .folders = {{"d:\\", tools}},
       .mutexName = byIdentity},
      {.what = "the folder cannot be opened: the path's hash",
       .moduleFileName = "C:\\Tools\\Zarvik.exe",
       .folders = {},
       .mutexName = report::resultsMutexName(iniPath)},
      {.what = "the folder cannot be asked: the path's hash",
       .moduleFileName = "C:\\Tools\\Zarvik.exe",
       .folders = {{"c:\\tools\\", tools}},
       .failing = "NtQueryInformationFile",
       .mutexName = report::resultsMutexName(iniPath)},
      // U+30BD is 0x83 0x5C in code page 932: its second byte is no
      // backslash, and the folder is the one before it.
      {.what = "a double-byte character ending in 0x5C, in code page 932",
       .moduleFileName = "C:\\Tools\\\x83\x5C.exe",
       .folders = {{"c:\\tools\\", tools}},
       .ansiCodePage = 932,
       .mutexName = report::resultsMutexName(tools, "\x83\x5C.ini")},
      {.what = "the same bytes in code page 1252: 0x83 a character and 0x5C a backslash",
       .moduleFileName = "C:\\Tools\\\x83\x5C.exe",
       .folders = {{"c:\\tools\\\x83\x5C", tools}},
       .mutexName = report::resultsMutexName(tools, ".ini")},
  };
  for (const LockNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    sim::reset();
    sim::state().ansiCodePage = row.ansiCodePage;
    sim::state().moduleFileName = row.moduleFileName;
    sim::state().folders = row.folders;
    if (row.failing != nullptr) sim::state().failing.insert(row.failing);
    report::writeResultsFile(foundByScan);
    EXPECT_EQ(sim::callsStartingWith("CreateMutexA("),
              std::vector<std::string>{"CreateMutexA(null, FALSE, \"" + row.mutexName + "\")"});
    // The folder is closed again, whatever it told; one that did not open
    // is neither asked nor closed.
    EXPECT_TRUE(sim::state().openFiles.empty());
    for (const std::string& call : sim::state().calls) {
      EXPECT_EQ(call.find("(0x0)"), std::string::npos) << "a call on no handle: " << call;
    }
  }
}

// The calls of a run on c:\tools\zarvik.ini, each run named once. The folder
// (0x40) and the mutex (0x44) take the first handles, and the files a run
// opens the next ones, in fours.
std::string onHandle(const char* call, std::uint32_t handle, std::size_t size = 0) {
  return std::string(call) + "(" + sim::hex(handle) + (size ? ", " + std::to_string(size) : "") +
         ")";
}

const std::string lookForJournal = "GetFileAttributesA(\"c:\\tools\\zarvik.ini-journal\")";
const std::string openToRead =
    "CreateFileA(\"c:\\tools\\zarvik.ini\", 0x80000000, 7, null, 3, 0x80, null)";
const std::string deleteJournal = "DeleteFileA(\"c:\\tools\\zarvik.ini-journal\")";
const std::string askForRoom = "GetDiskFreeSpaceA(\"c:\\tools\\\")";
// The room on the disk asked through the journal open as `journal`.
std::string askForRoomThrough(std::uint32_t journal) {
  return onHandle("NtQueryVolumeInformationFile", journal);
}
constexpr std::size_t journalFraming = 52;  // a journal's bytes beside the file's

// The file (`size` bytes) read whole as `file`, before anything else.
calls::Calls readWhole(std::uint32_t file, std::size_t size) {
  calls::Calls read = {openToRead, onHandle("NtQueryInformationFile", file),
                       onHandle("GetFileTime", file), onHandle("GetFileSizeEx", file)};
  if (size > 0) read.push_back(onHandle("ReadFile", file, size));
  read.push_back(onHandle("CloseHandle", file));
  return read;
}

// The journal of the file (`size` bytes) made as `journal` and flushed.
calls::Calls makeJournal(std::uint32_t journal, std::size_t size) {
  return {"CreateFileA(\"c:\\tools\\zarvik.ini-journal\", 0x40000000, 4, null, 1, 0x80, null)",
          onHandle("WriteFile", journal, size + journalFraming),
          onHandle("FlushFileBuffers", journal)};
}

// The journal open as `journal` emptied and removed.
calls::Calls emptyAndRemove(std::uint32_t journal) {
  return {"SetFilePointerEx(" + sim::hex(journal) + ", 0)", onHandle("SetEndOfFile", journal),
          onHandle("FlushFileBuffers", journal), deleteJournal, onHandle("CloseHandle", journal)};
}

// The file flushed as `file`, then the journal open as `journal` removed,
// closed, and seen to be gone.
calls::Calls commitJournal(std::uint32_t file, std::uint32_t journal) {
  return {"CreateFileA(\"c:\\tools\\zarvik.ini\", 0x40000000, 7, null, 3, 0x80, null)",
          onHandle("FlushFileBuffers", file),
          onHandle("CloseHandle", file),
          deleteJournal,
          onHandle("CloseHandle", journal),
          "GetFileAttributesA(\"c:\\tools\\zarvik.ini-journal\")"};
}

struct LockCase {
  const char* what;
  std::uint32_t waitResult = winsys::waitObject0;  // what WaitForSingleObject answers
  const char* failing = nullptr;                   // a call made to fail
  bool owned = false;                              // whether the run may write
};

TEST_F(Report, RunWritesOnlyWhileItOwnsTheLock) {
  const std::string folder = "CreateFileA(\"c:\\tools\\\", 0x80, 7, null, 3, 0x2000000, null)";
  const std::string create =
      "CreateMutexA(null, FALSE, \"Local\\Zarvik.0000000100000042.d60049f1d17ed0c0\")";
  const LockCase cases[] = {
      {.what = "owned", .waitResult = winsys::waitObject0, .owned = true},
      {.what = "abandoned by its last owner: owned all the same",
       .waitResult = winsys::waitAbandoned,
       .owned = true},
      {.what = "another run keeps it for the whole wait",
       .waitResult = winsys::waitTimeout,
       .owned = false},
      {.what = "the wait fails",
       .waitResult = winsys::waitObject0,
       .failing = "WaitForSingleObject",
       .owned = false},
      {.what = "the mutex cannot be made (its name is another object's)",
       .waitResult = winsys::waitObject0,
       .failing = "CreateMutexA",
       .owned = false},
  };
  const std::string before = "[LastResults]\r\nExtra=kept\r\n";
  const calls::Calls journaledWrites = calls::join({readWhole(0x48, before.size()),
                                                    {lookForJournal},
                                                    makeJournal(0x4C, before.size()),
                                                    {askForRoomThrough(0x4C)},
                                                    writesTo(iniPath),
                                                    commitJournal(0x50, 0x4C)});
  const std::vector<std::string> written = {"Extra=kept",         "Class=",        "Name=calc",
                                            "Caption=Calculator", "Handle=658220", "bMatch=Like"};
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    sim::putFile(iniPath, before);
    sim::state().waitResult = c.waitResult;
    if (c.failing != nullptr) sim::state().failing.insert(c.failing);
    report::writeResultsFile(foundByScan);

    std::vector<std::string> wanted = {"GetModuleFileNameA(null, 260)",
                                       "CharLowerBuffA(\"C:\\Tools\\Zarvik.exe\", 19)",
                                       folder,
                                       "NtQueryInformationFile(0x40)",
                                       "CloseHandle(0x40)",
                                       create};
    if (std::string(c.failing == nullptr ? "" : c.failing) != "CreateMutexA") {
      wanted.push_back("WaitForSingleObject(0x44, 10000)");
      if (c.owned) wanted.insert(wanted.end(), journaledWrites.begin(), journaledWrites.end());
      if (c.owned) wanted.push_back("ReleaseMutex(0x44)");
      wanted.push_back("CloseHandle(0x44)");
    }
    expectCalls(sim::state().calls, wanted);
    EXPECT_EQ(resultLines(iniPath), c.owned ? written : std::vector<std::string>{"Extra=kept"});
    EXPECT_EQ(sim::findProfile(journalPath), nullptr);
    // Nothing outlives the call: no handle left open, no mutex left owned.
    EXPECT_TRUE(sim::state().openMutexes.empty());
    EXPECT_TRUE(sim::state().ownedMutexes.empty());
    EXPECT_TRUE(sim::state().openFiles.empty());
  }
}

// What a test lays down at the journal's name before a run.
enum class Planted {
  nothing,
  complete,     // a journal of the file as it was before a killed run's writes
  cut,          // the same, cut short in its bytes (killed while making it)
  empty,        // killed right after it was made
  badHash,      // its bytes disagree with its hash (a power loss before its flush)
  tornHead,     // its identity disagrees with its hash (torn in its head)
  wrongLength,  // crafted: its hash right, the length it records not its own
  otherFile,    // a complete journal of another file (a folder copied)
  notOurs,      // a user's own file of that name
};

// The results file before a killed run, and as that run's killed write left it.
const std::string fileBefore = "[Other]\r\nKey=kept\r\n[LastResults]\r\nName=before\r\n";
const std::string fileCut = "[Other]\r\nKey=ke";
const std::string userFile = "[Mine]\r\nkeep=me\r\n";
// The program's own section with another handle, before another program's:
// its values take the one section write, which rewrites the file from there.
const std::string sectionStart =
    "[LastResults]\r\nClass=\r\nName=calc\r\nCaption=Calculator\r\nHandle=1\r\nbMatch=Like\r\n"
    "[Other]\r\nKey=kept\r\n";

std::string plantedBytes(Planted planted, std::uint32_t fileIndex) {
  const journal::Identity file = {0x1234ABCD, 0x2, fileIndex};
  const std::string whole = journal::complete(file, fileBefore);
  std::string changed = whole;
  switch (planted) {
    case Planted::nothing: return "";
    case Planted::complete: return whole;
    case Planted::cut: return whole.substr(0, whole.size() - 10);
    case Planted::empty: return "";
    case Planted::badHash: changed[30] = 'X'; return changed;
    case Planted::tornHead: changed[20] = 'X'; return changed;
    case Planted::wrongLength: return journal::complete(file, fileBefore, 0, fileBefore.size() - 1);
    case Planted::otherFile: return journal::complete({0x1234ABCD, 0x2, fileIndex + 1}, fileBefore);
    case Planted::notOurs: return userFile;
  }
  return "";
}

constexpr std::uint64_t minute = 60 * report::fileTimeSecond;

// What a user does to the results file some time after the killed run.
void userMakesTheFileAnew(sim::State& s) {
  s.clock += minute;
  EXPECT_TRUE(winsys::deleteFile(iniPath));
  sim::putFile(iniPath, userFile);  // and the platform gives it the old identity
}

// Another program fills the disk as the run's second write is made (the
// first adds a key at the file's end, the second changes one before it),
// and the platform answers FALSE for the rewrite it cut (Wine answers TRUE:
// there the run's question for room is what keeps the file whole).
void fillTheDiskDuringTheWrites(sim::State& s) {
  s.fullDiskProfileAnswer = false;
  s.afterCall = [](const std::string& call) {
    if (call.find("\"Name\"") != std::string::npos) sim::state().freeBytes = 0;
  };
}

// Another program fills the disk as the one section write is made, after
// the run asked for room, and the platform answers FALSE for the rewrite it
// cut.
void fillTheDiskDuringTheSectionWrite(sim::State& s) {
  s.fullDiskProfileAnswer = false;
  s.afterCall = [](const std::string& call) {
    if (call.rfind("WritePrivateProfileSectionA(", 0) == 0) sim::state().freeBytes = 0;
  };
}

// How a run settles what it finds at the journal's name, makes its own
// journal and removes it, and every way that can fail. The file never ends
// up worse than the five direct writes would leave it.
struct JournalCase {
  const char* what;
  std::optional<std::string> file;           // zarvik.ini before the run; none: no file
  Planted planted = Planted::nothing;        // at the journal's name, written just before it
  void (*arrange)(sim::State& s) = nullptr;  // what else stands in the way
  bool written = true;                       // whether the run makes its five writes
  bool rolledBack = false;                   // and, when they failed, put the file back
  std::string fileAfter = fileBefore;        // the file after, under the run's values if written
  // When written: a complete journal of the file lay there during the
  // writes (else what was planted, when it stays, or nothing), holding
  // journalOf (the file before the run when not given).
  bool journaled = true;
  std::optional<std::string> journalOf = std::nullopt;
  bool plantedStays = false;  // what was planted is there as it was after the run
  std::optional<std::string> journalAfter = std::nullopt;  // else what lies there after the run
  calls::Calls calls = {};  // when given: from the first look at the file to the release
};

// `bytes` with the run's five values written over them by the five writes
// themselves, as the platform does.
std::string withFiveValues(const std::string& bytes) {
  sim::reset();
  if (!bytes.empty()) sim::putFile(iniPath, bytes);
  const std::pair<const char*, const char*> values[] = {{"Class", ""},
                                                        {"Name", "calc"},
                                                        {"Caption", "Calculator"},
                                                        {"Handle", "658220"},
                                                        {"bMatch", "Like"}};
  for (const auto& [key, value] : values) {
    winsys::writePrivateProfileString("LastResults", key, value, iniPath);
  }
  std::string written = sim::fileBytes(iniPath).value_or("");
  sim::reset();
  return written;
}

TEST_F(Report, JournalKeepsTheFileOrPutsItBack) {
  const std::size_t journalSize = plantedBytes(Planted::complete, 0).size();
  const std::size_t inJournal = fileBefore.size();
  const calls::Calls putBackComplete = {
      "CreateFileA(\"c:\\tools\\zarvik.ini-journal\", 0x80000000, 7, null, 3, 0x80, null)",
      onHandle("NtQueryInformationFile", 0x4C),
      onHandle("GetFileTime", 0x4C),
      onHandle("GetFileSizeEx", 0x4C),
      onHandle("ReadFile", 0x4C, 16),
      onHandle("ReadFile", 0x4C, journalSize - 16),
      onHandle("CloseHandle", 0x4C),
      "CreateFileA(\"c:\\tools\\zarvik.ini-journal\", 0x40000000, 7, null, 3, 0x80, null)",
      onHandle("SetFilePointerEx", 0x50, journalSize - 8),
      onHandle("WriteFile", 0x50, 8),
      onHandle("FlushFileBuffers", 0x50),
      "CreateFileA(\"c:\\tools\\zarvik.ini\", 0xC0000000, 7, null, 3, 0x80, null)",
      onHandle("WriteFile", 0x54, inJournal),
      onHandle("SetEndOfFile", 0x54),
      onHandle("FlushFileBuffers", 0x54),
      onHandle("CloseHandle", 0x54)};
  ASSERT_GT(journalSize, inJournal);
  const JournalCase cases[] = {
      {.what = "no file yet: nothing to journal",
       .file = std::nullopt,
       .fileAfter = "",
       .journaled = false,
       .calls = join({{openToRead, "GetFileAttributesA(\"c:\\tools\\zarvik.ini\")", lookForJournal},
                      sectionWriteTo(iniPath)})},
      {.what = "a file: journaled and flushed before the writes, emptied and removed after",
       .file = fileBefore,
       .calls = join({readWhole(0x48, fileBefore.size()),
                      {lookForJournal},
                      makeJournal(0x4C, fileBefore.size()),
                      {askForRoomThrough(0x4C)},
                      writesTo(iniPath),
                      commitJournal(0x50, 0x4C)})},
      {.what = "the disk cannot be asked through the journal: asked for the folder instead",
       .file = fileBefore,
       .arrange = [](sim::State& s) { s.failing.insert("NtQueryVolumeInformationFile"); },
       .calls = join({readWhole(0x48, fileBefore.size()),
                      {lookForJournal},
                      makeJournal(0x4C, fileBefore.size()),
                      {askForRoomThrough(0x4C), askForRoom},
                      writesTo(iniPath),
                      commitJournal(0x50, 0x4C)})},
      {.what = "a complete journal of the file: put back in place before the run's writes",
       .file = fileCut,
       .planted = Planted::complete,
       .journalOf = fileBefore,
       .calls = join({readWhole(0x48, fileCut.size()),
                      {lookForJournal},
                      putBackComplete,
                      emptyAndRemove(0x50),
                      {lookForJournal},
                      makeJournal(0x58, fileBefore.size()),
                      {askForRoomThrough(0x58)},
                      writesTo(iniPath),
                      commitJournal(0x5C, 0x58)})},
      {.what = "a journal cut short: the file was never touched, the journal is removed",
       .file = fileBefore,
       .planted = Planted::cut},
      {.what = "an empty journal: removed", .file = fileBefore, .planted = Planted::empty},
      {.what = "a journal whose bytes disagree with its hash: removed",
       .file = fileBefore,
       .planted = Planted::badHash},
      {.what = "a journal torn in its head (the identity): never complete, removed",
       .file = fileCut,
       .planted = Planted::tornHead,
       .fileAfter = fileCut},
      {.what = "a journal whose hash holds but not the length it records: removed, not put back",
       .file = fileCut,
       .planted = Planted::wrongLength,
       .fileAfter = fileCut},
      {.what = "a journal of another file (a folder copied): removed, the run journals its own",
       .file = fileBefore,
       .planted = Planted::otherFile},
      {.what = "a user's file of the journal's name: left, the writes go without a journal",
       .file = fileBefore,
       .planted = Planted::notOurs,
       .journaled = false,
       .plantedStays = true},
      {.what = "a folder of the journal's name: left, the writes go without a journal",
       .file = fileBefore,
       .arrange =
           [](sim::State& s) {
             s.folders.push_back({journalPath, {0x3, 7}});
           },
       .journaled = false},
      {.what = "no new file can be made beside the file: the writes go without a journal",
       .file = fileBefore,
       .arrange = [](sim::State& s) { s.unwritableFiles.insert(journalPath); },
       .journaled = false},
      {.what = "the journal's flush fails: it is removed, the writes go without one",
       .file = fileBefore,
       .arrange = [](sim::State& s) { s.failing.insert("FlushFileBuffers"); },
       .journaled = false},
      {.what = "the journal of a file that is gone (removed after the kill): removed, and the "
               "file made new has the run's values only",
       .file = std::nullopt,
       .planted = Planted::complete,
       .fileAfter = "",
       .journaled = false},
      {.what = "the file deleted and made anew later, with the old identity: the user's file "
               "stays, the journal is removed",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = userMakesTheFileAnew,
       .fileAfter = userFile,
       .journalOf = userFile},
      {.what = "the file edited later: the edit stays, the journal is removed",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange =
           [](sim::State& s) {
             s.clock += minute;
             sim::putFile(iniPath, userFile);
           },
       .fileAfter = userFile,
       .journalOf = userFile},
      {.what = "another file renamed over the file: it stays, the journal is removed",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange =
           [](sim::State& s) {
             sim::putFile("c:\\tools\\mine.ini", userFile);
             EXPECT_TRUE(winsys::deleteFile(iniPath));
             s.profiles.back().name = iniPath;
           },
       .fileAfter = userFile,
       .journalOf = userFile},
      {.what = "a journal that cannot be opened (held, shared with no one): nothing written",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = [](sim::State& s) { s.lockedFiles.insert(journalPath); },
       .written = false,
       .fileAfter = fileCut,
       .plantedStays = true},
      {.what = "a complete journal the file cannot take back (read-only): both stay as they are",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = [](sim::State& s) { s.readOnlyFiles.insert(iniPath); },
       .written = false,
       .fileAfter = fileCut,
       .plantedStays = true},
      {.what = "a journal put back that cannot be removed: emptied, the writes go without one",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = [](sim::State& s) { s.heldFiles.insert(journalPath); },
       .journaled = false,
       .journalAfter = ""},
      {.what = "a journal put back that the platform says it removed while it stays: emptied",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = [](sim::State& s) { s.namesThatStay.insert(journalPath); },
       .journaled = false,
       .journalAfter = ""},
      {.what = "this run's journal, which the platform says it removed while it stays: emptied",
       .file = fileBefore,
       .arrange = [](sim::State& s) { s.namesThatStay.insert(journalPath); },
       .journalAfter = ""},
      {.what = "this run's journal staying so, another program's file there by then: left alone",
       .file = fileBefore,
       .arrange =
           [](sim::State& s) {
             s.namesThatStay.insert(journalPath);
             s.afterCall = [](const std::string& call) {
               if (call == deleteJournal) sim::putFile(journalPath, "[Theirs]\r\n");
             };
           },
       .journalAfter = "[Theirs]\r\n"},
      {.what = "a read-only journal put back (neither emptied nor removed): nothing written",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = [](sim::State& s) { s.readOnlyFiles.insert(journalPath); },
       .written = false,
       .plantedStays = true},
      {.what = "a journal cut short that cannot be removed: emptied, the writes go without one",
       .file = fileBefore,
       .planted = Planted::cut,
       .arrange = [](sim::State& s) { s.heldFiles.insert(journalPath); },
       .journaled = false,
       .journalAfter = ""},
      {.what = "the journal cannot be removed after the writes: it is emptied, never put back",
       .file = fileBefore,
       .arrange =
           [](sim::State& s) {
             s.afterCall = [](const std::string& call) {
               if (call.find("\"bMatch\"") != std::string::npos) {
                 sim::state().heldFiles.insert(journalPath);
               }
             };
           },
       .journalAfter = ""},
      {.what = "a write fails (another program fills the disk): the file is put back, no "
               "journal is left",
       .file = fileBefore,
       .arrange = fillTheDiskDuringTheWrites,
       .rolledBack = true},
      {.what = "the one section write fails (another program fills the disk): the file is put "
               "back, no journal is left",
       .file = sectionStart,
       .arrange = fillTheDiskDuringTheSectionWrite,
       .rolledBack = true,
       .fileAfter = sectionStart,
       .calls =
           join({readWhole(0x48, sectionStart.size()),
                 {lookForJournal},
                 makeJournal(0x4C, sectionStart.size()),
                 {askForRoomThrough(0x4C)},
                 sectionWriteTo(iniPath),
                 readWhole(0x50, sectionStart.size()),
                 {"CreateFileA(\"c:\\tools\\zarvik.ini\", 0xC0000000, 7, null, 3, 0x80, null)",
                  onHandle("WriteFile", 0x54, sectionStart.size()), onHandle("SetEndOfFile", 0x54),
                  onHandle("FlushFileBuffers", 0x54), onHandle("CloseHandle", 0x54)},
                 commitJournal(0x58, 0x4C)})},
      {.what = "no room for a journal, nor for the values: nothing written",
       .file = fileBefore,
       .arrange = [](sim::State& s) { s.freeBytes = 0; },
       .written = false},
      {.what = "room for the journal, not for the values: nothing written, the journal removed",
       .file = fileBefore,
       .arrange = [](sim::State& s) { s.freeBytes = fileBefore.size() + journalFraming + 5; },
       .written = false},
      {.what = "the disk's room cannot be asked either way: nothing written",
       .file = fileBefore,
       .arrange =
           [](sim::State& s) {
             s.failing.insert("NtQueryVolumeInformationFile");
             s.failing.insert("GetDiskFreeSpaceA");
           },
       .written = false},
      {.what = "the file's length cannot be had: nothing written",
       .file = fileBefore,
       .arrange = [](sim::State& s) { s.failing.insert("GetFileSizeEx"); },
       .written = false},
      {.what = "the file's identity cannot be had: the journal may be hot, nothing written",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = [](sim::State& s) { s.failing.insert("NtQueryInformationFile"); },
       .written = false,
       .fileAfter = fileCut,
       .plantedStays = true},
      {.what = "the file's last-write time cannot be had: the journal may be hot, nothing written",
       .file = fileCut,
       .planted = Planted::complete,
       .arrange = [](sim::State& s) { s.failing.insert("GetFileTime"); },
       .written = false,
       .fileAfter = fileCut,
       .plantedStays = true},
      {.what = "the file cut by another program while it is read: nothing written, no spin",
       .file = fileBefore,
       .arrange =
           [](sim::State& s) {
             s.afterCall = [](const std::string& call) {
               if (call == onHandle("ReadFile", 0x48, fileBefore.size())) {
                 sim::putFile(iniPath, fileCut);
               }
               // A read that keeps answering 0 bytes is ended here, and seen below.
               if (sim::callsStartingWith("ReadFile(").size() > 100) {
                 sim::state().failing.insert("ReadFile");
               }
             };
           },
       .written = false,
       .fileAfter = fileCut},
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wantedFile =
        c.written && !c.rolledBack ? withFiveValues(c.fileAfter) : c.fileAfter;
    sim::reset();
    if (c.file) sim::putFile(iniPath, *c.file);
    const std::uint32_t fileIndex = c.file ? sim::findProfile(iniPath)->fileIndex : 0x999;
    const std::string planted = plantedBytes(c.planted, fileIndex);
    if (c.planted != Planted::nothing) sim::putFile(journalPath, planted);
    if (c.arrange != nullptr) c.arrange(sim::state());
    const sim::ProfileFile* found = sim::findProfile(iniPath);
    const std::uint64_t fileTime = found != nullptr ? found->lastWriteTime : 0;
    // What lies at the journal's name while the five writes are made.
    std::optional<std::string> duringWrites;
    bool seen = false;
    auto arranged = sim::state().afterCall;
    sim::state().afterCall = [&](const std::string& call) {
      if (!seen && call.rfind("WritePrivateProfileS", 0) == 0) {
        seen = true;
        duringWrites = sim::fileBytes(journalPath);
      }
      if (arranged) arranged(call);
    };
    sim::state().calls.clear();
    report::writeResultsFile(foundByScan);
    sim::state().afterCall = nullptr;

    EXPECT_EQ(sim::fileBytes(iniPath).value_or(""), wantedFile);
    EXPECT_EQ(seen, c.written);
    if (c.written) {
      const std::optional<std::string> left =
          c.plantedStays ? std::optional<std::string>(planted) : c.journalAfter;
      const sim::ProfileFile* written = sim::findProfile(iniPath);
      const std::uint32_t journaledIndex = written != nullptr ? written->fileIndex : 0;
      const std::string wantedJournal =
          journal::complete(journal::Identity{0, 0x2, journaledIndex},
                            c.journalOf ? *c.journalOf : c.file.value_or(""), fileTime);
      EXPECT_EQ(duringWrites, c.journaled ? wantedJournal : left);
    }
    if (c.plantedStays) {
      EXPECT_EQ(sim::fileBytes(journalPath), planted);
    } else {
      EXPECT_EQ(sim::fileBytes(journalPath), c.journalAfter);
    }
    if (!c.calls.empty()) {
      const std::vector<std::string>& calls = sim::state().calls;
      auto wait = std::find(calls.begin(), calls.end(), "WaitForSingleObject(0x44, 10000)");
      auto release = std::find(calls.begin(), calls.end(), "ReleaseMutex(0x44)");
      ASSERT_NE(wait, calls.end());
      expectCalls(calls::Calls(wait + 1, release), c.calls);
    }
    EXPECT_LT(countCalls("ReadFile("), 10u) << "read on at the file's end";
    EXPECT_TRUE(sim::state().openFiles.empty());
    EXPECT_TRUE(sim::state().ownedMutexes.empty());
  }
}

// A disk with any room from none to more than the run needs, whichever way
// the values go: the run ends with the file as it was or with its five
// values, never cut, and no journal left.
TEST_F(Report, FullDiskLeavesTheFileAsItWasOrWithItsValues) {
  struct Start {
    const char* way;
    const std::string& bytes;
    const char* call;  // the writes' call
  };
  const Start starts[] = {
      {.way = "the five writes", .bytes = fileBefore, .call = "WritePrivateProfileStringA("},
      {.way = "the one section write",
       .bytes = sectionStart,
       .call = "WritePrivateProfileSectionA("},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.way);
    const std::string written = withFiveValues(start.bytes);
    const std::size_t most = start.bytes.size() + journalFraming + 400;
    int asBefore = 0;
    int withValues = 0;
    for (std::size_t free = 0; free <= most; ++free) {
      SCOPED_TRACE(std::to_string(free) + " bytes free");
      sim::reset();
      sim::putFile(iniPath, start.bytes);
      sim::state().freeBytes = free;
      report::writeResultsFile(foundByScan);
      const std::string after = sim::fileBytes(iniPath).value_or("(gone)");
      asBefore += after == start.bytes ? 1 : 0;
      withValues += after == written ? 1 : 0;
      EXPECT_TRUE(after == start.bytes || after == written) << after;
      EXPECT_EQ(countCalls("WritePrivateProfileS"), after == written ? countCalls(start.call) : 0u);
      EXPECT_EQ(sim::findProfile(journalPath), nullptr);
      EXPECT_TRUE(sim::state().openFiles.empty());
    }
    EXPECT_GT(asBefore, 0);
    EXPECT_GT(withValues, 0);
  }
}

// A killed run's state: its journal, and the file its writes cut.
void plantKilledRun() {
  sim::putFile(iniPath, fileCut);
  sim::putFile(
      journalPath,
      journal::complete({0x1234ABCD, 0x2, sim::findProfile(iniPath)->fileIndex}, fileBefore));
}

// A journal put back that can neither be emptied nor removed (read-only)
// keeps every run from writing while the file holds its bytes; once anyone
// changes the file later, runs write again, and none puts the old bytes back.
TEST_F(Report, JournalThatStaysOncePutBackUndoesNothingLater) {
  plantKilledRun();
  sim::state().readOnlyFiles.insert(journalPath);
  report::writeResultsFile(foundByScan);
  EXPECT_EQ(sim::fileBytes(iniPath), fileBefore) << "not put back";
  report::writeResultsFile(foundByScan);
  EXPECT_EQ(sim::fileBytes(iniPath), fileBefore) << "written while the journal stays whole";
  EXPECT_EQ(countCalls("WritePrivateProfileStringA("), 0u);

  sim::state().clock += minute;
  sim::putFile(iniPath, userFile);
  report::writeResultsFile(foundByScan);
  report::writeResultsFile(nothingFound);
  const std::string* mine = sim::profileValue(iniPath, "Mine", "keep");
  ASSERT_NE(mine, nullptr) << "the later edit was undone";
  EXPECT_EQ(*mine, "me");
  EXPECT_EQ(resultLines(iniPath).size(), 5u);
  EXPECT_EQ(sim::profileValue(iniPath, "Other", "Key"), nullptr) << "the old bytes came back";
}

// A file the user removed after a killed run stays removed: the next runs
// make a new one with their values only, whatever identity it gets.
TEST_F(Report, FileRemovedAfterAKilledRunNeverComesBack) {
  plantKilledRun();
  sim::state().clock += minute;
  ASSERT_TRUE(winsys::deleteFile(iniPath));
  report::writeResultsFile(foundByScan);
  report::writeResultsFile(nothingFound);
  EXPECT_EQ(sim::profileValue(iniPath, "Other", "Key"), nullptr) << "the removed file came back";
  EXPECT_EQ(resultLines(iniPath).size(), 5u);
  EXPECT_EQ(sim::findProfile(journalPath), nullptr);
}

// A run that puts back a journal long after it was made, stopped half way
// (its bytes written over the start of the file, the file not yet ended
// behind them: as a kill there leaves it), leaves the journal hot: the next
// run puts it back whole.
TEST_F(Report, JournalHalfPutBackLongAfterIsPutBackByTheNextRun) {
  const std::string wanted = withFiveValues(fileBefore);
  sim::putFile(iniPath, wanted.substr(0, fileBefore.size() + 10));
  sim::putFile(
      journalPath,
      journal::complete({0x1234ABCD, 0x2, sim::findProfile(iniPath)->fileIndex}, fileBefore));
  sim::state().clock += 60 * minute;
  sim::state().failing.insert("SetEndOfFile");
  report::writeResultsFile(foundByScan);
  ASSERT_EQ(countCalls("WritePrivateProfileStringA("), 0u);
  ASSERT_NE(sim::fileBytes(iniPath), fileBefore) << "the stop left nothing to put back";
  sim::state().failing.clear();
  sim::state().clock += minute;
  report::writeResultsFile(foundByScan);
  EXPECT_EQ(sim::fileBytes(iniPath), wanted);
}

// A run whose writes fail (the disk full) and that cannot put the file back
// either leaves its journal: the next run puts the file back from it.
TEST_F(Report, FailedWriteThatCannotBePutBackLeavesTheJournal) {
  const std::string wanted = withFiveValues(fileBefore);
  sim::putFile(iniPath, fileBefore);
  const std::uint64_t fileTime = sim::findProfile(iniPath)->lastWriteTime;
  fillTheDiskDuringTheWrites(sim::state());
  sim::state().failing.insert("SetEndOfFile");
  report::writeResultsFile(foundByScan);
  ASSERT_NE(sim::fileBytes(iniPath), fileBefore);
  EXPECT_EQ(
      sim::fileBytes(journalPath),
      journal::complete({0, 0x2, sim::findProfile(iniPath)->fileIndex}, fileBefore, fileTime));
  sim::state().failing.clear();
  sim::state().freeBytes.reset();
  sim::state().afterCall = nullptr;
  sim::state().clock += minute;
  report::writeResultsFile(foundByScan);
  EXPECT_EQ(sim::fileBytes(iniPath), wanted);
  EXPECT_EQ(sim::findProfile(journalPath), nullptr);
}

// A journal bigger than one read moves: read, hashed and put back chunk by
// chunk, all of it.
TEST_F(Report, JournalOfALargeFileIsPutBackWhole) {
  std::string large = "[Other]\r\n";
  for (int line = 0; large.size() < 200000; ++line) {
    large += "Key" + std::to_string(line) + "=" + std::string(90, 'v') + "\r\n";
  }
  const std::string wanted = withFiveValues(large);
  sim::putFile(iniPath, "[Other]\r\nKey0=cut");
  const std::uint32_t fileIndex = sim::findProfile(iniPath)->fileIndex;
  sim::putFile(journalPath, journal::complete({0x1234ABCD, 0x2, fileIndex}, large));
  report::writeResultsFile(foundByScan);
  EXPECT_EQ(sim::fileBytes(iniPath).value_or(""), wanted);
  EXPECT_EQ(sim::findProfile(journalPath), nullptr);
  EXPECT_GT(sim::callsStartingWith("WriteFile(").size(), 6u) << "not chunked";
}

struct PathCase {
  const char* what;
  std::string moduleFileName;
  bool moduleFileNameFails = false;
  bool written = true;       // whether the five writes are made
  std::string iniPath = {};  // the file name they go to
};

TEST_F(Report, ResultsFileLiesBesideTheExecutable) {
  const std::string folder249 = "C:\\" + std::string(245, 'a') + "\\";
  const std::string folder250 = "C:\\" + std::string(246, 'a') + "\\";
  const PathCase cases[] = {
      {.what = "mixed case",
       .moduleFileName = "C:\\Tools\\Zarvik.exe",
       .iniPath = "c:\\tools\\zarvik.ini"},
      {.what = "upper case",
       .moduleFileName = "C:\\TOOLS\\ZARVIK.EXE",
       .iniPath = "c:\\tools\\zarvik.ini"},
      {.what = "lowered by the code page",
       .moduleFileName = "C:\\\xC4RGER\\\xC9T\xC9.Exe",
       .iniPath = "c:\\\xE4rger\\\xE9t\xE9.ini"},
      {.what = ".exe in a folder name",
       .moduleFileName = "d:\\apps.exe\\zarvik.exe",
       .iniPath = "d:\\apps.exe\\zarvik.ini"},
      {.what = ".EXE in a folder name",
       .moduleFileName = "D:\\APPS.EXE\\ZARVIK.EXE",
       .iniPath = "d:\\apps.exe\\zarvik.ini"},
      {.what = "doubled extension",
       .moduleFileName = "C:\\zarvik.exe.exe",
       .iniPath = "c:\\zarvik.exe.ini"},
      {.what = "no .exe", .moduleFileName = "C:\\Tools\\zarvik.com", .written = false},
      {.what = ".exe not at the end",
       .moduleFileName = "C:\\Tools\\zarvik.exe.bak",
       .written = false},
      {.what = ".exe in a folder only", .moduleFileName = "C:\\apps.exe\\zarvik", .written = false},
      {.what = "no extension", .moduleFileName = "C:\\Tools\\ZARVIK", .written = false},
      {.what = "259 bytes, the longest that fits",
       .moduleFileName = folder249 + "Zarvik.exe",
       .iniPath = "c:\\" + std::string(245, 'a') + "\\zarvik.ini"},
      {.what = "260 bytes, cut short",
       .moduleFileName = folder250 + "zarvik.exe",
       .written = false},
      // The cut path would name a file in the folder above.
      {.what = "cut short right behind a folder's .exe",
       .moduleFileName = "C:\\" + std::string(253, 'a') + ".exe\\zarvik.exe",
       .written = false},
      {.what = "far too long",
       .moduleFileName = "C:\\" + std::string(400, 'a') + "\\zarvik.exe",
       .written = false},
      {.what = "GetModuleFileNameA fails: the platform refuses the empty name",
       .moduleFileName = "C:\\Tools\\Zarvik.exe",
       .moduleFileNameFails = true,
       .iniPath = ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::reset();
    sim::state().moduleFileName = c.moduleFileName;
    if (c.moduleFileNameFails) sim::state().failing.insert("GetModuleFileNameA");
    report::writeResultsFile(foundByScan);

    std::vector<std::string> writes = resultsWrites();
    // A named results file is written under its mutex; no file, no mutex.
    // Only the sim's c:\tools\ can be opened; other folders give the
    // path's hash.
    const std::vector<std::string> mutexes = sim::callsStartingWith("CreateMutexA(");
    if (!c.written || c.iniPath.empty()) {
      EXPECT_EQ(mutexes, std::vector<std::string>{});
    } else {
      const std::string name = c.iniPath == iniPath
                                   ? report::resultsMutexName({0x1, 0x42}, "zarvik.ini")
                                   : report::resultsMutexName(c.iniPath);
      EXPECT_EQ(mutexes, std::vector<std::string>{"CreateMutexA(null, FALSE, \"" + name + "\")"});
    }
    // None of these files is there yet: a named one takes the section write.
    const calls::Calls wanted = c.iniPath.empty() ? writesTo("") : sectionWriteTo(c.iniPath);
    expectCalls(writes, c.written ? wanted : calls::Calls{});
    if (!c.written || c.iniPath.empty()) {
      EXPECT_TRUE(sim::state().profiles.empty());
    } else {
      EXPECT_EQ(resultLines(c.iniPath).size(), 5u);
    }
  }
}

TEST_F(Report, LowersExactlyTheBytesThePlatformReturned) {
  sim::state().moduleFileName = "C:\\Tools\\Zarvik.exe";
  report::writeResultsFile(nothingFound);
  EXPECT_EQ(sim::callsStartingWith("CharLowerBuffA("),
            std::vector<std::string>{"CharLowerBuffA(\"C:\\Tools\\Zarvik.exe\", 19)"});
}

}  // namespace
