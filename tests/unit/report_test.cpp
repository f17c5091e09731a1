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
TEST_F(Report, HelpBoxIsOneInformationBoxWithoutOwner) {
  report::showHelp();
  ASSERT_EQ(sim::state().boxes.size(), 1u);
  const sim::ShownBox& box = sim::state().boxes[0];
  EXPECT_EQ(box.caption, captions::help);
  EXPECT_EQ(box.owner, 0u);
  EXPECT_EQ(box.style, 0x40u);
  EXPECT_EQ(sim::callsStartingWith("MessageBoxA("),
            std::vector<std::string>{"MessageBoxA(0x0, \"" + box.text + "\", \"" + captions::help +
                                     "\", 0x40)"});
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
    EXPECT_EQ(box.owner, 0u);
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

// Which way the values go, from the bytes the run read for its journal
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
      {.what = "the journal's name taken: the bytes are not known",
       .file = "[Other]\r\nKey=kept\r\n",
       .arrange =
           [](sim::State& s) {
             s.folders.push_back({journalPath, {0x1234ABCD, 0x3, 7}});
           },
       .sectionWrite = false},
      {.what = "no journal can be made: the bytes are not known",
       .file = "[Other]\r\nKey=kept\r\n",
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
  const winsys::FileIdentity tools = {0x1234ABCD, 0x1, 0x42};
  EXPECT_EQ(report::resultsMutexName(tools, "zarvik.ini"),
            "Local\\Zarvik.1234abcd0000000100000042.d60049f1d17ed0c0");
  struct Row {
    const char* what;
    winsys::FileIdentity folder;
    const char* fileName;
  };
  // Each differs from the name above in one part only.
  const Row others[] = {
      {"another volume", {0x1234ABCE, 0x1, 0x42}, "zarvik.ini"},
      {"another high index", {0x1234ABCD, 0x2, 0x42}, "zarvik.ini"},
      {"another low index", {0x1234ABCD, 0x1, 0x43}, "zarvik.ini"},
      {"another file", {0x1234ABCD, 0x1, 0x42}, "zarvik2.ini"},
      {"halves swapped", {0x1234ABCD, 0x42, 0x1}, "zarvik.ini"},
  };
  for (const Row& row : others) {
    SCOPED_TRACE(row.what);
    const std::string name = report::resultsMutexName(row.folder, row.fileName);
    EXPECT_NE(name, report::resultsMutexName(tools, "zarvik.ini"));
    EXPECT_EQ(name.size(), 54u) << name;
    EXPECT_EQ(name.find('\\', 6), std::string::npos) << name;
  }
}

// What the lock's name comes from, for runs of one file under spellings of
// its path the platform gives, and when the folder cannot be asked.
struct LockNameRow {
  const char* what;
  const char* moduleFileName;
  std::vector<std::pair<std::string, winsys::FileIdentity>> folders;
  const char* failing;  // a call made to fail, or null
  std::string mutexName;
};

TEST_F(Report, LockIsNamedAfterTheFolderHoldingTheFile) {
  const winsys::FileIdentity tools = {0x1234ABCD, 0x1, 0x42};
  const std::string byIdentity = report::resultsMutexName(tools, "zarvik.ini");
  const LockNameRow rows[] = {
      {"the folder's own path",
       "C:\\Tools\\Zarvik.exe",
       {{"c:\\tools\\", tools}},
       nullptr,
       byIdentity},
      {"the same folder through a link",
       "C:\\Link\\ZARVIK.EXE",
       {{"c:\\tools\\", tools}, {"c:\\link\\", tools}},
       nullptr,
       byIdentity},
      {"the same folder by a short name",
       "C:\\TOOLS~1\\Zarvik.exe",
       {{"c:\\tools~1\\", tools}},
       nullptr,
       byIdentity},
      {"a drive's root: the root is opened, not the drive's current folder",
       "D:\\Zarvik.exe",
       {{"d:\\", tools}},
       nullptr,
       byIdentity},
      {"the folder cannot be opened: the path's hash",
       "C:\\Tools\\Zarvik.exe",
       {},
       nullptr,
       report::resultsMutexName(iniPath)},
      {"the folder cannot be asked: the path's hash",
       "C:\\Tools\\Zarvik.exe",
       {{"c:\\tools\\", tools}},
       "GetFileInformationByHandle",
       report::resultsMutexName(iniPath)},
  };
  for (const LockNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    sim::reset();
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
std::string handleText(std::uint32_t handle) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(handle));
  return text;
}

std::string onHandle(const char* call, std::uint32_t handle, std::size_t size = 0) {
  return std::string(call) + "(" + handleText(handle) + (size ? ", " + std::to_string(size) : "") +
         ")";
}

const std::string lookForJournal = "GetFileAttributesA(\"c:\\tools\\zarvik.ini-journal\")";
const std::string openToRead =
    "CreateFileA(\"c:\\tools\\zarvik.ini\", 0x80000000, 7, null, 3, 0x80, null)";
const std::string deleteJournal = "DeleteFileA(\"c:\\tools\\zarvik.ini-journal\")";
// Without a journal, whether there is a file at all.
const std::string askForFile = "GetFileAttributesA(\"c:\\tools\\zarvik.ini\")";

// The journal made from the file (`file`, `size` bytes) as `journal`, flushed.
calls::Calls makeJournal(std::uint32_t file, std::uint32_t journal, std::size_t size) {
  calls::Calls made = {
      openToRead, onHandle("GetFileInformationByHandle", file), onHandle("GetFileSizeEx", file),
      "CreateFileA(\"c:\\tools\\zarvik.ini-journal\", 0x40000000, 4, null, 1, 0x80, null)",
      onHandle("WriteFile", journal, 28)};
  if (size > 0)
    made.insert(made.end(),
                {onHandle("ReadFile", file, size), onHandle("WriteFile", journal, size)});
  return calls::join({made,
                      {onHandle("WriteFile", journal, 16), onHandle("FlushFileBuffers", journal),
                       onHandle("CloseHandle", file)}});
}

// The file flushed as `file`, then the journal removed while still open.
calls::Calls commitJournal(std::uint32_t file, std::uint32_t journal) {
  return {"CreateFileA(\"c:\\tools\\zarvik.ini\", 0x40000000, 7, null, 3, 0x80, null)",
          onHandle("FlushFileBuffers", file), onHandle("CloseHandle", file), deleteJournal,
          onHandle("CloseHandle", journal)};
}

struct LockCase {
  const char* what;
  std::uint32_t waitResult;  // what WaitForSingleObject answers
  const char* failing;       // a call made to fail, or null
  bool owned;                // whether the run may write
};

TEST_F(Report, RunWritesOnlyWhileItOwnsTheLock) {
  const std::string folder = "CreateFileA(\"c:\\tools\\\", 0x80, 7, null, 3, 0x2000000, null)";
  const std::string create =
      "CreateMutexA(null, FALSE, \"Local\\Zarvik.1234abcd0000000100000042.d60049f1d17ed0c0\")";
  const LockCase cases[] = {
      {"owned", winsys::waitObject0, nullptr, true},
      {"abandoned by its last owner: owned all the same", winsys::waitAbandoned, nullptr, true},
      {"another run keeps it for the whole wait", winsys::waitTimeout, nullptr, false},
      {"the wait fails", winsys::waitObject0, "WaitForSingleObject", false},
      {"the mutex cannot be made (its name is another object's)", winsys::waitObject0,
       "CreateMutexA", false},
  };
  const std::string before = "[LastResults]\r\nExtra=kept\r\n";
  const calls::Calls journaledWrites = calls::join({{lookForJournal},
                                                    makeJournal(0x48, 0x4C, before.size()),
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
                                       "GetFileInformationByHandle(0x40)",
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

// What lies at the journal's name when a run begins.
enum class Leftover {
  nothing,
  complete,   // a journal of the file as it was before a killed run's writes
  cut,        // the same, cut short in its bytes (killed while making it)
  empty,      // killed right after it was made
  badHash,    // its bytes disagree with its hash (a power loss before its flush)
  otherFile,  // a complete journal of another file
  notOurs,    // a user's own file of that name
};

// The results file before a killed run, and as that run's killed write left it.
const std::string fileBefore = "[Other]\r\nKey=kept\r\n[LastResults]\r\nName=before\r\n";
const std::string fileCut = "[Other]\r\nKey=ke";
const std::string userFile = "[Mine]\r\nkeep=me\r\n";

std::string leftoverBytes(Leftover leftover, std::uint32_t fileIndex) {
  const journal::Identity file = {0x1234ABCD, 0x2, fileIndex};
  const std::string whole = journal::complete(file, fileBefore);
  switch (leftover) {
    case Leftover::nothing: return "";
    case Leftover::complete: return whole;
    case Leftover::cut: return whole.substr(0, whole.size() - 10);
    case Leftover::empty: return "";
    case Leftover::badHash: {
      std::string changed = whole;
      changed[30] = 'X';
      return changed;
    }
    case Leftover::otherFile:
      return journal::complete({0x1234ABCD, 0x2, fileIndex + 1}, fileBefore);
    case Leftover::notOurs: return userFile;
  }
  return "";
}

// How a run settles what it finds at the journal's name, makes its own
// journal and removes it, and every way that can fail. The file never ends
// up worse than the five direct writes would leave it.
struct JournalCase {
  const char* what;
  std::optional<std::string> file;           // zarvik.ini before the run; none: no file
  Leftover leftover = Leftover::nothing;     // at the journal's name before the run
  void (*arrange)(sim::State& s) = nullptr;  // what else stands in the way
  bool written = true;                       // whether the run's five values reach the file
  std::string fileAfter = fileBefore;        // the file after, under the run's values if written
  // When written: a complete journal of the file lay there during the
  // writes (else the leftover, when it stays, or nothing).
  bool journaled = true;
  bool leftoverStays = false;  // the leftover is there as it was after the run
  std::optional<std::string> journalAfter = std::nullopt;  // else what lies there after the run
  calls::Calls calls = {};  // when given: from the first look for the journal to the release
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
  const std::size_t journalSize = leftoverBytes(Leftover::complete, 0).size();
  const std::size_t inJournal = fileBefore.size();
  const calls::Calls settleComplete = {
      "CreateFileA(\"c:\\tools\\zarvik.ini-journal\", 0x80000000, 1, null, 3, 0x80, null)",
      onHandle("GetFileSizeEx", 0x48),
      onHandle("ReadFile", 0x48, 16),
      onHandle("ReadFile", 0x48, 12),
      onHandle("ReadFile", 0x48, inJournal),
      onHandle("ReadFile", 0x48, 16),
      "CreateFileA(\"c:\\tools\\zarvik.ini\", 0xC0000000, 7, null, 3, 0x80, null)",
      onHandle("GetFileInformationByHandle", 0x4C),
      onHandle("SetFilePointerEx", 0x48, 28),
      onHandle("ReadFile", 0x48, inJournal),
      onHandle("WriteFile", 0x4C, inJournal),
      onHandle("SetEndOfFile", 0x4C),
      onHandle("FlushFileBuffers", 0x4C),
      onHandle("CloseHandle", 0x4C),
      onHandle("CloseHandle", 0x48),
      deleteJournal};
  ASSERT_GT(journalSize, inJournal);
  const JournalCase cases[] = {
      {.what = "no file yet: nothing to journal",
       .file = std::nullopt,
       .fileAfter = "",
       .journaled = false,
       .calls = join({{lookForJournal, openToRead, askForFile}, sectionWriteTo(iniPath)})},
      {.what = "a file: journaled and flushed before the writes, flushed and removed after",
       .file = fileBefore,
       .calls = join({{lookForJournal},
                      makeJournal(0x48, 0x4C, fileBefore.size()),
                      writesTo(iniPath),
                      commitJournal(0x50, 0x4C)})},
      {.what = "a complete journal of the file: put back in place before the run's writes",
       .file = fileCut,
       .leftover = Leftover::complete,
       .calls = join({{lookForJournal},
                      settleComplete,
                      makeJournal(0x50, 0x54, fileBefore.size()),
                      writesTo(iniPath),
                      commitJournal(0x58, 0x54)})},
      {.what = "a journal cut short: the file was never touched, the journal is removed",
       .file = fileBefore,
       .leftover = Leftover::cut},
      {.what = "an empty journal: removed", .file = fileBefore, .leftover = Leftover::empty},
      {.what = "a journal whose bytes disagree with its hash: removed",
       .file = fileBefore,
       .leftover = Leftover::badHash},
      {.what = "a journal of another file: left, and the writes go without a journal",
       .file = fileBefore,
       .leftover = Leftover::otherFile,
       .journaled = false,
       .leftoverStays = true},
      {.what = "a user's file of the journal's name: left, the writes go without a journal",
       .file = fileBefore,
       .leftover = Leftover::notOurs,
       .journaled = false,
       .leftoverStays = true},
      {.what = "a folder of the journal's name: left, the writes go without a journal",
       .file = fileBefore,
       .arrange =
           [](sim::State& s) {
             s.folders.push_back({journalPath, {0x1234ABCD, 0x3, 7}});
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
      {.what = "the journal of a file that is gone: left, the writes make a new file",
       .file = std::nullopt,
       .leftover = Leftover::complete,
       .fileAfter = "",
       .journaled = false,
       .leftoverStays = true},
      {.what = "a complete journal the file cannot take back (read-only): both stay as they are",
       .file = fileCut,
       .leftover = Leftover::complete,
       .arrange = [](sim::State& s) { s.readOnlyFiles.insert(iniPath); },
       .written = false,
       .fileAfter = fileCut,
       .leftoverStays = true},
      {.what = "a journal put back that cannot be removed: the run writes nothing",
       .file = fileCut,
       .leftover = Leftover::complete,
       .arrange = [](sim::State& s) { s.heldFiles.insert(journalPath); },
       .written = false,
       .leftoverStays = true},
      {.what = "a journal cut short that cannot be removed: the writes go without a journal",
       .file = fileBefore,
       .leftover = Leftover::cut,
       .arrange = [](sim::State& s) { s.heldFiles.insert(journalPath); },
       .journaled = false,
       .leftoverStays = true},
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
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wantedFile = c.written ? withFiveValues(c.fileAfter) : c.fileAfter;
    sim::reset();
    if (c.file) sim::putFile(iniPath, *c.file);
    const std::uint32_t fileIndex = c.file ? sim::findProfile(iniPath)->fileIndex : 0x999;
    const std::string leftover = leftoverBytes(c.leftover, fileIndex);
    if (c.leftover != Leftover::nothing) sim::putFile(journalPath, leftover);
    if (c.arrange != nullptr) c.arrange(sim::state());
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
          c.leftoverStays ? std::optional<std::string>(leftover) : std::nullopt;
      EXPECT_EQ(duringWrites, c.journaled ? leftoverBytes(Leftover::complete, fileIndex) : left);
    }
    if (c.leftoverStays) {
      EXPECT_EQ(sim::fileBytes(journalPath), leftover);
    } else {
      EXPECT_EQ(sim::fileBytes(journalPath), c.journalAfter);
    }
    if (!c.calls.empty()) {
      const std::vector<std::string>& calls = sim::state().calls;
      auto first = std::find(calls.begin(), calls.end(), lookForJournal);
      auto release = std::find(calls.begin(), calls.end(), "ReleaseMutex(0x44)");
      expectCalls(calls::Calls(first, release), c.calls);
    }
    EXPECT_TRUE(sim::state().openFiles.empty());
    EXPECT_TRUE(sim::state().ownedMutexes.empty());
  }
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
                                   ? report::resultsMutexName({0x1234ABCD, 0x1, 0x42}, "zarvik.ini")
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
