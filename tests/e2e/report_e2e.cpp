// The reports of the real ZARVIK.exe: the help box, the results box and the
// results file beside the executable.
//
// The boxes are read while they are open (the full text of the text control,
// the visible buttons with their ids, the icon control) and closed with OK.
// The results file is compared byte for byte after a run on a fresh folder:
// those bytes are what the platform's WritePrivateProfileStringA writes for
// the five calls (Wine's layout here), so the comparison pins the platform's
// writer as much as the program's calls. Where another program has written
// to the file first, the platform rewrites it in its own layout, so those
// cases read the values back with GetPrivateProfileStringA instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "captions.h"
#include "difference.h"
#include "harness.h"
#include "journal.h"

namespace {

using harness::Handle;

// The help text behind the notice line: its CR LF, then lines 2 to 22. The
// one copy of it that the tests hold, written out rather than taken from the
// program, so that a change to the text fails here.
const char helpTail[] =
    "\r\n"
    "\r\n"
    "USAGE:\r\n"
    "Zarvik.exe  [Name] [/c:Class] [/f] [/n] [/q] [/s] [/? | /h]\r\n"
    "\r\n"
    "WHERE:\r\n"
    "Name\tThe window name (the window's title).\r\n"
    "/c:Class\tThe class name (optional).\r\n"
    "/f\tFlashes the window but not changes the active state.\r\n"
    "/m\tMove the windows to the center of screen.\r\n"
    "/n\tDo not write results into ZARVIK.INI file.\r\n"
    "/s\tSwitches window focus and brings it to the foreground.\r\n"
    "/q\tRuns in quiet mode. It does not shows results.\r\n"
    "/? | /h\tDisplay this help.\r\n"
    "\r\n"
    "NOTE:\r\n"
    "Both Name and /c:Class parameters are optionals.\r\n"
    "The /f and /s option are processed only if the window was found.\r\n"
    "If the window was found the handle is returned to the caller.\r\n"
    "\r\n"
    "EXAMPLE:\r\n"
    "Zarvik Calculator /f /s /q";

// The results file of the run under way, and whether it existed while each
// box of the run was open, in the order the boxes came.
std::string& watchedResultsFile() {
  static std::string path;
  return path;
}

std::vector<bool>& resultsFileWhileOpen() {
  static std::vector<bool> seen;
  return seen;
}

// Called by the harness for each box of the run before it presses OK.
void lookForResultsFile(const harness::BoxRecord&) {
  resultsFileWhileOpen().push_back(harness::fileExists(watchedResultsFile()));
}

struct ObservedRun {
  harness::RunResult result;
  std::vector<bool> resultsFileWhileOpen;  // one for each of result.boxes
};

// Runs `exePath` with `parameterText`, reading every box it shows.
ObservedRun runAt(const std::string& exePath, const std::string& parameterText) {
  resultsFileWhileOpen().clear();
  watchedResultsFile() = harness::resultsFileOf(exePath);
  harness::RunOptions options;
  options.onBox = lookForResultsFile;
  ObservedRun run;
  run.result = harness::run(exePath, harness::quotedCommandLine(exePath, parameterText), options);
  run.resultsFileWhileOpen = resultsFileWhileOpen();
  return run;
}

// The names in `folder`, sorted.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::string profileString(const std::string& file, const char* section, const char* key) {
  char buffer[1024];
  DWORD length =
      GetPrivateProfileStringA(section, key, "<missing>", buffer, sizeof buffer, file.c_str());
  return std::string(buffer, length);
}

void expectOneOkBox(const harness::BoxRecord& box, const char* caption) {
  EXPECT_EQ(box.caption, caption);
  EXPECT_EQ(box.buttonIds, std::vector<int>{IDOK});
  EXPECT_TRUE(box.hasIcon);
  EXPECT_EQ(box.owner, 0u);
}

