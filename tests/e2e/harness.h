// harness: drives the real ZARVIK.exe from a Windows-side test program.
//
// It creates fixture windows on a thread of their own that runs a message
// loop, starts ZARVIK.exe with CreateProcessA and the command line exactly as
// the case gives it, watches for the message boxes of that process (class
// "#32770"), records and closes them, and reads the full 32-bit exit code with
// GetExitCodeProcess. Every wait is bounded and waits for a condition. It
// relies on nothing but the Win32 API, so the same program runs under Wine
// and on a real Windows machine.
//
// Texts are std::string holding ANSI bytes; handles are 32-bit values as the
// exit code carries them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// windows.h's HWND is a pointer to this record.
struct HWND__;

namespace harness {

using Handle = std::uint32_t;

// ---------------------------------------------------------------------------
// Fixture windows

// One fixture window. Windows of any class name are registered on demand
// (DefWindowProc, no painting of their own).
struct WindowPlan {
  std::string title;
  std::string className = "ZarvikFixture";
  bool visible = true;
  bool minimized = false;  // shown minimised; implies visible
};

// A visible, restored window plan with `title` and `className`.
WindowPlan window(const std::string& title, const std::string& className = "ZarvikFixture");

// The same plan, created hidden.
WindowPlan hidden(const std::string& title, const std::string& className = "ZarvikFixture");

// The same plan, shown minimised.
WindowPlan minimized(const std::string& title, const std::string& className = "ZarvikFixture");

// Windows created from a list of WindowPlan, and the thread that owns them.
struct FixtureWindows {
  std::vector<Handle> handles;  // in the order of the plans
  void* thread = nullptr;       // the owning thread's handle
  std::uint32_t threadId = 0;
  bool ok = false;    // every window created, titled as asked and in Z order
  std::string error;  // what went wrong when ok is false
};

// Creates the windows on a new thread that keeps a message loop running until
// destroyWindows. The first plan ends at the top of the Z order, the others
// follow it directly below in list order, all above every other window of the
// session. Waits (bounded) until the windows exist and their order holds.
// On failure ok is false and error says why; handles holds what was created.
FixtureWindows createWindows(const std::vector<WindowPlan>& plans);

// Destroys the windows and ends their thread (bounded wait). Safe to call on
// a failed or already destroyed fixture.
void destroyWindows(FixtureWindows& fixture);

// Destroys the fixture windows when it goes out of scope, so that a failed
// assertion does not leave them for the next case.
struct ScopedWindows {
  FixtureWindows windows;
  explicit ScopedWindows(const std::vector<WindowPlan>& plans) : windows(createWindows(plans)) {}
  ~ScopedWindows() { destroyWindows(windows); }
  ScopedWindows(const ScopedWindows&) = delete;
  ScopedWindows& operator=(const ScopedWindows&) = delete;
  Handle operator[](std::size_t i) const { return windows.handles.at(i); }
};

// Keeps the fixture thread from taking messages for as long as it lives, as
// a hung program's thread does: the thread handles a message of the
// harness's own by waiting, outside any platform call that holds a lock,
// until the object ends (or at most a minute, so a lost release cannot keep
// the case waiting for ever). SuspendThread would stop the thread anywhere,
// even inside the platform's window code with its locks held, and the
// test's own calls could then wait for it too. `stopped` is false when the
// thread did not get there within ten seconds.
struct StoppedThread {
  void* resume = nullptr;  // an event; set by the destructor
  bool stopped = false;
  explicit StoppedThread(const FixtureWindows& fixture);
  ~StoppedThread();
  StoppedThread(const StoppedThread&) = delete;
  StoppedThread& operator=(const StoppedThread&) = delete;
};

// Makes the fixture thread slow for as long as the object lives, as a busy
// program's thread is: each time messages that another thread sent it wait
// for it, it first works `milliseconds`, then handles all that wait. So
// every message that ZARVIK.exe sends it, the probe and each call's, is
// answered that much later (a call sent while the thread is busy with
// another is handled with it). `slow` is false when the thread did not get
// there within ten seconds.
struct SlowThread {
  void* end = nullptr;  // an event; set by the destructor
  bool slow = false;
  SlowThread(const FixtureWindows& fixture, std::uint32_t milliseconds);
  ~SlowThread();
  SlowThread(const SlowThread&) = delete;
  SlowThread& operator=(const SlowThread&) = delete;
};

// Which message a HeldPositionChanges holds: each position change
// (WM_WINDOWPOSCHANGING, from a move, a restore, an activation), or each
// activation of the window (WM_ACTIVATE, not its deactivation).
enum class HeldMessage { positionChange, activation };

// Makes a fixture window slow, or hung, in its handler of position changes
// (or of its activations), as a program is that blocks in its own code
// there: for as long as the object lives, the fixture thread handles each
// held message that `window` gets by first waiting `milliseconds`, or until
// the object ends, whichever is sooner. The thread
// takes every other message as before, and has answered every message up to
// the held one. `held` is false when the window could not be marked.
struct HeldPositionChanges {
  Handle window = 0;
  void* hold = nullptr;  // the mark's record, with its release event
  bool held = false;
  HeldPositionChanges(Handle target, std::uint32_t milliseconds,
                      HeldMessage heldMessage = HeldMessage::positionChange);
  ~HeldPositionChanges();
  HeldPositionChanges(const HeldPositionChanges&) = delete;
  HeldPositionChanges& operator=(const HeldPositionChanges&) = delete;
  // How many position changes the thread has held so far.
  long count() const;
};

// ---------------------------------------------------------------------------
// The session's windows

struct WindowInfo {
  Handle handle = 0;
  std::string title;      // GetWindowTextA with a 510-byte buffer, as ZARVIK reads it
  std::string className;  // GetClassNameA
  std::uint32_t processId = 0;
  bool visible = false;
};

// Every top-level window, from the top of the Z order down (GetDesktopWindow,
// then GW_CHILD and GW_HWNDNEXT), hidden ones included.
std::vector<WindowInfo> topLevelWindows();

// The titles of topLevelWindows, non-empty ones only.
std::vector<std::string> topLevelTitles();

// The position of `window` among the top-level windows, 0 at the top; -1 when
// it is not a top-level window.
int zOrderIndex(Handle window);

// Whether the windows stand in this order, directly one below the other
// (checked with GetWindow GW_HWNDNEXT).
bool inZOrder(const std::vector<Handle>& windowsTopFirst);

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// GetWindowRect of the desktop window.
Rect desktopRect();

// GetWindowRect of a window; all zero when it fails.
Rect windowRect(Handle window);

// The platform's ANSI upper-casing (CharUpperBuffA) of a copy of the text.
std::string upperCase(const std::string& text);

// The platform's ANSI lower-casing (CharLowerBuffA) of a copy of the text.
std::string lowerCase(const std::string& text);

// Whether the two texts agree, letter case aside, over the length of the
// shorter one, by the platform's upper-casing: the test the prefix scan makes.
bool agrees(const std::string& title, const std::string& name);

// The titles of the current top-level windows that agree with `name`, other
// than `except` (the case's own fixture windows). A case calls it before a run
// to make sure that only its own windows can answer the name.
std::vector<std::string> titlesAgreeingWith(const std::string& name,
                                            const std::vector<Handle>& except = {});

// ---------------------------------------------------------------------------
// Running ZARVIK.exe

// A message box that the started process showed.
struct BoxRecord {
  Handle handle = 0;
  std::string caption;               // the box's own title
  std::string text;                  // the text control, id 0xFFFF
  std::vector<std::string> buttons;  // texts of the box's visible buttons, in child order
  std::vector<int> buttonIds;        // their control ids (IDOK, ...), in the same order
  Handle owner = 0;                  // GetWindow(box, GW_OWNER)
  // A visible icon control that shows an icon: a box without an icon style
  // still has the control, showing none.
  bool hasIcon = false;
};

struct RunOptions {
  std::uint32_t timeoutMs = 30000;  // the run is ended and timedOut set after this
  bool pressOk = true;              // close each box with its OK button once recorded
  // Called with each box as it is recorded (for a launcher that prints them).
  void (*onBox)(const BoxRecord& box) = nullptr;
};

struct RunResult {
  bool started = false;          // CreateProcessA succeeded
  std::uint32_t startError = 0;  // GetLastError when it did not
  bool timedOut = false;         // still running at the deadline; it was terminated
  std::uint32_t exitCode = 0;    // GetExitCodeProcess, all 32 bits
  std::vector<BoxRecord> boxes;  // in the order they appeared
};

// Starts `applicationPath` with CreateProcessA, the application name given and
// `commandLine` passed exactly as it is (it need not begin with the path).
// A path too long for CreateProcessA (MAX_PATH bytes and more) is started
// with CreateProcessW instead, as it is, then in its \\?\ form, with no
// current folder.
// Records every visible "#32770" window of the new process, pressing OK on each
// when options.pressOk, until the process ends or the timeout passes.
RunResult run(const std::string& applicationPath, const std::string& commandLine,
              const RunOptions& options = RunOptions());

// The full path of the ZARVIK.exe under test: the environment variable
// ZARVIK_EXE if set, else ZARVIK.exe beside the running test program.
std::string zarvikExe();

// A new empty folder for one case, under the temporary folder, named after
// `label` and made unique; `label` may hold blanks. Returns its full path
// without a trailing backslash, or the empty text on failure. The folder is
// remembered until takeCaseFolders.
std::string newCaseFolder(const std::string& label);

// The folders newCaseFolder made since the last call, oldest first; the list
// starts afresh.
std::vector<std::string> takeCaseFolders();

// The \\?\ form of an absolute ANSI path (converted from the ANSI code
// page), which the wide file functions take at any length.
std::wstring longPath(const std::string& path);

// Removes a folder with everything in it, long paths included. Returns
// whether it is gone.
bool removeTree(const std::string& folder);

// Whether this program runs under Wine rather than Windows: ntdll exports
// wine_get_version under Wine only. Cases mark with it, one line and a
// reason each, where the two platforms answer differently (difference.h).
bool runningOnWine();

// Whether this program runs under Wine as the Unix user root (uid 0, read
// from /proc/self/status through drive Z:). Wine keeps a file's read-only
// attribute as its Unix write permission, which does not stop root: such a
// Wine writes read-only files. False on Windows.
bool wineRunsAsRoot();

// Under Wine, the same file or folder as `path` spelled through drive Z:,
// which Wine maps to the Unix root: Z: and the Unix path of the file (its
// C: spelling leads there through the prefix's dosdevices\c: link). The
// empty text on Windows or when Wine cannot say.
std::string unixRootSpelling(const std::string& path);

// Copies ZARVIK.exe into a new case folder and returns the copy's full path,
// or the empty text on failure. No two calls share a folder, so no two cases
// share a results file.
std::string copyZarvik(const std::string& label);

// The command line of a normal start: the path in double quotes, a blank and
// the parameter text.
std::string quotedCommandLine(const std::string& path, const std::string& parameterText);

// Copies ZARVIK.exe for this case and runs it with quotedCommandLine. The
// copy's path is returned in *exePath when given.
RunResult runZarvik(const std::string& label, const std::string& parameterText,
                    std::string* exePath = nullptr, const RunOptions& options = RunOptions());

// ---------------------------------------------------------------------------
// The results file and its lock, as the program names them: the one place
// the tests spell that rule out, apart from the program itself.

// The results file a run of the executable at `exePath` writes: its full
// path lowered by the platform, with ".ini" in the place of a final ".exe";
// the empty text when the path does not end so (the program writes no file
// then).
std::string resultsFileOf(const std::string& exePath);

// The two names a run may give the lock of `resultsFile` (a full path, as
// resultsFileOf gives it): first the one made from the identity of its
// folder and its file name, then the one from the hash of the whole path,
// which a run falls back to when the folder cannot be opened or asked.
// Empty when the folder cannot be asked here either.
std::vector<std::string> lockNames(const std::string& resultsFile);

// The bytes of a file; *found tells whether it could be read.
std::string readFile(const std::string& path, bool* found = nullptr);

// Makes the file at `path` (absolute, of any length) hold exactly `bytes`,
// replacing one that is there; false when it cannot be written whole.
bool writeFile(const std::string& path, const std::string& bytes);

// Whether a file exists.
bool fileExists(const std::string& path);

// What GetFileInformationByHandle tells apart one file or folder from every
// other.
struct FileIdentity {
  std::uint32_t volumeSerialNumber = 0;
  std::uint32_t fileIndexHigh = 0;
  std::uint32_t fileIndexLow = 0;
};

// The identity of the file or folder at `path`; all zero when it cannot be
// opened or asked.
FileIdentity fileIdentity(const std::string& path);

// The last-write time of the file at `path` (a FILETIME as a number); 0
// when it cannot be opened or asked.
std::uint64_t lastWriteTime(const std::string& path);

// Sets the last-write time of the file at `path` `seconds` back from now,
// as if it was last written then; false when it cannot.
bool backdate(const std::string& path, std::uint32_t seconds);

// A window for failure messages: its handle in hex, title, class and owning
// process, or that it is gone; "0" for no window.
std::string describeWindow(Handle window);

// The folder part of a path (everything before the last backslash).
std::string folderOf(const std::string& path);

// Every "{H}" of `pattern` replaced by `handleText`: a table's texts that
// hold the handle of a window made at run time.
std::string withHandle(std::string pattern, const std::string& handleText);

// The HWND of a 32-bit handle value, and back (this header leaves windows.h
// out).
::HWND__* toHwnd(Handle window);
Handle toHandle(::HWND__* window);

}  // namespace harness
