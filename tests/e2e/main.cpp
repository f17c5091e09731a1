// The end-to-end test program's entry: GoogleTest's, with two additions for a
// run beside ZARVIK.exe on a Windows machine. It stops before the first case
// when there is no ZARVIK.exe to test. After each case it removes the case's
// folders under the temporary folder when the case passed, and names them
// when it failed, so that they can be looked at. Under Wine every folder
// stays: they lie in the session's own prefix, which the next session builds
// afresh.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

class ZarvikPresent : public testing::Environment {
 public:
  void SetUp() override {
    const std::string exe = harness::zarvikExe();
    ASSERT_TRUE(!exe.empty() && harness::fileExists(exe))
        << "there is no ZARVIK.exe to test at [" << exe
        << "]: run zarvik_e2e.exe from the folder that holds ZARVIK.exe, or set ZARVIK_EXE to "
           "its full path";
  }
};

class CaseFolders : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& test) override {
    const std::vector<std::string> folders = harness::takeCaseFolders();
    if (harness::runningOnWine()) return;
    const bool failed = test.result()->Failed();
    for (const std::string& folder : folders) {
      root_ = harness::folderOf(folder);
      if (failed) {
        std::printf("%s.%s: its case folder is kept: %s\n", test.test_suite_name(), test.name(),
                    folder.c_str());
      } else if (!harness::removeTree(folder)) {
        std::printf("%s.%s: could not remove its case folder %s\n", test.test_suite_name(),
                    test.name(), folder.c_str());
      }
    }
    std::fflush(stdout);
  }

  // The folders' common parent goes too, unless something is left in it.
  void OnTestProgramEnd(const testing::UnitTest&) override {
    if (!root_.empty()) RemoveDirectoryA(root_.c_str());
  }

 private:
  std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest owns both from here on.
  testing::UnitTest::GetInstance()->listeners().Append(new CaseFolders);
  testing::AddGlobalTestEnvironment(new ZarvikPresent);
  return RUN_ALL_TESTS();
}