TEST(Report, HelpBoxShowsTheUsageAndTouchesNoFile) {
  static const char* const parameterTexts[] = {"", "Calculator /?", "-h /q"};
  for (const char* parameterText : parameterTexts) {
    SCOPED_TRACE(std::string("parameter text ") + ::testing::PrintToString(parameterText));
    std::string exePath = harness::copyZarvik("help");
    ASSERT_FALSE(exePath.empty());
    ObservedRun run = runAt(exePath, parameterText);
    ASSERT_TRUE(run.result.started) << "error " << run.result.startError;
    ASSERT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitCode, 0u);
    ASSERT_EQ(run.result.boxes.size(), 1u);
    const harness::BoxRecord& box = run.result.boxes[0];
    expectOneOkBox(box, captions::help);
    std::size_t noticeEnd = box.text.find("\r\n");
    ASSERT_NE(noticeEnd, std::string::npos) << ::testing::PrintToString(box.text);
    EXPECT_GT(noticeEnd, 0u) << "the notice line is empty";
    EXPECT_EQ(box.text.substr(noticeEnd), helpTail);
    EXPECT_EQ(folderNames(harness::folderOf(exePath)), std::vector<std::string>{"ZARVIK.exe"});
  }
}

struct ResultsCase {
  const char* what;
  const char* parameterText;
  const char* found;  // the title of the fixture window the run finds; null for none
  const char* body;   // the results box; {H} for the handle's decimal text
  const char* ini;    // the results file's bytes; {H} likewise
};

// The fixture: one window the exact lookup finds (the class typed in other
// letter case than it was registered with: the platform ignores case, the
// reports show it as typed), two the prefix scan accepts, and a name that
// nothing answers.
const char exactTitle[] = "Zarvik report exact";
const char prefixTitle[] = "Zarvik Report Prefix Window";
const char linesTitle[] = "Zarvik report lines\r\n[Injected]\r\nkey=value";

const ResultsCase resultsCases[] = {
    {.what = "found by the exact lookup",
     .parameterText = "\"Zarvik report exact\" /c:zarvikREPORTclass",
     .found = exactTitle,
     .body = "Name:\tZarvik report exact\r\nClass:\tzarvikREPORTclass\r\nHandle:\t{H}\r\n"
             "Text:\t\r\nSearch:\tPrecise",
     .ini = "[LastResults]\r\nClass=zarvikREPORTclass\r\nName=Zarvik report exact\r\n"
            "Caption=\r\nHandle={H}\r\nbMatch=Precise\r\n"},
    {.what = "found by the prefix scan",
     .parameterText = "\"zarvik REPORT prefix\"",
     .found = prefixTitle,
     .body = "Name:\tzarvik REPORT prefix\r\nClass:\t\r\nHandle:\t{H}\r\nText:\tZarvik Report "
             "Prefix Window\r\nSearch:\tLike",
     .ini = "[LastResults]\r\nClass=\r\nName=zarvik REPORT prefix\r\nCaption=Zarvik Report "
            "Prefix Window\r\nHandle={H}\r\nbMatch=Like\r\n"},
    // Line breaks in a value would add lines of their own to the file.
    {.what = "found by the prefix scan, title with line breaks",
     .parameterText = "\"Zarvik report lines\"",
     .found = linesTitle,
     .body = "Name:\tZarvik report lines\r\nClass:\t\r\nHandle:\t{H}\r\nText:\tZarvik report "
             "lines\r\n[Injected]\r\nkey=value\r\nSearch:\tLike",
     .ini = "[LastResults]\r\nClass=\r\nName=Zarvik report lines\r\nCaption=Zarvik report "
            "lines  [Injected]  key=value\r\nHandle={H}\r\nbMatch=Like\r\n"},
    // The class binds the exact lookup only: the scan goes by the title.
    {.what = "class asked, found by the prefix scan in another class",
     .parameterText = "\"zarvik REPORT prefix\" /c:ZarvikReportClass",
     .found = prefixTitle,
     .body = "Name:\tzarvik REPORT prefix\r\nClass:\tZarvikReportClass\r\nHandle:\t{H}\r\n"
             "Text:\tZarvik Report Prefix Window\r\nSearch:\tLike",
     .ini = "[LastResults]\r\nClass=ZarvikReportClass\r\nName=zarvik REPORT prefix\r\n"
            "Caption=Zarvik Report Prefix Window\r\nHandle={H}\r\nbMatch=Like\r\n"},
    {.what = "nothing found",
     .parameterText = "ZarvikReportNothing /c:NoSuchClass",
     .found = nullptr,
     .body = "Name:\tZarvikReportNothing\r\nClass:\tNoSuchClass\r\nHandle:\tNot found!\r\n"
             "Text:\t\r\nSearch:\tPrecise & Like",
     .ini = "[LastResults]\r\nClass=NoSuchClass\r\nName=ZarvikReportNothing\r\nCaption=\r\n"
            "Handle=0\r\nbMatch=Precise & Like\r\n"},
};

