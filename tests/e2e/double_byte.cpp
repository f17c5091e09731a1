// Runs in a double-byte ANSI code page (932, Japanese): tests/e2e/CMakeLists.txt
// registers these cases with a Japanese locale for Wine (ZARVIK_WINE_LOCALE),
// apart from the other cases, which expect code page 1252. In code page 932
// the second byte of a character may be 0x5C, the byte of "\": U+30BD is
// 0x83 0x5C. A path is then read as characters, and its last backslash is the
// folder's end; cut at the last 0x5C byte, the path of a results file named
// so would name a folder that is not there, and its run would take the lock
// of the path's hash instead of its folder's.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "harness.h"

namespace {

constexpr UINT doubleByteCodePage = 932;
const char* const notDoubleByte =
    "the ANSI code page is not 932 (the cases run in a Japanese locale)";

// The code page rules the simulated window system follows in code page 932
// (tests/sim): its lead bytes, and CharLowerBuffA lowering A to Z and leaving
// a two-byte character whose second byte is a letter or 0x5C as it is.
TEST(DoubleByte, LeadBytesAndLoweringAreThoseTheSimulationFollows) {
  if (GetACP() != doubleByteCodePage) GTEST_SKIP() << notDoubleByte;
  static const struct {
    unsigned char byte;
    bool lead;
  } bytes[] = {
      {0x5C, false}, {0x41, false}, {0x7F, false}, {0x80, false}, {0x81, true},
      {0x83, true},  {0x9F, true},  {0xA0, false}, {0xDF, false}, {0xE0, true},
      {0xFC, true},  {0xFD, false}, {0xFF, false},
  };
  for (const auto& b : bytes) {
    SCOPED_TRACE("byte " + std::to_string(b.byte));
    EXPECT_EQ(IsDBCSLeadByte(b.byte) != FALSE, b.lead);
  }
  std::string text = "AB\x83\x5C\x83\x41Z";
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  EXPECT_EQ(text, "ab\x83\x5C\x83\x41z");
}

// A lock owned by a thread of its own (a mutex is owned by a thread) for
// three seconds, well inside a run's wait of ten, or until the test lets go.
struct Holder {
  std::string name;
  std::string ini;
  HANDLE owned = nullptr;  // set once the thread owns the lock
  HANDLE letGo = nullptr;  // set by the test when the thread may let go
  bool writtenWhileHeld = false;
};

DWORD WINAPI holdLock(LPVOID parameter) {
  auto* holder = static_cast<Holder*>(parameter);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, holder->name.c_str());
  SetEvent(holder->owned);
  WaitForSingleObject(holder->letGo, 3000);
  holder->writtenWhileHeld = harness::fileExists(holder->ini);
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return 0;
}

// ZARVIK.exe copied as U+30BD.exe: its results file is U+30BD.ini in the same
// folder, under the lock named after that folder's identity. While this test
// owns that lock (and only that one), the run waits and writes nothing; once
// it lets go, the run writes.
TEST(DoubleByte, ResultsFileNamedWithA5CSecondByteTakesItsFoldersLock) {
  if (GetACP() != doubleByteCodePage) GTEST_SKIP() << notDoubleByte;
  const std::string copied = harness::copyZarvik("double byte");
  ASSERT_FALSE(copied.empty());
  const std::string exePath = harness::folderOf(copied) + "\\\x83\x5C.exe";
  ASSERT_TRUE(CopyFileA(copied.c_str(), exePath.c_str(), TRUE)) << "error " << GetLastError();
  const std::string ini = harness::resultsFileOf(exePath);
  ASSERT_EQ(ini.substr(ini.size() - 6), "\x83\x5C.ini");
  const std::vector<std::string> names = harness::lockNames(ini);
  ASSERT_EQ(names.size(), 2u) << "the folder of " << ini << " cannot be asked";

  Holder holder{names[0], ini};
  holder.owned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  holder.letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(holder.owned, nullptr);
  ASSERT_NE(holder.letGo, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, holdLock, &holder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(holder.owned, 10000), WAIT_OBJECT_0);

  const harness::RunResult run =
      harness::run(exePath, harness::quotedCommandLine(exePath, "ZkNoSuchWindowAnywhere /q"));
  SetEvent(holder.letGo);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  CloseHandle(holder.owned);
  CloseHandle(holder.letGo);
  ASSERT_TRUE(run.started) << "CreateProcessA error " << run.startError;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_FALSE(holder.writtenWhileHeld) << "written while the folder's lock was held: " << names[0];
  EXPECT_TRUE(harness::fileExists(ini)) << "not written once the lock was free";
}

}  // namespace
