// sim: the simulated window system that host builds link in place of the
// platform.
//
// It keeps a small model of a desktop (top-level windows in Z order, the
// foreground window, the desktop rectangle), the process's command line and
// module file name, private-profile (INI) files and the other file
// operations on them, folders with their identities, named mutexes, threads
// that answer late or never, the message boxes shown, and a log of every winsys call with its
// arguments, so that a test can set up a situation, run the code and say exactly which platform
// calls it made.
//
// Each call is logged as one text, for example
//   FindWindowA(null, "Calc")   GetWindowTextA(0x1001, 510)   Sleep(0)
//   CreateMutexA(null, FALSE, "Local\Zarvik.0123456789abcdef")   ReleaseMutex(0x40)
// handles (of kernel objects too) in hexadecimal, numbers in decimal, texts
// in double quotes, null pointers as null. Calls named in `failing` fail the
// way the platform does (zero result, no effect); `afterCall` runs after each
// call is logged, so a test can change the desktop in the middle of a walk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "winsys/winsys.h"

namespace sim {

using winsys::Handle;
using winsys::Rect;

struct Window {
  Handle handle = 0;
  std::string title;
  std::string className;
  std::uint32_t threadId = 1;
  bool visible = true;
  bool minimised = false;
  Rect rect;
};

// One private-profile file, as the platform keeps it: sections in file
// order, keys in section order. Names compare without regard to ASCII case.
struct ProfileSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
};
struct ProfileFile {
  std::string name;
  std::vector<ProfileSection> sections;
  // The bytes of a file that is no INI file as the profile functions write
  // one (a journal, a file cut short, junk); the sections are then empty.
  std::optional<std::string> rawBytes = std::nullopt;
  // The file's index, which getFileIdentity reports with the high half 0x2,
  // kept by every name the file
  // goes by. A file made gets the index of the file removed last, as Wine
  // on ext4 gives the removed file's inode at once (tests/winsys), or else
  // one of its own.
  std::uint32_t fileIndex = 0;
  // The clock's time when its bytes last changed (GetFileTime's last-write
  // time).
  std::uint64_t lastWriteTime = 0;
};

struct ShownBox {
  std::string text;
  std::string caption;
  std::uint32_t style = 0;
};

struct State {
  // Top-level windows, top of the Z order first.
  std::vector<Window> windows;
  // Where the last look-up of a window by its handle found it: the walk asks
  // about that window or the one below it next, so the look-up tries there
  // first. A hint only; a stale one costs a search.
  std::size_t windowHint = 0;
  Handle desktop = 0x10010;
  Rect desktopRect = {0, 0, 1024, 768};
  Handle foreground = 0;

  std::string commandLine;
  // What GetModuleFileNameA copies for the executable. Like the platform, a
  // path that fills the buffer is cut to the buffer's size and left without
  // a zero byte.
  std::string moduleFileName = "C:\\Tools\\Zarvik.exe";

  // The files, each an INI file as the profile functions see it, or raw
  // bytes; a file exists while it is here, and CreateFileA, ReadFile,
  // WriteFile, SetEndOfFile and DeleteFileA act on these as on files. Read
  // and written as bytes, an INI file is its sections in the platform's
  // layout ("[Section]" and "key=value" lines, each ended by CR LF); bytes
  // written that read back as such a file become its sections again.
  std::vector<ProfileFile> profiles;
  std::uint32_t nextFileIndex = 0x100;          // the index of the next file made
  std::vector<std::uint32_t> freedFileIndexes;  // of the files removed, the last at the back
  // The machine's clock in 100-nanosecond units (a FILETIME, in 2022): each
  // call moves it on by a millisecond; a test moves it on to let time pass.
  std::uint64_t clock = 0x01D8000000000000u;
  // The bytes the disk has free, when a test fills it: a write that needs
  // more writes what fits and fails; the profile functions' rewrite leaves
  // the file cut there and answers fullDiskProfileAnswer, TRUE as Wine's
  // does (SmallDisk.* in tests/e2e). Unlimited when empty.
  std::optional<std::uint64_t> freeBytes = std::nullopt;
  bool fullDiskProfileAnswer = true;
  // Names of files in a folder that Wine's user may not write: DeleteFileA
  // answers TRUE and the file stays (Unprivileged.* in tests/e2e). (That no new file can
  // be made there is unwritableFiles.)
  std::set<std::string> namesThatStay;
  // Names under which no file can be written or made (a missing folder, a
  // folder in the way); the empty file name always fails.
  std::set<std::string> unwritableFiles;
  // Read-only files: they cannot be written, opened for writing or deleted
  // (as on Windows and under Wine but for its root user: tests/winsys).
  std::set<std::string> readOnlyFiles;
  // Files that another program holds open without FILE_SHARE_DELETE: they
  // cannot be deleted or replaced.
  std::set<std::string> heldFiles;
  // Files that another program holds open sharing nothing: they cannot be
  // opened at all, nor deleted or replaced.
  std::set<std::string> lockedFiles;
  // The folders CreateFileA opens with FILE_FLAG_BACKUP_SEMANTICS (names as
  // the program spells them, ASCII case ignored), each with the identity
  // getFileIdentity reports; other names cannot be opened.
  // GetFileAttributesA tells them for folders, and CreateFileA makes no file
  // under their names.
  std::vector<std::pair<std::string, winsys::FileIdentity>> folders = {
      {"c:\\tools\\", {0x1, 0x42}}};
  // The open files and folders CreateFileA gave out, with their names, and
  // the file pointer of each open file.
  std::map<winsys::KernelObject, std::string> openFiles;
  std::map<winsys::KernelObject, std::uint64_t> filePointers;

