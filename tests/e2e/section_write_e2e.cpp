// The results file after a run of the real ZARVIK.exe, from every starting
// shape that matters, against the oracle: the bytes the platform's own
// WritePrivateProfileStringA gives for the five values, called here on a
// copy of the same starting file. A run writes the five values either with
// one WritePrivateProfileSectionA or with those five calls
// (report/section_write.h decides from the bytes it read); each row names
// the way its shape takes, and for the rows that take the section write
// the platform's own WritePrivateProfileSectionA on a third copy must give
// the oracle's bytes too.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "harness.h"
#include "report/section_write.h"

namespace {

using harness::Handle;

const char fixtureTitle[] = "Zarvik section write";
const char blankTitle[] = "Zarvik section blank ";
const char accentTitle[] = "Zarvik section \xE9t\xE9";

// Which way a run writes the five values.
enum class Way { section, fiveWrites };

// What a row's run searches for: the fixture window's title (the exact
// lookup finds it by it, and by the class given), and so the values it
// writes: Class as given, Name, an empty Caption, the handle, Precise.
struct Search {
  const char* title = fixtureTitle;
  const char* className = "ZarvikFixture";
};

struct ShapeRow {
  const char* what;
  std::optional<std::string> before;  // zarvik.ini before the run; none: no file. {H}: the handle
  Way way;
  Search search = {};
};

// The program's own section, with the values a run of the default search
// writes ({H}) or with another handle.
const std::string sameOwn =
    "[LastResults]\r\nClass=ZarvikFixture\r\nName=Zarvik section write\r\nCaption=\r\n"
    "Handle={H}\r\nbMatch=Precise\r\n";
const std::string otherOwn =
    "[LastResults]\r\nClass=ZarvikFixture\r\nName=Zarvik section write\r\nCaption=\r\n"
    "Handle=1\r\nbMatch=Precise\r\n";
const std::string others = "[Other]\r\nKey=kept\r\n; a comment\r\n\r\n[More]\r\n  x = 1 \r\n";

// About a mebibyte of another program's sections, then `tail`.
std::string mebibyte(const std::string& tail) {
  std::string bytes = "[Other]\r\n";
  for (int line = 0; bytes.size() < 1048576 - tail.size() - 120; ++line) {
    bytes += "Key" + std::to_string(line) + "=" + std::string(100, 'v') + "\r\n";
  }
  return bytes + tail;
}

// Lays down `before` as `path` (removes it for none).
bool layDown(const std::string& path, const std::optional<std::string>& before) {
  if (!before) return DeleteFileA(path.c_str()) != FALSE || !harness::fileExists(path);
  return harness::writeFile(path, *before);
}

// The bytes at `path` once `before` lay there and `write` wrote to it.
template <typename Write>
std::optional<std::string> afterWriting(const std::string& path,
                                        const std::optional<std::string>& before, Write write) {
  if (!layDown(path, before)) return std::nullopt;
  write(path);
  bool found = false;
  std::string bytes = harness::readFile(path, &found);
  return found ? std::optional<std::string>(bytes) : std::nullopt;
}

// The text printed for a file's bytes in a failure: the whole of a short
// one, the length and the last bytes of a long one.
std::string shown(const std::optional<std::string>& bytes) {
  if (!bytes) return "no file";
  if (bytes->size() <= 400) return ::testing::PrintToString(*bytes);
  return std::to_string(bytes->size()) + " bytes ending " +
         ::testing::PrintToString(bytes->substr(bytes->size() - 200));
}

TEST(SectionWrite, RunLeavesTheBytesOfTheFiveWritesFromEveryShape) {
  harness::ScopedWindows fixture(
      {harness::window(fixtureTitle), harness::window(blankTitle), harness::window(accentTitle)});
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  const ShapeRow rows[] = {
      {.what = "no file", .before = std::nullopt, .way = Way::section},
      {.what = "an empty file", .before = "", .way = Way::section},
      {.what = "the program's own section, other values", .before = otherOwn, .way = Way::section},
      {.what = "the program's own section, the same values",
       .before = sameOwn,
       .way = Way::fiveWrites},
      {.what = "other sections only, with comments, blanks and a blank line",
       .before = others,
       .way = Way::section},
      {.what = "other sections before and after the program's own",
       .before = others + otherOwn + "[After]\r\ny=2\r\n",
       .way = Way::section},
      {.what = "other sections before and after, the same values",
       .before = others + sameOwn + "[After]\r\ny=2\r\n",
       .way = Way::fiveWrites},
      {.what = "a user's key in the section",
       .before = "[LastResults]\r\nMine=kept\r\n" + otherOwn.substr(15),
       .way = Way::fiveWrites},
      {.what = "a comment in the section",
       .before = otherOwn + "; mine\r\n[After]\r\ny=2\r\n",
       .way = Way::fiveWrites},
      {.what = "another key order",
       .before = "[LastResults]\r\nName=x\r\nClass=x\r\nCaption=\r\nHandle=1\r\nbMatch=x\r\n",
       .way = Way::fiveWrites},
      {.what = "another key case",
       .before = "[LastResults]\r\nCLASS=x\r\nName=x\r\nCaption=\r\nHandle=1\r\nbMatch=x\r\n",
       .way = Way::fiveWrites},
      {.what = "only some keys",
       .before = "[LastResults]\r\nName=x\r\nHandle=1\r\n",
       .way = Way::fiveWrites},
      {.what = "the section twice",
       .before = otherOwn + others + "[lastresults]\r\nHandle=2\r\n",
       .way = Way::fiveWrites},
      {.what = "LF line ends, the program's own section",
       .before = "[Other]\nKey=kept\n[LastResults]\nClass=x\nName=x\nCaption=\nHandle=1\n"
                 "bMatch=x\n",
       .way = Way::fiveWrites},
      {.what = "LF line ends, other sections only",
       .before = "[Other]\nKey=kept\n\n[More]\nx=1\n",
       .way = Way::section},
      {.what = "no final line end, the program's own section",
       .before = otherOwn.substr(0, otherOwn.size() - 2),
       .way = Way::fiveWrites},
      {.what = "no final line end, other sections only",
       .before = "[Other]\r\nKey=kept",
       .way = Way::section},
      {.what = "a value ending in a blank, no file",
       .before = std::nullopt,
       .way = Way::fiveWrites,
       .search = {.title = blankTitle, .className = ""}},
      {.what = "a value ending in a blank, the program's own section",
       .before = otherOwn,
       .way = Way::fiveWrites,
       .search = {.title = blankTitle, .className = ""}},
      {.what = "bytes above 127 in other sections",
       .before = "[\xC4rger]\r\nK\xE9y=\xFF\xE9\r\n",
       .way = Way::section},
      {.what = "bytes above 127 in the values, over the program's own section",
       .before = otherOwn,
       .way = Way::section,
       .search = {.title = accentTitle}},
      {.what = "a mebibyte of other sections, then the program's own",
       .before = mebibyte(otherOwn),
       .way = Way::section},
      {.what = "a mebibyte of other sections and no section of the program's",
       .before = mebibyte(""),
       .way = Way::section},
      {.what = "a mebibyte with a user's key in the section",
       .before = mebibyte("[LastResults]\r\nMine=kept\r\n"),
       .way = Way::fiveWrites},
  };
  int section = 0;
  for (const ShapeRow& row : rows) {
    SCOPED_TRACE(row.what);
    Handle handle = fixture[0];
    if (row.search.title == blankTitle) handle = fixture[1];
    if (row.search.title == accentTitle) handle = fixture[2];
    const std::string handleText = std::to_string(handle);
    const report::ResultsValues values = {row.search.className, row.search.title, "", handleText,
                                          "Precise"};
    const std::optional<std::string> before =
        row.before ? std::optional<std::string>(harness::withHandle(*row.before, handleText))
                   : std::nullopt;
    EXPECT_EQ(report::sectionWriteGivesTheSameBytes(before ? &*before : nullptr, values),
              row.way == Way::section)
        << "the guard takes the other way";
    if (row.way == Way::section) ++section;

    // The oracle, then the same start for the run.
    const std::string oracleFolder = harness::newCaseFolder("section oracle");
    ASSERT_FALSE(oracleFolder.empty());
    const std::optional<std::string> wanted =
        afterWriting(oracleFolder + "\\five.ini", before, [&values](const std::string& path) {
          for (std::size_t i = 0; i < values.size(); ++i) {
            WritePrivateProfileStringA(report::resultsSection, report::resultsKeys[i],
                                       values[i].c_str(), path.c_str());
          }
        });
    if (row.way == Way::section) {
      const std::string text = report::sectionText(values);
      const std::optional<std::string> sectionWritten =
          afterWriting(oracleFolder + "\\section.ini", before, [&text](const std::string& path) {
            WritePrivateProfileSectionA(report::resultsSection, text.data(), path.c_str());
          });
      EXPECT_EQ(sectionWritten, wanted)
          << "the platform's section write gives " << shown(sectionWritten) << ", the five writes "
          << shown(wanted);
    }

    const std::string exePath = harness::copyZarvik("section");
    ASSERT_FALSE(exePath.empty());
    const std::string ini = harness::resultsFileOf(exePath);
    ASSERT_TRUE(layDown(ini, before));
    std::string parameterText = "\"" + std::string(row.search.title) + "\" /q";
    if (*row.search.className != '\0') parameterText += " /c:" + std::string(row.search.className);
    const harness::RunResult run =
        harness::run(exePath, harness::quotedCommandLine(exePath, parameterText));
    ASSERT_TRUE(run.started) << "error " << run.startError;
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, handle);
    bool found = false;
    const std::string bytes = harness::readFile(ini, &found);
    const std::optional<std::string> got = found ? std::optional<std::string>(bytes) : std::nullopt;
    EXPECT_EQ(got, wanted) << "the run left " << shown(got) << ", the five writes "
                           << shown(wanted);
    EXPECT_FALSE(harness::fileExists(ini + "-journal"));
  }
  std::printf("[ NOTE     ] %d of %zu shapes take the section write\n", section, std::size(rows));
}

}  // namespace
