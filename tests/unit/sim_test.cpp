// The simulated window system's own promises that every unit test leans on:
// reset() gives each case a fresh machine.
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "section_rows.h"

namespace {

bool sameRect(const winsys::Rect& a, const winsys::Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Every field of the machine moved off its default, by the calls a case
// makes and by a case's own set-up, then reset: each is as a new machine has
// it, and the handles and file indexes given out start again where a new
// machine starts them.
TEST(Sim, ResetPutsBackAFreshMachine) {
  const sim::State fresh;
  sim::reset();
  sim::State& s = sim::state();
  s.windows = {sim::window(0x1001, "Calculator")};
  s.windowHint = 3;
  s.desktop = 0x20020;
  s.desktopRect = {1, 2, 3, 4};
  s.foreground = 0x1001;
  s.commandLine = "zarvik.exe x";
  s.moduleFileName = "D:\\Other.exe";
  s.unwritableFiles.insert("a");
  s.readOnlyFiles.insert("b");
  s.heldFiles.insert("c");
  s.lockedFiles.insert("d");
  s.namesThatStay.insert("e");
  s.freeBytes = 5;
  s.fullDiskProfileAnswer = false;
  s.freedFileIndexes.push_back(0x77);
  s.clock = 1;
  s.folders.clear();
  s.hungThreads.insert(7);
  s.answerDelays[7] = 9;
  s.now = 11;
  s.callMilliseconds["Sleep"] = 3;
  s.callWithoutEffect = true;
  s.landing = true;
  s.lateCalls.emplace_back([] {});
  s.waitResult = winsys::waitTimeout;
  s.messageBoxResult = 2;
  s.ansiCodePage = 932;
  s.setForegroundMoves = false;
  s.setForegroundResult = false;
  s.switchToThisWindowExported = false;
  s.afterCall = [](const std::string&) {};
  sim::reset();
  // Made through the platform calls: a file open, a mutex owned, a box, a log.
  sim::putFile("c:\\tools\\zarvik.ini", "[A]\r\nk=v\r\n");
  const winsys::KernelObject file =
      winsys::createFile("c:\\tools\\zarvik.ini", winsys::genericRead, 0, winsys::openExisting,
                         winsys::fileAttributeNormal);
  const winsys::KernelObject mutex = winsys::createMutex("Local\\Zarvik.x");
  ASSERT_NE(file, winsys::noObject);
  ASSERT_EQ(winsys::waitForSingleObject(mutex, 0), winsys::waitObject0);
  winsys::messageBox("text", "caption", 0);
  s.failing.insert("Sleep");
  sim::reset();

  EXPECT_TRUE(s.windows.empty());
  EXPECT_EQ(s.windowHint, fresh.windowHint);
  EXPECT_EQ(s.desktop, fresh.desktop);
  EXPECT_TRUE(sameRect(s.desktopRect, fresh.desktopRect));
  EXPECT_EQ(s.foreground, fresh.foreground);
  EXPECT_EQ(s.commandLine, fresh.commandLine);
  EXPECT_EQ(s.moduleFileName, fresh.moduleFileName);
  EXPECT_TRUE(s.profiles.empty());
  EXPECT_EQ(s.nextFileIndex, fresh.nextFileIndex);
  EXPECT_TRUE(s.unwritableFiles.empty());
  EXPECT_TRUE(s.readOnlyFiles.empty());
  EXPECT_TRUE(s.heldFiles.empty());
  EXPECT_TRUE(s.lockedFiles.empty());
  EXPECT_TRUE(s.namesThatStay.empty());
  EXPECT_FALSE(s.freeBytes);
  EXPECT_EQ(s.fullDiskProfileAnswer, fresh.fullDiskProfileAnswer);
  EXPECT_TRUE(s.freedFileIndexes.empty());
  EXPECT_EQ(s.clock, fresh.clock);
  ASSERT_EQ(s.folders.size(), fresh.folders.size());
  EXPECT_EQ(s.folders[0].first, fresh.folders[0].first);
  EXPECT_TRUE(s.openFiles.empty());
  EXPECT_TRUE(s.filePointers.empty());
  EXPECT_TRUE(s.hungThreads.empty());
  EXPECT_TRUE(s.answerDelays.empty());
  EXPECT_EQ(s.now, 0u);
  EXPECT_TRUE(s.callMilliseconds.empty());
  EXPECT_FALSE(s.callWithoutEffect);
  EXPECT_FALSE(s.landing);
  EXPECT_TRUE(s.lateCalls.empty());
  EXPECT_TRUE(s.openMutexes.empty());
  EXPECT_TRUE(s.ownedMutexes.empty());
  EXPECT_EQ(s.nextKernelObject, fresh.nextKernelObject);
  EXPECT_EQ(s.waitResult, fresh.waitResult);
  EXPECT_TRUE(s.boxes.empty());
  EXPECT_EQ(s.messageBoxResult, fresh.messageBoxResult);
  EXPECT_EQ(s.ansiCodePage, fresh.ansiCodePage);
  EXPECT_EQ(s.setForegroundMoves, fresh.setForegroundMoves);
  EXPECT_EQ(s.setForegroundResult, fresh.setForegroundResult);
  EXPECT_EQ(s.switchToThisWindowExported, fresh.switchToThisWindowExported);
  EXPECT_TRUE(s.calls.empty());
  EXPECT_TRUE(s.failing.empty());
  EXPECT_FALSE(s.afterCall);
  // What the machine gives out next is what a new one gives first.
  EXPECT_EQ(winsys::createMutex("Local\\Zarvik.y"), winsys::KernelObject(fresh.nextKernelObject));
  sim::putFile("c:\\tools\\zarvik.ini", "");
  EXPECT_EQ(sim::findProfile("c:\\tools\\zarvik.ini")->fileIndex, fresh.nextFileIndex);
  sim::reset();
}

// The section write's rules, which tests/winsys checks on the platform with
// the same rows.
TEST(Sim, WritePrivateProfileSectionReplacesTheSectionAsThePlatformDoes) {
  for (const sectionrows::Row& row : sectionrows::rows) {
    SCOPED_TRACE(row.what);
    sim::reset();
    const char path[] = "c:\\tools\\a.ini";
    if (row.before != nullptr) sim::putFile(path, row.before);
    EXPECT_TRUE(winsys::writePrivateProfileSection(sectionrows::section, sectionrows::keys, path));
    EXPECT_EQ(sim::fileBytes(path), std::optional<std::string>(row.after));
  }
  sim::reset();
}

// A full disk's rule for the profile functions, the same for the string
// write and the section write (SmallDisk.FullDiskRulesTheSimulationKeepsAreThePlatforms
// checks it under Wine): the rewrite keeps what fits, the file is cut at
// the disk's room, and the call answers fullDiskProfileAnswer.
TEST(Sim, ProfileRewriteOnAFullDiskIsCutAndAnswersAsSet) {
  struct Rewrite {
    const char* way;
    bool (*write)(const char* path);
  };
  const Rewrite rewrites[] = {
      {.way = "string write",
       .write =
           [](const char* path) {
             return winsys::writePrivateProfileString("LastResults", "Name", "grows", path);
           }},
      {.way = "section write",
       .write =
           [](const char* path) {
             return winsys::writePrivateProfileSection("LastResults", "Name=grows\0", path);
           }},
  };
  const std::string before = "[LastResults]\r\nName=old\r\n[Other]\r\nk=v\r\n";
  for (const Rewrite& rewrite : rewrites) {
    for (const bool answer : {true, false}) {
      SCOPED_TRACE(std::string(rewrite.way) + (answer ? ", answering TRUE" : ", answering FALSE"));
      sim::reset();
      const char path[] = "c:\\tools\\a.ini";
      sim::putFile(path, before);
      sim::state().freeBytes = 0;
      sim::state().fullDiskProfileAnswer = answer;
      EXPECT_EQ(rewrite.write(path), answer);
      EXPECT_EQ(sim::fileBytes(path),
                std::optional<std::string>("[LastResults]\r\nName=grows\r\n[Other]\r\nk=v"));
    }
  }
  sim::reset();
}

}  // namespace
