// section_rows: what one WritePrivateProfileSectionA does to a file, as rows
// that the simulated window system (tests/unit/sim_test.cpp) and the
// platform (tests/winsys/win32_test.cpp, under both Wines) must both give
// byte for byte. The starting files are in the platform's own layout, which
// the simulation keeps.
#pragma once

namespace sectionrows {

// The section written and its list: two keys, each ended by a zero byte,
// the list by one more (the array's own).
inline constexpr char section[] = "LastResults";
inline constexpr char keys[] = "Class=c\0Name=n\0";

struct Row {
  const char* what;
  const char* before;  // the file before; null: no file
  const char* after;   // the file after the call
};

inline constexpr Row rows[] = {
    {"no file: made, with the section", nullptr, "[LastResults]\r\nClass=c\r\nName=n\r\n"},
    {"no such section: added at the end", "[Other]\r\nk=v\r\n",
     "[Other]\r\nk=v\r\n[LastResults]\r\nClass=c\r\nName=n\r\n"},
    {"the section's every line replaced, in the list's order, in its place",
     "[A]\r\nx=1\r\n[LastResults]\r\nUser=1\r\nName=old\r\nClass=old\r\n[B]\r\ny=2\r\n",
     "[A]\r\nx=1\r\n[LastResults]\r\nClass=c\r\nName=n\r\n[B]\r\ny=2\r\n"},
    {"the section twice: the first takes the keys, the second is emptied",
     "[LastResults]\r\nHandle=1\r\n[B]\r\ny=2\r\n[lastresults]\r\nName=z\r\n",
     "[LastResults]\r\nClass=c\r\nName=n\r\n[B]\r\ny=2\r\n[lastresults]\r\n"},
};

}  // namespace sectionrows
