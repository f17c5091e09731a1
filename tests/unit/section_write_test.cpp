// When the results are written with one section write: the guard over the
// file's bytes and the values, and the text the section write takes. What
// each shape gives under the platform is proven under both Wines by
// tests/e2e/section_write_e2e.cpp.
#include "report/section_write.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using report::ResultsValues;

// The values a run writes, and the program's own section holding other ones.
const ResultsValues runValues = {"", "calc", "Calculator", "658220", "Like"};
const std::string ownSection =
    "[LastResults]\r\nClass=\r\nName=calc\r\nCaption=Calculator\r\nHandle=1234\r\nbMatch=Like\r\n";
const std::string sameSection =
    "[LastResults]\r\nClass=\r\nName=calc\r\nCaption=Calculator\r\nHandle=658220\r\n"
    "bMatch=Like\r\n";
const std::string other = "[Other]\r\nKey=kept\r\n";

ResultsValues withValue(std::size_t index, const std::string& value) {
  ResultsValues values = runValues;
  values[index] = value;
  return values;
}

struct GuardRow {
  const char* what;
  std::optional<std::string> file;  // none: no file
  ResultsValues values = runValues;
  bool sectionWrite;  // whether the one section write is taken
};

TEST(SectionWriteGuard, AdmitsOnlyTheShapesThatGiveTheFiveWritesBytes) {
  const GuardRow rows[] = {
      {.what = "no file", .file = std::nullopt, .sectionWrite = true},
      {.what = "an empty file", .file = "", .sectionWrite = true},
      {.what = "only another program's sections",
       .file = other + "[More]\r\nx=1\r\n",
       .sectionWrite = true},
      {.what = "other sections with LF ends, no final line end, comments and blanks",
       .file = "; note\n[Other]\n  Key = kept \n\n[More]\nx=1",
       .sectionWrite = true},
      {.what = "bytes above 127 in another section",
       .file = "[\xC4rger]\r\nK\xE9y=\xFF\r\n",
       .sectionWrite = true},
      {.what = "the program's own section, other values", .file = ownSection, .sectionWrite = true},
      {.what = "the program's own section between others",
       .file = other + ownSection + other,
       .sectionWrite = true},
      {.what = "the program's own section, the same values",
       .file = sameSection,
       .sectionWrite = false},
      {.what = "the same values but for bytes above 127, which the code page may read alike",
       .file = sameSection,
       .values = withValue(2, "Calculator \xE9t\xE9"),
       .sectionWrite = false},
      {.what = "the values differ only in blanks the platform drops",
       .file = "[LastResults]\r\nClass=\r\nName= calc\r\nCaption=Calculator \r\n"
               "Handle=658220\r\nbMatch=Like\r\n",
       .values = withValue(1, "  calc"),
       .sectionWrite = false},
      {.what = "a user's key in the section",
       .file = "[LastResults]\r\nMine=1\r\n" + ownSection.substr(15),
       .sectionWrite = false},
      {.what = "a user's key behind the five",
       .file = ownSection + "Mine=1\r\n",
       .sectionWrite = false},
      {.what = "a comment behind the five",
       .file = ownSection + "; mine\r\n" + other,
       .sectionWrite = false},
      {.what = "a blank line behind the five",
       .file = ownSection + "\r\n" + other,
       .sectionWrite = false},
      {.what = "behind the five, a section without a name",
       .file = ownSection + "[]\r\nx=1\r\n",
       .sectionWrite = false},
      {.what = "behind the five, a header without its bracket",
       .file = ownSection + "[Other\r\n",
       .sectionWrite = false},
      {.what = "keys in another order",
       .file = "[LastResults]\r\nName=calc\r\nClass=\r\nCaption=Calculator\r\nHandle=1\r\n"
               "bMatch=Like\r\n",
       .sectionWrite = false},
      {.what = "a key in another case",
       .file = "[LastResults]\r\nclass=\r\nName=calc\r\nCaption=Calculator\r\nHandle=1\r\n"
               "bMatch=Like\r\n",
       .sectionWrite = false},
      {.what = "blanks around a key's equals sign",
       .file = "[LastResults]\r\nClass =\r\nName=calc\r\nCaption=Calculator\r\nHandle=1\r\n"
               "bMatch=Like\r\n",
       .sectionWrite = false},
      {.what = "only some keys",
       .file = "[LastResults]\r\nClass=\r\nName=calc\r\n",
       .sectionWrite = false},
      {.what = "the section twice",
       .file = ownSection + other + "[LastResults]\r\nHandle=1\r\n",
       .sectionWrite = false},
      {.what = "the section's header in another case",
       .file = "[lastresults]" + ownSection.substr(13),
       .sectionWrite = false},
      {.what = "the header behind blanks",
       .file = other + "  " + ownSection,
       .sectionWrite = false},
      {.what = "the header behind a lone CR",
       .file = "[Other]\r" + ownSection,
       .sectionWrite = false},
      {.what = "the section's name as another section's key",
       .file = "[Other]\r\nLastResults=1\r\n",
       .sectionWrite = false},
      {.what = "LF line ends",
       .file = "[LastResults]\nClass=\nName=calc\nCaption=Calculator\n"
               "Handle=1\nbMatch=Like\n",
       .sectionWrite = false},
      {.what = "no final line end",
       .file = ownSection.substr(0, ownSection.size() - 2),
       .sectionWrite = false},
      {.what = "a byte order mark (UTF-8)", .file = "\xEF\xBB\xBF" + other, .sectionWrite = false},
      {.what = "a byte order mark (UTF-16)",
       .file = std::string("\xFF\xFE[\0O\0]\0", 8),
       .sectionWrite = false},
      {.what = "a zero byte",
       .file = std::string("[Other]\r\nK=\0\r\n", 14),
       .sectionWrite = false},
      {.what = "a value ending in a blank",
       .file = std::nullopt,
       .values = withValue(2, "Calculator "),
       .sectionWrite = false},
      {.what = "a value ending in a tab",
       .file = other,
       .values = withValue(0, "Class\t"),
       .sectionWrite = false},
      {.what = "a value ending in ^Z",
       .file = other,
       .values = withValue(1, "calc\x1A"),
       .sectionWrite = false},
      {.what = "a value beginning with blanks",
       .file = other,
       .values = withValue(1, "  calc"),
       .sectionWrite = true},
      {.what = "a value with a zero byte",
       .file = std::nullopt,
       .values = withValue(1, std::string("ca\0lc", 5)),
       .sectionWrite = false},
  };
  for (const GuardRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(report::sectionWriteGivesTheSameBytes(row.file ? &*row.file : nullptr, row.values),
              row.sectionWrite);
  }
}

TEST(SectionWriteGuard, SectionTextHoldsTheFiveKeysInOrderEachEndedByAZero) {
  EXPECT_EQ(
      report::sectionText(runValues),
      std::string("Class=\0Name=calc\0Caption=Calculator\0Handle=658220\0bMatch=Like\0\0", 63));
}

}  // namespace