  // How the threads of the windows answer the bounded calls (the ...Within
  // functions, the probe's SendMessageTimeoutA among them): threads in
  // hungThreads never, those in answerDelays after that many milliseconds,
  // the others at once. A call that its thread does not answer within the
  // call's bound is logged as any other and does not return; the caller
  // waits the whole bound. Its effect is kept in lateCalls: it lands when
  // the thread gets to it, which a case makes happen with landLateCalls,
  // after the run if it likes (a call given up stays with the target's
  // thread, and the platform carries it out after the program has ended).
  // A window that has gone fails the call at once. SetForegroundWindow,
  // and FlashWindowEx of a window that is not minimised, return at once
  // whatever the thread: given a window of another process, the platform
  // flashes it without asking its thread (a minimised one it redraws,
  // which asks), and hands the activation to that thread without waiting
  // for it (seen under both Wines: a target that answers every message
  // 2.5 s late has /f /s /m all served within the deadline).
  std::set<std::uint32_t> hungThreads;
  std::map<std::uint32_t, std::uint32_t> answerDelays;
  // The clock that tickCount reads, in milliseconds: it moves on by each
  // wait for a bounded call, and by callMilliseconds for a call of that
  // name (reading the clock is not logged: it has no effect).
  std::uint32_t now = 0;
  std::map<std::string, std::uint32_t> callMilliseconds;
  // Set only while a bounded call that will not return is made, or while a
  // late call lands (then it is not logged again).
  bool callWithoutEffect = false;
  bool landing = false;
  std::vector<std::function<void()>> lateCalls;

  // Named mutexes: the handles CreateMutexA gave out and that are not closed
  // yet, each with its name, and those of them that the program owns. A
  // mutex of the same name opened again gets a handle of its own.
  std::map<winsys::KernelObject, std::string> openMutexes;
  std::set<winsys::KernelObject> ownedMutexes;
  std::uintptr_t nextKernelObject = 0x40;  // the next handle CreateFileA or CreateMutexA gives
  // What WaitForSingleObject answers for an open mutex, at once: waitObject0,
  // waitAbandoned (its last owner ended without releasing it; the waiter owns
  // it all the same), or waitTimeout (another run kept it for the whole wait).
  // A failing wait, or one on no open mutex, answers waitFailed.
  std::uint32_t waitResult = winsys::waitObject0;

  std::vector<ShownBox> boxes;
  int messageBoxResult = 1;  // IDOK

  // The ANSI code page: 1252, or 932 (Japanese), whose lead bytes
  // (0x81-0x9F, 0xE0-0xFC) IsDBCSLeadByte tells; in 932 CharLowerBuffA
  // lowers A to Z and steps over each two-byte character (those with a
  // case are not modelled). IsDBCSLeadByte, a query of the code page with
  // no effect, is not logged.
  std::uint32_t ansiCodePage = 1252;

  // Foreground behaviour: whether SetForegroundWindow moves the foreground,
  // what it returns, and whether user32 exports SwitchToThisWindow.
  bool setForegroundMoves = true;
  bool setForegroundResult = true;
  bool switchToThisWindowExported = true;

  std::vector<std::string> calls;
  std::set<std::string> failing;
  std::function<void(const std::string& call)> afterCall;
};

// The one simulated machine; reset() puts all of it back to the defaults
// above (the simulation keeps nothing outside State).
State& state();
void reset();

// The window with `handle`, or null when there is none.
Window* findWindow(Handle handle);

// Removes the window with `handle` from the desktop, as DestroyWindow would.
void destroyWindow(Handle handle);

// The file with `name` (ASCII case ignored), or null when it was never written.
const ProfileFile* findProfile(const std::string& name);

// The bytes of the file with `name` as ReadFile gives them, or null when
// there is no such file.
std::optional<std::string> fileBytes(const std::string& name);

// Makes the file `name` hold `bytes`, as a file written whole: its sections
// when they read as an INI file, else raw bytes. A new file gets an index of
// its own.
void putFile(const std::string& name, const std::string& bytes);

// The value of `key` in `section` of `file`, or null when any is missing.
const std::string* profileValue(const std::string& file, const std::string& section,
                                const std::string& key);

// Lets the late calls take effect, in the order they were made, as the
// target's thread handles them once it answers again.
void landLateCalls();

// The logged calls whose text begins with `prefix`, for example "Sleep(".
std::vector<std::string> callsStartingWith(const std::string& prefix);

}  // namespace sim

namespace sim {

// `value` as the call log writes a handle: "0x" and upper-case hex digits,
// no leading zeros ("0x1001", "0x0").
std::string hex(std::uint32_t value);

// A top-level window for a test's desktop: `handle`, `title` and
// `className`, visible, not minimised, on thread 1, with an empty rectangle.
// A case sets any other field on the result and adds it to state().windows.
Window window(Handle handle, const std::string& title, const std::string& className = "");

}  // namespace sim
