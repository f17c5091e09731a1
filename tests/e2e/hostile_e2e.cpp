// Hostile input to the real ZARVIK.exe: overlong and multi-line titles and
// names, results files that hold garbage, and executables in awkward places
// or under awkward names. Whatever the input, the run ends, returns the
// handle, and changes no file but its own results file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "difference.h"
#include "harness.h"

namespace {

using harness::Handle;

// ---------------------------------------------------------------------------
// Paths and files, through the wide entry points with the \\?\ prefix so that
// paths of 260 bytes and more work as well.

bool makeFolder(const std::string& path) {
  return CreateDirectoryW(harness::longPath(path).c_str(), nullptr) != FALSE;
}

bool copyFile(const std::string& from, const std::string& to) {
  return CopyFileW(harness::longPath(from).c_str(), harness::longPath(to).c_str(), TRUE) != FALSE;
}

std::string readFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], length,
                      nullptr, nullptr);
  return result;
}

// A path as a snapshot key: lower case, as file names compare.
std::string pathKey(const std::wstring& path) {
  return harness::lowerCase(narrow(path));
}

// Every file and folder under a root, by pathKey, with its bytes (folders
// hold "<dir>").
using Snapshot = std::map<std::string, std::string>;

void addTree(const std::wstring& folder, Snapshot& snapshot) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      snapshot[pathKey(path)] = "<dir>";
      addTree(path, snapshot);
    } else {
      snapshot[pathKey(path)] = readFile(path);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

Snapshot snapshotOf(const std::string& root) {
  Snapshot snapshot;
  addTree(harness::longPath(root), snapshot);
  return snapshot;
}

std::string profileString(const std::string& path, const char* section, const char* key) {
  std::vector<char> buffer(300000);
  DWORD length = GetPrivateProfileStringA(section, key, "<missing>", buffer.data(),
                                          static_cast<DWORD>(buffer.size()), path.c_str());
  return std::string(buffer.data(), length);
}

// ---------------------------------------------------------------------------
// The cases

// Where the copy of ZARVIK.exe goes inside the case folder.
enum class Placement {
  plain,         // <case>\ZARVIK.exe
  dotExeFolder,  // <case>\apps.exe\ZARVIK.exe, beside an empty <case>\apps.ini
  upperCase,     // <case>\ZARVIK.EXE
  otherName,     // <case>\Zarvik.bin
  noExtension,   // <case>\ZARVIK
  longPath,      // <case>\<folders>\ZARVIK.exe, 260 bytes or more in all
};

// Sections and keys that a results file laid down before the run holds
// besides the program's own, read back through the platform before and after.
const char* const otherKeys[][2] = {
    {"Other", "Alpha"}, {"Other", "Beta"}, {"Tail", "Last"}, {"LastResults", "Extra"}};

struct HostileCase {
  const char* label;
  std::string title;          // the fixture window's title
  std::string name;           // the name searched for; no other window may agree with it
  std::string parameterText;  // behind the quoted path of the copy
  Placement placement = Placement::plain;
  std::string iniBefore;         // the results file before the run; empty: no file
  bool folderAtResults = false;  // an empty folder has the results file's name
  bool writesFile = true;        // whether the results file is to be written
  std::string caption;           // the Caption the file is to hold
};

const std::string longTitle = "Zk Hostile Long " + std::string(584, 'L');  // 600 bytes
const std::string hugeLine(100000, 'h');

// A case that searches for `name` as one quoted parameter, quietly, with the
// copy at <case>\ZARVIK.exe and no results file before the run; the run
// writes the file, its Caption the whole title. The builders below change
// one of these each.
HostileCase quietSearch(const char* label, const std::string& title, const std::string& name) {
  HostileCase c;
  c.label = label;
  c.title = title;
  c.name = name;
  c.parameterText = "\"" + name + "\" /q";
  c.caption = title;
  return c;
}

// The Caption the file is to hold, when it is not the whole title.
HostileCase captionWritten(const std::string& caption, HostileCase c) {
  c.caption = caption;
  return c;
}

// A results file with these bytes laid down before the run.
HostileCase iniBefore(const std::string& bytes, HostileCase c) {
  c.iniBefore = bytes;
  return c;
}

// An empty folder lies where the results file would go.
HostileCase folderInTheWay(HostileCase c) {
  c.folderAtResults = true;
  return c;
}

HostileCase placedAt(Placement placement, HostileCase c) {
  c.placement = placement;
  return c;
}

// The run is to write no results file.
HostileCase writesNoFile(HostileCase c) {
  c.writesFile = false;
  c.caption.clear();
  return c;
}

std::vector<HostileCase> hostileCases() {
  const std::string garbage =
      "\x01\x02\xFF garbage ]]] [[[\r\n=novalue\r\n[Other]\r\nAlpha=one\r\nno equals sign\r\n"
      "\x7F\x80\x81=\x90\r\nBeta=two\r\n[Tail]\r\nLast=end";
  const std::string loneCr = "[Other]\rAlpha=one\r\nBeta=two\r\n[LastResults]\rExtra=x\r\n";
  const std::string byteOrderMark =
      "\xEF\xBB\xBF[Other]\r\nAlpha=one\r\nBeta=two\r\n[LastResults]\r\nExtra=x\r\n";
  const std::string hugeLines = "[Other]\r\nAlpha=" + hugeLine + "\r\n" + hugeLine +
                                "\r\nBeta=two\r\n[LastResults]\r\nExtra=" + hugeLine +
                                "\r\n[Tail]\r\nLast=end\r\n";
  return {
      // Read and reported as its first 509 bytes: the name differs from the
      // title at byte 510 only, so only a prefix match over 509 bytes finds it.
      captionWritten(longTitle.substr(0, 509),
                     quietSearch("600-byte title", longTitle, longTitle.substr(0, 509) + "X")),
      quietSearch("CR LF in the title", "Zk Hostile\r\nTitle", "zk hostile"),
      captionWritten("Zk Hostile Name", quietSearch("CR LF in the name", "Zk Hostile Name",
                                                    "Zk Hostile Name\r\nmore")),
      iniBefore(garbage, quietSearch("INI of garbage", "Zk Hostile Garbage", "zk hostile garb")),
      iniBefore(loneCr, quietSearch("INI with a lone CR", "Zk Hostile Lone CR", "zk hostile lone")),
      iniBefore(byteOrderMark,
                quietSearch("INI with a byte-order mark", "Zk Hostile BOM", "zk hostile bo")),
      iniBefore(hugeLines,
                quietSearch("INI with 100,000-byte lines", "Zk Hostile Huge", "zk hostile hu")),
      placedAt(Placement::dotExeFolder,
               quietSearch("folder name holding .exe", "Zk Hostile Folder", "zk hostile fold")),
      // The file gets the lowered name: ZARVIK.EXE writes zarvik.ini.
      placedAt(Placement::upperCase,
               quietSearch("started as ZARVIK.EXE", "Zk Hostile Upper", "zk hostile upp")),
      writesNoFile(folderInTheWay(quietSearch("a folder in the results file's place",
                                              "Zk Hostile In The Way", "zk hostile in the"))),
      writesNoFile(
          placedAt(Placement::otherName,
                   quietSearch("started as Zarvik.bin", "Zk Hostile Renamed", "zk hostile ren"))),
      writesNoFile(
          placedAt(Placement::noExtension, quietSearch("started as ZARVIK without extension",
                                                       "Zk Hostile Bare", "zk hostile bare"))),
      writesNoFile(
          placedAt(Placement::longPath,
                   quietSearch("path of 260 bytes or more", "Zk Hostile Deep", "zk hostile deep"))),
  };
}

// Places the copy for the case; returns its path, or the empty text.
std::string placeCopy(const std::string& folder, Placement placement) {
  std::string exe;
  switch (placement) {
    case Placement::plain: exe = folder + "\\ZARVIK.exe"; break;
    case Placement::dotExeFolder:
      if (!makeFolder(folder + "\\apps.exe") || !makeFolder(folder + "\\apps.ini")) return "";
      exe = folder + "\\apps.exe\\ZARVIK.exe";
      break;
    case Placement::upperCase: exe = folder + "\\ZARVIK.EXE"; break;
    case Placement::otherName: exe = folder + "\\Zarvik.bin"; break;
    case Placement::noExtension: exe = folder + "\\ZARVIK"; break;
    case Placement::longPath: {
      std::string deep = folder;
      while (deep.size() < 270) {
        deep += "\\" + std::string(60, 'd');
        if (!makeFolder(deep)) return "";
      }
      exe = deep + "\\ZARVIK.exe";
      break;
    }
  }
  return copyFile(harness::zarvikExe(), exe) ? exe : "";
}

std::string lineCountText(const std::string& bytes) {
  int lines = 0;
  for (char c : bytes) lines += c == '\n';
  return std::to_string(lines);
}

void checkHostile(const HostileCase& c) {
  SCOPED_TRACE(c.label);
  harness::ScopedWindows windows({harness::window(c.title)});
  ASSERT_TRUE(windows.windows.ok) << windows.windows.error;
  const Handle target = windows[0];
  const std::vector<std::string> foreign = harness::titlesAgreeingWith(c.name, {target});
  ASSERT_EQ(foreign, std::vector<std::string>{}) << "other windows agree with the name";

  const std::string folder = harness::newCaseFolder("hostile");
  ASSERT_FALSE(folder.empty());
  const std::string exe = placeCopy(folder, c.placement);
  ASSERT_FALSE(exe.empty()) << "could not place the copy";
  const std::string results = harness::resultsFileOf(exe);
  if (!c.iniBefore.empty()) {
    ASSERT_TRUE(harness::writeFile(results, c.iniBefore));
  }
  if (c.folderAtResults) {
    ASSERT_TRUE(makeFolder(results));
  }

  std::vector<std::string> otherBefore;
  for (const auto& key : otherKeys) otherBefore.push_back(profileString(results, key[0], key[1]));
  const Snapshot before = snapshotOf(folder);

  const harness::RunResult run =
      harness::run(exe, harness::quotedCommandLine(exe, c.parameterText));
  const harness::Difference longPathRefused =
      c.placement == Placement::longPath
          ? harness::onWine("Wine starts no executable at a path of 260 bytes or more")
          : harness::Difference{};
  if (!harness::expectRule(run.started, longPathRefused,
                           std::string(c.label) + ": the copy at " + std::to_string(exe.size()) +
                               " bytes starts (CreateProcess error " +
                               std::to_string(run.startError) + ")")) {
    return;
  }
  ASSERT_FALSE(run.timedOut) << "the run did not end";
  EXPECT_EQ(run.exitCode, target);
  EXPECT_EQ(run.boxes.size(), 0u) << "a box appeared: " << run.boxes.front().caption;

  // No file but the results file changes, appears or goes.
  const Snapshot after = snapshotOf(folder);
  const std::string resultsKey = pathKey(harness::longPath(results));
  for (const auto& entry : before) {
    if (entry.first == resultsKey) continue;
    auto now = after.find(entry.first);
    EXPECT_TRUE(now != after.end() && now->second == entry.second)
        << "changed or gone: " << ::testing::PrintToString(entry.first);
  }
  for (const auto& entry : after) {
    if (entry.first == resultsKey) continue;
    EXPECT_TRUE(before.count(entry.first) != 0)
        << "appeared: " << ::testing::PrintToString(entry.first);
  }
  const bool written =
      after.count(resultsKey) != 0 &&
      (before.count(resultsKey) == 0 || after.at(resultsKey) != before.at(resultsKey));
  EXPECT_EQ(written, c.writesFile) << "results file " << ::testing::PrintToString(results);
  if (!c.writesFile || !written) return;

  // The name as the folder lists it, letter case and all.
  WIN32_FIND_DATAW listed;
  HANDLE search = FindFirstFileW(harness::longPath(results).c_str(), &listed);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(narrow(listed.cFileName), results.substr(results.find_last_of('\\') + 1));

  // What the file holds, read back as the platform reads it.
  EXPECT_EQ(profileString(results, "LastResults", "Handle"), std::to_string(target));
  EXPECT_EQ(profileString(results, "LastResults", "bMatch"), "Like");
  const std::string caption = profileString(results, "LastResults", "Caption");
  const std::string name = profileString(results, "LastResults", "Name");
  if (c.caption.find('\r') == std::string::npos) {
    EXPECT_EQ(caption, c.caption);
  }
  for (const std::string* value : {&caption, &name}) {
    EXPECT_EQ(value->find_first_of("\r\n"), std::string::npos)
        << "a value spans lines: " << ::testing::PrintToString(*value);
  }
  for (std::size_t i = 0; i < otherBefore.size(); ++i) {
    const std::string now = profileString(results, otherKeys[i][0], otherKeys[i][1]);
    EXPECT_TRUE(now == otherBefore[i])
        << "[" << otherKeys[i][0] << "] " << otherKeys[i][1] << " was "
        << ::testing::PrintToString(otherBefore[i].substr(0, 40)) << " (" << otherBefore[i].size()
        << " bytes), now " << ::testing::PrintToString(now.substr(0, 40)) << " (" << now.size()
        << " bytes)";
  }
  if (c.iniBefore.empty()) {
    // A file of our own: the section line and one line for each of the five keys.
    const std::string bytes = readFile(harness::longPath(results));
    EXPECT_EQ(lineCountText(bytes), "6") << ::testing::PrintToString(bytes);
  }
}

TEST(HostileInput, EndsReturnsTheHandleAndTouchesOnlyItsResultsFile) {
  for (const HostileCase& c : hostileCases()) checkHostile(c);
}

}  // namespace
