// section_write: when one WritePrivateProfileSectionA may stand in for the
// five WritePrivateProfileStringA calls that record a run's results.
//
// The platform's profile functions read the whole file and write it whole
// again for each call that changes it, so five writes to a large file cost
// five times what one section write costs. The two ways leave different
// bytes in many files, though: the section write drops every other line of
// the section (a user's key, a comment), empties a second section of the
// same name, writes the keys in its own order and spelling, and keeps a
// blank at the end of a value, which the five writes lose when the file is
// read back between them. So the section write is taken only where it is
// known to leave exactly the bytes the five writes leave, as seen under
// Wine 8 and Wine 10 (tests/e2e/section_write_e2e.cpp); anything else, and
// anything this cannot tell, takes the five writes.
#pragma once

#include <array>
#include <string>

namespace report {

// The section of the results file and its keys, in the order the program
// writes them.
constexpr const char resultsSection[] = "LastResults";
constexpr std::array<const char*, 5> resultsKeys = {"Class", "Name", "Caption", "Handle", "bMatch"};

// The values of resultsKeys, in that order.
using ResultsValues = std::array<std::string, 5>;

// Whether one WritePrivateProfileSectionA of resultsSection with
// sectionText(values) leaves the bytes that the five
// WritePrivateProfileStringA calls of resultsKeys with `values` leave, in a
// file that held `*fileBytes` before the run (null: there was no file). True
// only when no value holds a zero byte or ends in a blank (tab, LF, VT, FF,
// CR, ^Z or space) and
// - there is no file; or
// - the file has no byte order mark and no zero byte, and
//   - nowhere holds "lastresults" in any ASCII case, so the platform finds
//     no such section; or
//   - holds it once, as the line "[LastResults]" ended by CR LF at the
//     file's start or behind an LF, followed by exactly the five lines
//     "Key=value" of resultsKeys in that order and spelling, each ended by
//     CR LF, then the file's end or the header of another named section,
//     and at least one of those values surely differs from the one to
//     write (both ASCII): where all five agree, the five writes change
//     nothing and write nothing, while the section write writes the file
//     again in the platform's layout.
// False otherwise.
[[nodiscard]] bool sectionWriteGivesTheSameBytes(const std::string* fileBytes,
                                                 const ResultsValues& values);

// The text WritePrivateProfileSectionA takes for `values`: "Key=value" for
// each of resultsKeys in order, each ended by a zero byte, and one more zero
// byte at the end.
[[nodiscard]] std::string sectionText(const ResultsValues& values);

}  // namespace report