TEST(Report, ResultsBoxAndFileAfterEachStageOfTheSearch) {
  const char* const titles[] = {exactTitle, prefixTitle, linesTitle};
  harness::ScopedWindows fixture({harness::window(exactTitle, "ZarvikReportClass"),
                                  harness::window(prefixTitle), harness::window(linesTitle)});
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  for (const char* name : {"zarvik REPORT prefix", "Zarvik report lines", "ZarvikReportNothing"}) {
    ASSERT_EQ(harness::titlesAgreeingWith(name, fixture.windows.handles),
              std::vector<std::string>{})
        << name;
  }

  for (const ResultsCase& c : resultsCases) {
    SCOPED_TRACE(c.what);
    Handle wanted = 0;
    for (std::size_t i = 0; i < std::size(titles); ++i) {
      if (c.found == titles[i]) wanted = fixture[i];
    }
    ASSERT_TRUE(c.found == nullptr || wanted != 0) << "no fixture window " << c.found;
    std::string exePath = harness::copyZarvik("results");
    ASSERT_FALSE(exePath.empty());
    ObservedRun run = runAt(exePath, c.parameterText);
    ASSERT_TRUE(run.result.started) << "error " << run.result.startError;
    ASSERT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitCode, wanted);

    // Handles here lie below 0x80000000, where both readings agree.
    const std::string handle = std::to_string(wanted);
    ASSERT_EQ(run.result.boxes.size(), 1u);
    expectOneOkBox(run.result.boxes[0], captions::results);
    EXPECT_EQ(run.result.boxes[0].text, harness::withHandle(c.body, handle));
    // The run waits in the box: the file comes only once it is closed.
    EXPECT_EQ(run.resultsFileWhileOpen, std::vector<bool>{false});

    bool found = false;
    std::string bytes = harness::readFile(harness::resultsFileOf(exePath), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(bytes, harness::withHandle(c.ini, handle));
  }
}

TEST(Report, SecondRunReplacesTheFiveValuesAndKeepsWhatOthersWrote) {
  harness::ScopedWindows fixture({{"Zarvik report second run"}});
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  std::string exePath = harness::copyZarvik("second run");
  ASSERT_FALSE(exePath.empty());
  const std::string ini = harness::resultsFileOf(exePath);
  // Another program's sections and keys, the results section among them.
  ASSERT_TRUE(
      harness::writeFile(ini,
                         "; kept by another program\r\n[Other]\r\nKey=kept\r\n\r\n[LastResults]\r\n"
                         "Extra=kept too\r\nHandle=99\r\n\r\n[Last]\r\nName=kept as well\r\n"));

  ObservedRun first = runAt(exePath, "\"Zarvik report second run\" /c:ZarvikFixture /q");
  ASSERT_FALSE(first.result.timedOut);
  ASSERT_EQ(first.result.exitCode, fixture[0]);
  EXPECT_EQ(profileString(ini, "LastResults", "Class"), "ZarvikFixture");
  EXPECT_EQ(profileString(ini, "LastResults", "Handle"), std::to_string(fixture[0]));

  ASSERT_EQ(harness::titlesAgreeingWith("Zarvik report second", fixture.windows.handles),
            std::vector<std::string>{});
  ObservedRun second = runAt(exePath, "\"Zarvik report second\" /q");
  ASSERT_FALSE(second.result.timedOut);
  ASSERT_EQ(second.result.exitCode, fixture[0]);

  struct Value {
    const char* section;
    const char* key;
    std::string wanted;
  };
  const Value values[] = {
      {"LastResults", "Class", ""},
      {"LastResults", "Name", "Zarvik report second"},
      {"LastResults", "Caption", "Zarvik report second run"},
      {"LastResults", "Handle", std::to_string(fixture[0])},
      {"LastResults", "bMatch", "Like"},
      {"LastResults", "Extra", "kept too"},
      {"Other", "Key", "kept"},
      {"Last", "Name", "kept as well"},
  };
  for (const Value& v : values) {
    EXPECT_EQ(profileString(ini, v.section, v.key), v.wanted) << v.section << "/" << v.key;
  }
  // The class was written as an empty value, not removed.
  char keys[4096];
  DWORD length = GetPrivateProfileSectionA("LastResults", keys, sizeof keys, ini.c_str());
  std::string section(keys, length);
  EXPECT_NE(section.find(std::string("Class=\0", 7)), std::string::npos)
      << ::testing::PrintToString(section);
}

