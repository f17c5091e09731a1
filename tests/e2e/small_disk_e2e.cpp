// The results file on a full disk: a tmpfs of its own that
// tests/e2e/wine/small-disk mounts around a Wine session of its own (ctest's
// e2e.small_disk), found through ZARVIK_SMALL_DISK. In the shared session
// the case skips itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"
#include "journal.h"

namespace {

// The disk's folder as Wine spells it (drive Z: is the Unix root), or the
// empty text outside the small-disk session.
std::string smallDisk() {
  const char* unixPath = std::getenv("ZARVIK_SMALL_DISK");
  if (unixPath == nullptr || *unixPath != '/') return "";
  std::string path = std::string("Z:") + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Fills the disk that holds `folder` with a file `filler` until `free` bytes
// are left (as far as the disk counts them).
bool fillUpTo(const std::string& folder, const std::string& filler, std::uint64_t free) {
  DeleteFileA(filler.c_str());
  ULARGE_INTEGER available = {};
  if (!GetDiskFreeSpaceExA((folder + "\\").c_str(), &available, nullptr, nullptr)) return false;
  if (available.QuadPart <= free) return true;
  return harness::writeFile(filler,
                            std::string(static_cast<std::size_t>(available.QuadPart - free), 'f'));
}

// The rules of a full disk that the simulation keeps (tests/sim's
// freeBytes): GetDiskFreeSpaceA counts what is left; WriteFile writes what
// fits and fails; the profile functions' rewrite leaves the file cut, and
// Wine answers TRUE for it (fullDiskProfileAnswer), as its profile code
// ignores what its writes return.
TEST(SmallDisk, FullDiskRulesTheSimulationKeepsAreThePlatforms) {
  const std::string folder = smallDisk();
  if (folder.empty()) GTEST_SKIP() << "runs in e2e.small_disk, on a disk of its own (as root)";
  const std::string filler = folder + "\\filler";
  const std::string ini = folder + "\\rules.ini";
  // One page, whose first value the write makes longer.
  const std::string head = "[LastResults]\r\nName=old\r\n[Other]\r\n";
  const std::string before = head + "k=" + std::string(4096 - head.size() - 4, 'k') + "\r\n";
  ASSERT_EQ(before.size(), 4096u);
  ASSERT_TRUE(harness::writeFile(ini, before));
  ASSERT_TRUE(fillUpTo(folder, filler, 0));
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 1;
  DWORD clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA((folder + "\\").c_str(), &sectorsPerCluster, &bytesPerSector,
                                &freeClusters, &clusters));
  EXPECT_EQ(freeClusters, 0u);
  EXPECT_GT(sectorsPerCluster * bytesPerSector, 0u);

  HANDLE file = CreateFileA(ini.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  const std::string more(8192, 'm');
  EXPECT_FALSE(WriteFile(file, more.data(), static_cast<DWORD>(more.size()), &written, nullptr));
  CloseHandle(file);

  // The string write and the section write alike: both rewrite the file.
  struct Rewrite {
    const char* way;
    BOOL (*write)(const std::string& path);
  };
  const Rewrite rewrites[] = {
      {.way = "WritePrivateProfileStringA",
       .write =
           [](const std::string& path) {
             return WritePrivateProfileStringA("LastResults", "Name", "grows", path.c_str());
           }},
      {.way = "WritePrivateProfileSectionA",
       .write =
           [](const std::string& path) {
             return WritePrivateProfileSectionA("LastResults", "Name=grows\0", path.c_str());
           }},
  };
  for (const Rewrite& rewrite : rewrites) {
    SCOPED_TRACE(rewrite.way);
    ASSERT_TRUE(harness::writeFile(ini, before));
    const BOOL answered = rewrite.write(ini);
    const std::string after = harness::readFile(ini);
    EXPECT_EQ(after.size(), before.size()) << "the rewrite was not cut at the page";
    EXPECT_TRUE(after != before &&
                after.compare(0, head.size() - 9, "[LastResults]\r\nName=grows") == 0)
        << "no rewrite";
    if (harness::runningOnWine()) {
      EXPECT_TRUE(answered) << "Wine answered FALSE for the rewrite the full disk cut";
    }
  }
  DeleteFileA(filler.c_str());
  DeleteFileA(ini.c_str());
}

// A disk with room from none to 128 KiB, in steps of a page, for a file of
// 64 KiB that the run's values make grow by one page: each run ends with
// the file as it was or with the values, never cut, and leaves no journal.
TEST(SmallDisk, FullDiskLeavesTheFileAsItWasOrWithItsValues) {
  const std::string folder = smallDisk();
  if (folder.empty()) GTEST_SKIP() << "runs in e2e.small_disk, on a disk of its own (as root)";
  const std::string exe = folder + "\\ZARVIK.exe";
  ASSERT_TRUE(CopyFileA(harness::zarvikExe().c_str(), exe.c_str(), FALSE)) << exe;
  const std::string ini = harness::resultsFileOf(exe);
  const std::string journalPath = ini + journal::suffix;
  const std::string filler = folder + "\\filler";
  const std::string line = harness::quotedCommandLine(exe, "\"Zarvik no such window\" /q");
  for (const char* tail : {"", "[LastResults]\r\nMine=1\r\n"}) {
    SCOPED_TRACE(*tail == '\0' ? "the one section write" : "the five writes");
    // 50 bytes short of 16 pages: the values make it 17. Without a section of
    // the program's the run makes the one section write; with one that holds a
    // user's key, the five writes.
    std::string before = "[Other]\r\n";
    while (before.size() < 65536 - 50 - 200) before += "Key=" + std::string(60, 'v') + "\r\n";
    before +=
        "Last=" + std::string(65536 - 50 - before.size() - 7 - std::strlen(tail), 'v') + "\r\n";
    before += tail;

    ASSERT_TRUE(harness::writeFile(ini, before));
    ASSERT_FALSE(harness::run(exe, line).timedOut);
    const std::string whole = harness::readFile(ini);
    ASSERT_NE(whole, before);
    ASSERT_EQ(before.size(), 65536u - 50);
    ASSERT_GT(whole.size(), 65536u);

    int asBefore = 0;
    int withValues = 0;
    for (std::uint64_t free = 0; free <= 128 * 1024; free += 4096) {
      SCOPED_TRACE(std::to_string(free) + " bytes free");
      DeleteFileA(filler.c_str());
      ASSERT_TRUE(harness::writeFile(ini, before));
      ASSERT_TRUE(fillUpTo(folder, filler, free));
      const harness::RunResult result = harness::run(exe, line);
      ASSERT_FALSE(result.timedOut);
      EXPECT_EQ(result.exitCode, 0u);
      bool found = false;
      const std::string after = harness::readFile(ini, &found);
      asBefore += after == before ? 1 : 0;
      withValues += after == whole ? 1 : 0;
      EXPECT_TRUE(found && (after == before || after == whole))
          << after.size() << " bytes, neither the old file nor the new";
      EXPECT_FALSE(harness::fileExists(journalPath));
    }
    DeleteFileA(filler.c_str());
    std::printf("%d runs left the file as it was, %d wrote the values\n", asBefore, withValues);
    EXPECT_GT(asBefore, 0);
    EXPECT_GT(withValues, 0);
  }
}

}  // namespace
