// The results file and its journal as an unprivileged user sees them:
// tests/e2e/wine/unprivileged runs these cases as nobody (ctest's
// e2e.unprivileged), first to lay each case's files down ("lay"), then,
// once it has made the folders named read-only, to run and check
// ("check"). In the shared session they skip themselves.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "journal.h"

namespace {

const char deskName[] = "Zarvik no such window";
const char otherBytes[] = "[Other]\r\nKey=kept\r\n[LastResults]\r\nName=before\r\n";

std::string phase() {
  const char* value = std::getenv("ZARVIK_UNPRIVILEGED_PHASE");
  return value == nullptr ? "" : value;
}

// The Unix path of the cases' folder, or the empty text outside the
// unprivileged session.
std::string unixCases() {
  const char* value = std::getenv("ZARVIK_UNPRIVILEGED");
  return value == nullptr || *value != '/' || phase().empty() ? "" : value;
}

std::string windowsSpelling(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The folder of the case `name`, made in the lay phase, with a copy of
// ZARVIK.exe; the empty text when it cannot be had.
std::string caseFolder(const std::string& name) {
  const std::string folder = windowsSpelling(unixCases() + "/" + name);
  if (phase() == "lay") {
    CreateDirectoryA(folder.c_str(), nullptr);
    if (!CopyFileA(harness::zarvikExe().c_str(), (folder + "\\ZARVIK.exe").c_str(), FALSE)) {
      return "";
    }
  }
  return folder;
}

// Names the case's folder for the script to make read-only.
bool makeReadOnlyLater(const std::string& name) {
  const std::string list = windowsSpelling(unixCases() + "/../read-only-folders");
  FILE* file = std::fopen(list.c_str(), "ab");
  if (file == nullptr) return false;
  std::fprintf(file, "%s/%s\n", unixCases().c_str(), name.c_str());
  return std::fclose(file) == 0;
}

// The state a run killed during its writes leaves: its journal, and the
// file those writes cut.
bool layKilledRun(const std::string& folder) {
  const std::string ini = folder + "\\zarvik.ini";
  return harness::writeFile(ini, otherBytes) &&
         harness::writeFile(ini + journal::suffix,
                            journal::complete(harness::fileIdentity(ini), otherBytes)) &&
         harness::writeFile(ini, "[Other]\r\nKey=cut short\r\nJunk=jjj\r\n");
}

std::string runIn(const std::string& folder) {
  const std::string exe = folder + "\\ZARVIK.exe";
  const harness::RunResult result =
      harness::run(exe, harness::quotedCommandLine(exe, std::string("\"") + deskName + "\" /q"));
  if (!result.started || result.timedOut) return "the run did not start or end";
  return "";
}

std::string profileString(const std::string& file, const char* section, const char* key) {
  char buffer[256];
  const DWORD length =
      GetPrivateProfileStringA(section, key, "<missing>", buffer, sizeof buffer, file.c_str());
  return std::string(buffer, length);
}

// A killed run's journal in a folder that then became read-only: the next
// run puts the file back and writes; the platform answers that it removed
// the journal, which stays, emptied, and no later run undoes a later edit.
// DeleteFileA's answer there is the simulation's namesThatStay.
TEST(Unprivileged, JournalInAFolderThatBecameReadOnly) {
  if (unixCases().empty()) GTEST_SKIP() << "runs in e2e.unprivileged, as an unprivileged user";
  const std::string folder = caseFolder("read-only folder");
  ASSERT_FALSE(folder.empty());
  const std::string ini = folder + "\\zarvik.ini";
  const std::string journalPath = ini + journal::suffix;
  if (phase() == "lay") {
    ASSERT_TRUE(layKilledRun(folder));
    ASSERT_TRUE(harness::writeFile(folder + "\\probe", "probe"));
    ASSERT_TRUE(makeReadOnlyLater("read-only folder"));
    return;
  }
  // The platform's rule first, on a file of no use to the runs.
  EXPECT_TRUE(DeleteFileA((folder + "\\probe").c_str())) << "Wine refused, as Windows does";
  EXPECT_TRUE(harness::fileExists(folder + "\\probe")) << "the folder is not read-only";

  ASSERT_EQ(runIn(folder), "");
  EXPECT_EQ(profileString(ini, "Other", "Key"), "kept") << "not put back";
  EXPECT_EQ(profileString(ini, "LastResults", "Name"), deskName);
  EXPECT_EQ(harness::readFile(journalPath), "") << "the journal put back stays whole";

  ASSERT_TRUE(WritePrivateProfileStringA("Mine", "keep", "me", ini.c_str()));
  ASSERT_EQ(runIn(folder), "");
  EXPECT_EQ(profileString(ini, "Mine", "keep"), "me") << "the later edit was undone";
  EXPECT_EQ(profileString(ini, "LastResults", "Name"), deskName);
}

// A read-only journal of a killed run: put back, then every run writes
// nothing while it stays (it can neither be emptied nor removed); once the
// user removes it, runs write again.
TEST(Unprivileged, ReadOnlyJournal) {
  if (unixCases().empty()) GTEST_SKIP() << "runs in e2e.unprivileged, as an unprivileged user";
  const std::string folder = caseFolder("read-only journal");
  ASSERT_FALSE(folder.empty());
  const std::string ini = folder + "\\zarvik.ini";
  const std::string journalPath = ini + journal::suffix;
  if (phase() == "lay") {
    ASSERT_TRUE(layKilledRun(folder));
    ASSERT_TRUE(SetFileAttributesA(journalPath.c_str(), FILE_ATTRIBUTE_READONLY));
    return;
  }
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(runIn(folder), "");
    EXPECT_EQ(harness::readFile(ini), otherBytes) << "run " << run;
    EXPECT_TRUE(harness::fileExists(journalPath)) << "run " << run;
  }
  ASSERT_TRUE(SetFileAttributesA(journalPath.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(DeleteFileA(journalPath.c_str()));
  ASSERT_EQ(runIn(folder), "");
  EXPECT_EQ(profileString(ini, "Other", "Key"), "kept");
  EXPECT_EQ(profileString(ini, "LastResults", "Name"), deskName);
}

}  // namespace