TEST(Report, QuietRunShowsNoBoxAndNoFileRunWritesNothing) {
  harness::ScopedWindows fixture({{"Zarvik report switches"}});
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  struct SwitchCase {
    const char* parameterText;
    std::size_t boxes;
    bool file;
  };
  static const SwitchCase cases[] = {
      {"\"Zarvik report switches\" /q", 0, true},     {"ZarvikReportNothing /q", 0, true},
      {"\"Zarvik report switches\" /n", 1, false},    {"ZarvikReportNothing /N", 1, false},
      {"\"Zarvik report switches\" /n /q", 0, false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(std::string("parameter text ") + c.parameterText);
    std::string exePath = harness::copyZarvik("switches");
    ASSERT_FALSE(exePath.empty());
    ObservedRun run = runAt(exePath, c.parameterText);
    ASSERT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.boxes.size(), c.boxes);
    std::vector<std::string> names = {"ZARVIK.exe"};
    if (c.file) names.push_back("zarvik.ini");
    EXPECT_EQ(folderNames(harness::folderOf(exePath)), names);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The results file is the file the user has: what lies beside it, what it
// is linked to, who holds it open and its attributes stay as they are, and a
// journal that a killed run left is put back into it before the next run
// writes.

const char deskTitle[] = "Zarvik report desk";
const char deskName[] = "Zarvik report desk";  // what the rows' runs search for
// Another program's section, there before the runs, in the two shapes that
// take the two ways of writing the values: with a results section of one
// key (the five writes), and without one (the one section write).
struct DeskStart {
  const char* way;
  const char* bytes;
};
const DeskStart deskStarts[] = {
    {.way = "the five writes", .bytes = "[Other]\r\nKey=kept\r\n[LastResults]\r\nName=before\r\n"},
    {.way = "the one section write", .bytes = "[Other]\r\nKey=kept\r\n"},
};
// The start of the desks under way.
const char*& otherBytes() {
  static const char* bytes = deskStarts[0].bytes;
  return bytes;
}

// A file held open by the row, as a viewer or a scanner holds it; closed by
// the row's check.
HANDLE& heldOpen() {
  static HANDLE held = INVALID_HANDLE_VALUE;
  return held;
}

std::string closeHeld() {
  if (heldOpen() != INVALID_HANDLE_VALUE) CloseHandle(heldOpen());
  heldOpen() = INVALID_HANDLE_VALUE;
  return "";
}

std::string attributeFault(const std::string& path, DWORD wanted) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path + " is gone";
  if ((attributes & wanted) != wanted) {
    char text[64];
    std::snprintf(text, sizeof text, " has attributes 0x%lX, lost some of 0x%lX",
                  static_cast<unsigned long>(attributes), static_cast<unsigned long>(wanted));
    return path + text;
  }
  return "";
}

std::string bytesFault(const std::string& path, const std::string& wanted) {
  bool found = false;
  const std::string bytes = harness::readFile(path, &found);
  if (!found) return path + " is gone or unreadable";
  return bytes == wanted ? "" : path + " holds " + ::testing::PrintToString(bytes);
}

// One situation on a user's desk: what it lays down in the case folder
// beside ZARVIK.exe before the runs, and what is wrong with it after them
// ("" for nothing). Every row's runs must write their values to zarvik.ini
// and keep the other program's section in it.
// The names the folder holds after the runs: those it held before (and
// zarvik.ini), or those but for the journal of ours that the row laid down.
enum class NamesAfter { asBefore, withoutTheJournal };

struct Desk {
  const char* what;
  bool (*layDown)(const std::string& folder);
  std::string (*faultAfter)(const std::string& folder);
  int runs = 1;
  NamesAfter namesAfter = NamesAfter::asBefore;
  // The row lays a symbolic link to a file down, which Wine does not make.
  bool needsSymbolicLinks = false;
};

// A symbolic link to a file, made where the platform makes one: Windows
// needs the privilege or developer mode for it, and Wine's
// CreateSymbolicLinkA returns TRUE and makes none.
bool linkTo(const std::string& link, const std::string& target) {
  constexpr DWORD allowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  CreateSymbolicLinkA(link.c_str(), target.c_str(), allowUnprivileged);
  const DWORD attributes = GetFileAttributesA(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether a symbolic link to a file is made in `folder` (Windows needs the
// privilege or developer mode for it; the tests run with one of them).
bool symbolicLinksMade(const std::string& folder) {
  const std::string probe = folder + "\\probe";
  if (!harness::writeFile(probe, "")) return false;
  const bool made = linkTo(probe + ".link", probe);
  DeleteFileA((probe + ".link").c_str());
  DeleteFileA(probe.c_str());
  return made;
}

// The results file of the desk's ZARVIK.exe, which copyZarvik puts in
// `folder`.
std::string deskIni(const std::string& folder) {
  return harness::resultsFileOf(folder + "\\ZARVIK.exe");
}

bool plainFile(const std::string& folder) {
  return harness::writeFile(deskIni(folder), otherBytes());
}

// A journal of ours as a run killed during its writes leaves it, and the
// results file as those writes left it: cut in the other program's section,
// and longer than it was, so that bytes past the journal's would show.
bool killedRun(const std::string& folder, const std::string& journalBytes) {
  const std::string ini = deskIni(folder);
  return harness::writeFile(ini + journal::suffix, journalBytes) &&
         harness::writeFile(ini,
                            "[Other]\r\nKey=cut short\r\nJunk" + std::string(300, 'j') + "=x\r\n");
}

// What is wrong with zarvik.ini, a link to elsewhere\target.ini, after the
// runs: the two names must still lead to one file.
std::string linkedFault(const std::string& folder) {
  const std::string ini = deskIni(folder);
  const std::string target = folder + "\\elsewhere\\target.ini";
  const harness::FileIdentity a = harness::fileIdentity(ini);
  const harness::FileIdentity b = harness::fileIdentity(target);
  if (a.fileIndexLow != b.fileIndexLow || a.fileIndexHigh != b.fileIndexHigh) {
    return std::string("the two names are no longer one file");
  }
  return bytesFault(target, harness::readFile(ini));
}

const Desk desks[] = {
    {"a user's own zarvik.tmp beside the file",
     [](const std::string& folder) {
       return plainFile(folder) && harness::writeFile(folder + "\\zarvik.tmp", "mine\r\n");
     },
     [](const std::string& folder) { return bytesFault(folder + "\\zarvik.tmp", "mine\r\n"); }},
    {"a user's own read-only zarvik.tmp beside the file",
     [](const std::string& folder) {
       const std::string tmp = folder + "\\zarvik.tmp";
       return plainFile(folder) && harness::writeFile(tmp, "mine\r\n") &&
              SetFileAttributesA(tmp.c_str(), FILE_ATTRIBUTE_READONLY);
     },
     [](const std::string& folder) {
       const std::string tmp = folder + "\\zarvik.tmp";
       std::string fault = attributeFault(tmp, FILE_ATTRIBUTE_READONLY);
       if (fault.empty()) fault = bytesFault(tmp, "mine\r\n");
       SetFileAttributesA(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
       return fault;
     }},
    {"a hidden folder zarvik.tmp beside the file",
     [](const std::string& folder) {
       const std::string tmp = folder + "\\zarvik.tmp";
       return plainFile(folder) && CreateDirectoryA(tmp.c_str(), nullptr) &&
              SetFileAttributesA(tmp.c_str(), FILE_ATTRIBUTE_HIDDEN);
     },
     [](const std::string& folder) {
       const std::string tmp = folder + "\\zarvik.tmp";
       std::string fault = attributeFault(tmp, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
       if (fault.empty() && !folderNames(tmp).empty()) fault = tmp + " is not empty";
       return fault;
     }},
    {"zarvik.ini a hard link to a file in another folder",
     [](const std::string& folder) {
       const std::string elsewhere = folder + "\\elsewhere";
       return CreateDirectoryA(elsewhere.c_str(), nullptr) &&
              harness::writeFile(elsewhere + "\\target.ini", otherBytes()) &&
              CreateHardLinkA(deskIni(folder).c_str(), (elsewhere + "\\target.ini").c_str(),
                              nullptr);
     },
     linkedFault},
    {.what = "zarvik.ini a symbolic link to a file in another folder",
     .layDown =
         [](const std::string& folder) {
           const std::string elsewhere = folder + "\\elsewhere";
           return CreateDirectoryA(elsewhere.c_str(), nullptr) &&
                  harness::writeFile(elsewhere + "\\target.ini", otherBytes()) &&
                  linkTo(deskIni(folder), elsewhere + "\\target.ini");
         },
     .faultAfter =
         [](const std::string& folder) {
           const DWORD attributes = GetFileAttributesA(deskIni(folder).c_str());
           if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
             return std::string("no link any more");
           }
           return linkedFault(folder);
         },
     .needsSymbolicLinks = true},
    {"a reader holds the file open, sharing read and write",
     [](const std::string& folder) {
       if (!plainFile(folder)) return false;
       heldOpen() =
           CreateFileA(deskIni(folder).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
       return heldOpen() != INVALID_HANDLE_VALUE;
     },
     [](const std::string&) { return closeHeld(); }},
    {"a reader holds the file open, sharing read, write and delete",
     [](const std::string& folder) {
       if (!plainFile(folder)) return false;
       heldOpen() = CreateFileA(deskIni(folder).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
       return heldOpen() != INVALID_HANDLE_VALUE;
     },
     [](const std::string&) { return closeHeld(); }},
    {"a hidden system zarvik.ini, over two runs",
     [](const std::string& folder) {
       return plainFile(folder) &&
              SetFileAttributesA(deskIni(folder).c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
     },
     [](const std::string& folder) {
       return attributeFault(deskIni(folder), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
     },
     2},
    {"a complete journal of ours: put back before the run writes",
     [](const std::string& folder) {
       const std::string ini = deskIni(folder);
       return plainFile(folder) &&
              killedRun(folder, journal::complete(harness::fileIdentity(ini), otherBytes()));
     },
     [](const std::string& folder) {
       const std::string bytes = harness::readFile(deskIni(folder));
       if (bytes.find("jjj") == std::string::npos) return std::string();
       return "the killed run's bytes stayed: " + ::testing::PrintToString(bytes);
     },
     1, NamesAfter::withoutTheJournal},
    {"a journal of ours cut short: removed, the file written",
     [](const std::string& folder) {
       const std::string ini = deskIni(folder);
       const std::string whole = journal::complete(harness::fileIdentity(ini), otherBytes());
       return plainFile(folder) &&
              harness::writeFile(ini + journal::suffix, whole.substr(0, whole.size() - 5));
     },
     [](const std::string&) { return std::string(); }, 1, NamesAfter::withoutTheJournal},
    {"a user's own file of the journal's name: left alone",
     [](const std::string& folder) {
       return plainFile(folder) &&
              harness::writeFile(deskIni(folder) + journal::suffix, "mine\r\n");
     },
     [](const std::string& folder) {
       return bytesFault(deskIni(folder) + journal::suffix, "mine\r\n");
     }},
    {"a folder of the journal's name: left alone",
     [](const std::string& folder) {
       return plainFile(folder) &&
              CreateDirectoryA((deskIni(folder) + journal::suffix).c_str(), nullptr);
     },
     [](const std::string& folder) {
       return attributeFault(deskIni(folder) + journal::suffix, FILE_ATTRIBUTE_DIRECTORY);
     }},
};

// A killed run's state as an hour ago: its journal, and the file its
// writes cut, both last written then; the user comes to the file now.
bool killedAnHourAgo(const std::string& folder) {
  const std::string ini = deskIni(folder);
  return plainFile(folder) &&
         killedRun(folder, journal::complete(harness::fileIdentity(ini), otherBytes())) &&
         harness::backdate(ini + journal::suffix, 3600) && harness::backdate(ini, 3600);
}

const char usersBytes[] = "[Mine]\r\nkeep=me\r\n";

// What the user does after the killed run, and what the runs after it must
// leave: the user's file (or none) with the runs' values, never the bytes
// the journal holds, and no journal.
struct LaterFile {
  const char* what;
  bool (*userAct)(const std::string& folder);  // after killedAnHourAgo
  int runs = 1;
  bool usersBytesStay = true;  // [Mine] is in the file after the runs
};

const LaterFile laterFiles[] = {
    {"the file deleted and made anew, with the old identity",
     [](const std::string& folder) {
       const std::string ini = deskIni(folder);
       const harness::FileIdentity old = harness::fileIdentity(ini);
       if (!DeleteFileA(ini.c_str()) || !harness::writeFile(ini, usersBytes)) return false;
       const harness::FileIdentity anew = harness::fileIdentity(ini);
       const bool same = anew.fileIndexLow == old.fileIndexLow &&
                         anew.fileIndexHigh == old.fileIndexHigh &&
                         anew.volumeSerialNumber == old.volumeSerialNumber;
       if (!same) std::printf("[ NOTE     ] the file made anew has an identity of its own here\n");
       return !harness::runningOnWine() || same;
     }},
    {"the file removed, then two runs",
     [](const std::string& folder) { return DeleteFileA(deskIni(folder).c_str()) != FALSE; }, 2,
     false},
    {"another file renamed over the file",
     [](const std::string& folder) {
       const std::string mine = folder + "\\mine.ini";
       return harness::writeFile(mine, usersBytes) &&
              MoveFileExA(mine.c_str(), deskIni(folder).c_str(), MOVEFILE_REPLACE_EXISTING);
     }},
    {"the file edited",
     [](const std::string& folder) { return harness::writeFile(deskIni(folder), usersBytes); }},
};

TEST(Report, JournalOfAKilledRunYieldsToTheUsersLaterFile) {
  harness::ScopedWindows fixture({harness::window(deskTitle)});
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  for (const LaterFile& row : laterFiles) {
    SCOPED_TRACE(row.what);
    const std::string exePath = harness::copyZarvik("later file");
    ASSERT_FALSE(exePath.empty());
    const std::string folder = harness::folderOf(exePath);
    const std::string ini = harness::resultsFileOf(exePath);
    ASSERT_TRUE(killedAnHourAgo(folder));
    ASSERT_TRUE(row.userAct(folder));
    for (int run = 0; run < row.runs; ++run) {
      ObservedRun observed = runAt(exePath, "\"" + std::string(deskName) + "\" /q");
      ASSERT_FALSE(observed.result.timedOut);
      EXPECT_EQ(observed.result.exitCode, fixture[0]) << "run " << run;
    }
    EXPECT_EQ(profileString(ini, "LastResults", "Name"), deskName);
    EXPECT_EQ(profileString(ini, "Other", "Key"), "<missing>") << "the journal was put back";
    EXPECT_EQ(profileString(ini, "Mine", "keep"), row.usersBytesStay ? "me" : "<missing>");
    EXPECT_FALSE(harness::fileExists(ini + journal::suffix));
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"ZARVIK.exe", "zarvik.ini"}));
  }
}

// A journal that another program holds open sharing nothing may be hot: no
// run writes while it cannot be read, and the first run once it can puts it
// back.
TEST(Report, JournalThatCannotBeReadKeepsRunsFromWriting) {
  harness::ScopedWindows fixture({harness::window(deskTitle)});
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  const std::string exePath = harness::copyZarvik("held journal");
  ASSERT_FALSE(exePath.empty());
  const std::string folder = harness::folderOf(exePath);
  const std::string ini = harness::resultsFileOf(exePath);
  ASSERT_TRUE(plainFile(folder));
  ASSERT_TRUE(killedRun(folder, journal::complete(harness::fileIdentity(ini), otherBytes())));
  const std::string cut = harness::readFile(ini);
  HANDLE held = CreateFileA((ini + journal::suffix).c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ObservedRun whileHeld = runAt(exePath, "\"" + std::string(deskName) + "\" /q");
  CloseHandle(held);
  EXPECT_EQ(whileHeld.result.exitCode, fixture[0]);
  EXPECT_EQ(harness::readFile(ini), cut) << "written while the journal could not be read";
  ASSERT_TRUE(harness::fileExists(ini + journal::suffix));

  ObservedRun afterwards = runAt(exePath, "\"" + std::string(deskName) + "\" /q");
  EXPECT_EQ(afterwards.result.exitCode, fixture[0]);
  EXPECT_EQ(profileString(ini, "Other", "Key"), "kept") << "not put back";
  EXPECT_EQ(profileString(ini, "LastResults", "Name"), deskName);
  EXPECT_EQ(harness::readFile(ini).find("jjj"), std::string::npos);
  EXPECT_FALSE(harness::fileExists(ini + journal::suffix));
}

TEST(Report, ResultsFileStaysTheUsersFile) {
  harness::ScopedWindows fixture({harness::window(deskTitle)});
  ASSERT_TRUE(fixture.windows.ok) << fixture.windows.error;
  ASSERT_EQ(harness::titlesAgreeingWith(deskName, fixture.windows.handles),
            std::vector<std::string>{});
  for (const DeskStart& start : deskStarts) {
    SCOPED_TRACE(start.way);
    otherBytes() = start.bytes;
    for (const Desk& desk : desks) {
      SCOPED_TRACE(desk.what);
      const std::string exePath = harness::copyZarvik("desk");
      ASSERT_FALSE(exePath.empty());
      const std::string folder = harness::folderOf(exePath);
      const std::string ini = harness::resultsFileOf(exePath);
      if (desk.needsSymbolicLinks &&
          !harness::expectRule(
              symbolicLinksMade(folder),
              harness::onWine("Wine's CreateSymbolicLinkA returns TRUE and makes no link"),
              std::string(desk.what) + ": a symbolic link to a file is made")) {
        continue;
      }
      ASSERT_TRUE(desk.layDown(folder));
      std::vector<std::string> names = folderNames(folder);
      if (std::find(names.begin(), names.end(), "zarvik.ini") == names.end()) {
        names.push_back("zarvik.ini");
        std::sort(names.begin(), names.end());
      }
      if (desk.namesAfter == NamesAfter::withoutTheJournal) {
        names.erase(
            std::remove(names.begin(), names.end(), std::string("zarvik.ini") + journal::suffix),
            names.end());
      }
      for (int run = 0; run < desk.runs; ++run) {
        ObservedRun observed = runAt(exePath, "\"" + std::string(deskName) + "\" /q");
        ASSERT_FALSE(observed.result.timedOut);
        EXPECT_EQ(observed.result.exitCode, fixture[0]) << "run " << run;
      }
      EXPECT_EQ(profileString(ini, "LastResults", "Name"), deskName);
      EXPECT_EQ(profileString(ini, "LastResults", "Handle"), std::to_string(fixture[0]));
      EXPECT_EQ(profileString(ini, "Other", "Key"), "kept");
      EXPECT_EQ(desk.faultAfter(folder), "");
      EXPECT_EQ(folderNames(folder), names);
      closeHeld();
    }
  }
  otherBytes() = deskStarts[0].bytes;
}

}  // namespace
