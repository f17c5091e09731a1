// winsys: the window-system interface.
//
// Every effect the program has on the machine goes through these functions,
// each a thin wrapper of one ANSI user32 or kernel32 entry point (five of
// the bounded calls below make it on a worker thread; flashInfoSize makes
// none). Two
// implementations exist and are chosen at link time: win32.cpp calls the
// platform (the only file that includes windows.h); tests/sim/sim.cpp is the
// simulated window system that the host programs link instead (see sim.h).
//
// Texts go in as zero-terminated ANSI byte strings; a null pointer is passed
// where the platform call takes one. Failures are never reported: each
// function returns what the platform call returned (a zero handle, a zero
// length) and the caller carries on.
#pragma once

#include <cstdint>
#include <type_traits>

namespace winsys {

// A 32-bit window handle; 0 means no window. It is the number the program
// returns as its exit code.
using Handle = std::uint32_t;

// The platform's RECT: signed 32-bit screen coordinates.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The platform's FLASHWINFO, field for field.
struct FlashInfo {
  std::uint32_t cbSize = 0;
  Handle hwnd = 0;
  std::uint32_t dwFlags = 0;
  std::uint32_t uCount = 0;
  std::uint32_t dwTimeout = 0;
};

// The size of the platform's FLASHWINFO, for FlashInfo::cbSize.
std::uint32_t flashInfoSize();

// An opaque module handle or procedure address; null for none.
using Module = const void*;
using Procedure = const void*;

// A kernel object's handle (a mutex, an open file or folder); noObject for
// none. A type of its own: on i686 it is as wide as a window handle, and a
// plain number would let one be passed where the other is wanted.
enum class KernelObject : std::uintptr_t {};
constexpr KernelObject noObject{};

static_assert(!std::is_convertible_v<KernelObject, Handle> &&
                  !std::is_convertible_v<Handle, KernelObject>,
              "a kernel object is no window handle, and a window handle no kernel object");

// What tells one file or folder from every other on its volume: the index
// its file system gave it, the file reference number that
// GetFileInformationByHandle reports as nFileIndexHigh and nFileIndexLow.
// The volume's serial number is left out: under Wine asking for it is a
// round trip to another process (the mount manager), about half a
// millisecond a call and 1.5 ms the first, more than all else a writing run
// asks of its files.
struct FileIdentity {
  std::uint32_t fileIndexHigh = 0;
  std::uint32_t fileIndexLow = 0;
};

// What tells apart an open file, and when it was last written
// (ftLastWriteTime: 100-nanosecond units since 1601, as the volume keeps
// it; moved by every write, a rewrite of the same bytes too).
struct FileInformation {
  FileIdentity identity;
  std::uint64_t lastWriteTime = 0;
};

constexpr std::uint32_t gwHwndNext = 2;                        // GW_HWNDNEXT
constexpr std::uint32_t gwChild = 5;                           // GW_CHILD
constexpr int swShow = 5;                                      // SW_SHOW
constexpr int swRestore = 9;                                   // SW_RESTORE
constexpr std::uint32_t mbOk = 0x0;                            // MB_OK
constexpr std::uint32_t mbIconInformation = 0x40;              // MB_ICONINFORMATION
constexpr std::uint32_t flashwAll = 3;                         // FLASHW_ALL
constexpr std::uint32_t flashwTimerNoFg = 12;                  // FLASHW_TIMERNOFG
constexpr std::uint32_t maxPath = 260;                         // MAX_PATH
constexpr std::uint32_t waitObject0 = 0x0;                     // WAIT_OBJECT_0
constexpr std::uint32_t waitAbandoned = 0x80;                  // WAIT_ABANDONED
constexpr std::uint32_t waitTimeout = 0x102;                   // WAIT_TIMEOUT
constexpr std::uint32_t waitFailed = 0xFFFFFFFF;               // WAIT_FAILED
constexpr std::uint32_t wmNull = 0x0000;                       // WM_NULL
constexpr std::uint32_t smtoAbortIfHung = 0x0002;              // SMTO_ABORTIFHUNG
constexpr std::uint32_t genericRead = 0x80000000;              // GENERIC_READ
constexpr std::uint32_t genericWrite = 0x40000000;             // GENERIC_WRITE
constexpr std::uint32_t fileReadAttributes = 0x0080;           // FILE_READ_ATTRIBUTES
constexpr std::uint32_t fileShareRead = 0x1;                   // FILE_SHARE_READ
constexpr std::uint32_t fileShareWrite = 0x2;                  // FILE_SHARE_WRITE
constexpr std::uint32_t fileShareDelete = 0x4;                 // FILE_SHARE_DELETE
constexpr std::uint32_t createNew = 1;                         // CREATE_NEW
constexpr std::uint32_t createAlways = 2;                      // CREATE_ALWAYS
constexpr std::uint32_t openExisting = 3;                      // OPEN_EXISTING
constexpr std::uint32_t fileAttributeNormal = 0x80;            // FILE_ATTRIBUTE_NORMAL
constexpr std::uint32_t fileFlagBackupSemantics = 0x02000000;  // FILE_FLAG_BACKUP_SEMANTICS
constexpr std::uint32_t fileAttributeDirectory = 0x10;         // FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t invalidFileAttributes = 0xFFFFFFFF;    // INVALID_FILE_ATTRIBUTES

// GetCommandLineA: the process's command line, program path at its head.
const char* getCommandLine();

// ExitProcess: ends the process with `code`; does not return.
[[noreturn]] void exitProcess(std::uint32_t code);

// FindWindowA: a top-level window of class `className` titled `title`;
// a null pointer places no condition on its side. 0 when none matches or
// the call fails.
Handle findWindow(const char* className, const char* title);

// GetDesktopWindow.
Handle getDesktopWindow();

// GetWindow with gwChild or gwHwndNext: the first child or the next window
// below `window` in the Z order; 0 at the end, or when `window` has gone.
Handle getWindow(Handle window, std::uint32_t command);

// GetWindowTextA: copies at most `maxCount` - 1 bytes of the title and a
// zero byte into `buffer`; returns the number of bytes copied, 0 for no
// title or on failure.
int getWindowText(Handle window, char* buffer, int maxCount);

// CharUpperBuffA and CharLowerBuffA: convert `length` bytes in place by the
// ANSI code page's rules; return the number of bytes processed.
std::uint32_t charUpperBuff(char* text, std::uint32_t length);
std::uint32_t charLowerBuff(char* text, std::uint32_t length);

// IsDBCSLeadByte: whether `byte` begins a two-byte character in the ANSI
// code page (never in a single-byte one such as 1252). In a double-byte code
// page the second byte of a character may be any of 0x40 to 0xFC, "\\"
// (0x5C) among them, so a text in it is walked from its start.
bool isDbcsLeadByte(std::uint8_t byte);

// Sleep.
void sleep(std::uint32_t milliseconds);

// GetTickCount: milliseconds since the system started, going round to 0
// after 2^32 (some 49.7 days); the difference of two readings is right
// across the wrap.
std::uint32_t tickCount();

// FlashWindowEx; returns the platform's result.
bool flashWindowEx(const FlashInfo& info);

// IsIconic: whether `window` is minimised.
bool isIconic(Handle window);

// ShowWindow with swShow or swRestore; returns the platform's result.
bool showWindow(Handle window, int command);

// GetForegroundWindow: 0 when no window is in the foreground.
Handle getForegroundWindow();

// GetWindowThreadProcessId with no process id asked for: the id of the
// thread that created `window`, 0 when it has gone.
std::uint32_t getWindowThreadId(Handle window);

// AttachThreadInput.
bool attachThreadInput(std::uint32_t attachThread, std::uint32_t toThread, bool attach);

// SetForegroundWindow.
bool setForegroundWindow(Handle window);

// GetModuleHandleA and GetProcAddress: null when not found.
Module getModuleHandle(const char* moduleName);
Procedure getProcAddress(Module module, const char* procName);

// Calls `entry`, the address of SwitchToThisWindow that getProcAddress gave,
// with `window` and `altTab`.
void callSwitchToThisWindow(Procedure entry, Handle window, bool altTab);

// GetWindowRect: fills `rect`; false when it fails, leaving `rect` as given.
bool getWindowRect(Handle window, Rect& rect);

// MoveWindow.
bool moveWindow(Handle window, int x, int y, int width, int height, bool repaint);

// ---------------------------------------------------------------------------
// Calls bounded in time
//
// FlashWindowEx, ShowWindow, SetForegroundWindow, SwitchToThisWindow and
// MoveWindow, given a window of another thread, may send that thread
// messages and wait until it has handled them, however long that takes: for
// ever, for a thread that has stopped taking messages or blocks in its
// handler. The first five functions here hand the one call above to the
// process's worker thread (made with CreateThread at the first of them, and
// kept for the calls after it, which it makes one after the other) and wait
// for it at most `milliseconds` (WaitForSingleObject).
//
// A call that has not returned by then is given up: the worker is left to
// it, and the next bounded call gets a new worker. The call goes on
// waiting and takes effect once the window's thread gets to it, which may
// be after the process has ended: a message the call has sent stays with
// the window's thread when the sender ends (so a move blocked in the
// target's handler moves the window seconds after the program has exited).
// It holds copies of its arguments and a record of its own, freed by the
// last of the caller and the worker to let go of it, and nothing of the
// caller's.
//
// The bounded calls are made from one thread at a time, and `window` must
// not belong to that thread: it would have to handle the messages while it
// waits, and the call could only run out of time.

// What came of a bounded call.
struct BoundedResult {
  bool returned = false;  // the call returned within the bound
  bool result = false;    // and gave this result (false when it did not return)
};

// flashWindowEx, showWindow, setForegroundWindow, callSwitchToThisWindow and
// moveWindow above, bounded. When no worker or record can be made for the
// call it is not made, and counts as not returned, at once.
BoundedResult flashWindowExWithin(const FlashInfo& info, std::uint32_t milliseconds);
BoundedResult showWindowWithin(Handle window, int command, std::uint32_t milliseconds);
BoundedResult setForegroundWindowWithin(Handle window, std::uint32_t milliseconds);
BoundedResult callSwitchToThisWindowWithin(Procedure entry, Handle window, bool altTab,
                                           std::uint32_t milliseconds);
BoundedResult moveWindowWithin(Handle window, int x, int y, int width, int height, bool repaint,
                               std::uint32_t milliseconds);

// SendMessageTimeoutA with `message`, wParam and lParam 0, `flags` and a
// bound of `milliseconds`, which the platform keeps itself (no thread of its
// own): returned when the thread that owns `window` handled the message in
// time. Not returned when the bound passed, when smtoAbortIfHung is given
// and the platform already takes that thread for hung (then at once), or
// when `window` has gone (at once).
BoundedResult sendMessageWithin(Handle window, std::uint32_t message, std::uint32_t flags,
                                std::uint32_t milliseconds);

// MessageBoxA with no owner window, and text, caption and style; returns
// when the box is closed, with the id of the button pressed, 0 on failure.
int messageBox(const char* text, const char* caption, std::uint32_t style);

// GetModuleFileNameA for `module` (null: the executable): copies the path
// into `buffer` of `size` bytes and returns the number of bytes copied
// without the zero byte; `size` when the path was cut short (the platform
// may then leave no zero byte), 0 on failure.
std::uint32_t getModuleFileName(Module module, char* buffer, std::uint32_t size);

// WritePrivateProfileStringA: a null `value` deletes the key, a null `key`
// the whole section. False on failure. The platform rewrites the whole file
// (truncated, then written) only for a value that changes; a rewrite that
// finds the disk full fails and leaves the file cut.
bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// GetDiskFreeSpaceA for `folder` (a folder's path with its trailing
// backslash): sets `freeBytes` to the free clusters the caller may still
// use (a quota counted) times the size of a cluster, and `clusterBytes` to
// that size; false on failure, leaving both as given.
bool getDiskFreeSpace(const char* folder, std::uint64_t& freeBytes, std::uint32_t& clusterBytes);
// The same for the volume that holds the open file `file`, asked through it
// (NtQueryVolumeInformationFile's FileFsFullSizeInformation, found in ntdll
// at each call), without opening the volume's root as GetDiskFreeSpaceA
// does; false on failure or where ntdll does not have it, leaving both as
// given.
bool getDiskFreeSpaceOf(KernelObject file, std::uint64_t& freeBytes, std::uint32_t& clusterBytes);

// WritePrivateProfileSectionA: `keysAndValues` is a list of "key=value"
// texts, each ended by a zero byte and the list by one more. Every section
// named `section` (ASCII case ignored) loses all its lines; the first of
// them then gets the list's keys in its order, and the others stay empty.
// With no such section, one is added at the end of the file (the file is
// made when there is none). False on failure.
bool writePrivateProfileSection(const char* section, const char* keysAndValues,
                                const char* fileName);

// GetFileAttributesA: the attributes of the file or folder at `fileName`,
// invalidFileAttributes when there is none (or it cannot be asked).
std::uint32_t getFileAttributes(const char* fileName);

// CreateFileA with no security attributes and no template: opens or makes
// `fileName` with the access, sharing, disposition (createNew, which fails
// when any file or folder has the name; createAlways; openExisting) and
// flags given; with fileFlagBackupSemantics a folder can
// be opened as well. noObject on failure (the platform's INVALID_HANDLE_VALUE);
// the object is closed with closeHandle.
[[nodiscard]] KernelObject createFile(const char* fileName, std::uint32_t desiredAccess,
                                      std::uint32_t shareMode, std::uint32_t creationDisposition,
                                      std::uint32_t flagsAndAttributes);

// The identity of the open file or folder `file`: NtQueryInformationFile's
// FileInternalInformation, where GetFileInformationByHandle takes the index
// from, found in ntdll (loaded in every process) at each call, and
// GetFileInformationByHandle itself where ntdll does not have it. False on
// failure, leaving `identity` as given.
bool getFileIdentity(KernelObject file, FileIdentity& identity);
// The identity of `file`, as above, and its last-write time (GetFileTime).
bool getFileInformation(KernelObject file, FileInformation& information);

// DeleteFileA; false on failure (no such file, a read-only one, a folder).
// Wine answers TRUE for a file in a folder its user may not write, and the
// file stays; a caller that must know asks getFileAttributes afterwards. A
// file still open (shared for deleting) keeps its name until its last
// handle closes. A file made after one was removed may get the removed
// file's identity (Wine on ext4 does at once).
bool deleteFile(const char* fileName);

// Reading and writing an open file, at its file pointer, which starts at 0
// and moves on by what each call reads or writes.

// ReadFile: reads at most `size` bytes of `file` into `buffer` and sets
// `read` to the number read, 0 at the end of the file. False on failure (a
// file not opened for reading), with `read` 0.
bool readFile(KernelObject file, char* buffer, std::uint32_t size, std::uint32_t& read);

// WriteFile: writes the `size` bytes at `bytes`; true only when all of them
// were written.
bool writeFile(KernelObject file, const char* bytes, std::uint32_t size);

// SetFilePointerEx: puts the file pointer `offset` bytes from the start.
bool setFilePointer(KernelObject file, std::uint64_t offset);

// SetEndOfFile: the file ends at its file pointer, cut or grown to it.
bool setEndOfFile(KernelObject file);

// GetFileSizeEx: sets `size` to the file's length; false on failure.
bool getFileSize(KernelObject file, std::uint64_t& size);

// FlushFileBuffers: returns once what was written to `file` is on the disk
// (as far as the disk tells); needs a file opened for writing.
bool flushFileBuffers(KernelObject file);

// CreateMutexA with default security, not owned at first, named `name`
// (a name that begins Local\ lies in the session's namespace, and no further
// backslash may follow in it). When a mutex of that name exists already, in
// this or another process, the platform opens that one instead. noObject on
// failure, for example for a name that an object of another kind holds.
[[nodiscard]] KernelObject createMutex(const char* name);

// WaitForSingleObject: waits at most `milliseconds` for `object`. For a
// mutex, waitObject0 when the calling thread now owns it, waitAbandoned when
// it owns it after its last owner ended without releasing it, waitTimeout
// when another owner kept it all along, waitFailed on failure (a bad handle).
std::uint32_t waitForSingleObject(KernelObject object, std::uint32_t milliseconds);

// ReleaseMutex: gives up one ownership of `mutex`; false when the calling
// thread does not own it.
bool releaseMutex(KernelObject mutex);

// CloseHandle (of a mutex or a file): false when `object` is no open handle.
bool closeHandle(KernelObject object);

// The owner of a kernel object's handle (a mutex, an open file or folder):
// closes it when it goes out of scope, unless it holds noObject. Moved to a
// new owner (a function returns it so), never copied, so the handle closes
// once.
class [[nodiscard]] ScopedObject {
 public:
  explicit ScopedObject(KernelObject made) : object(made) {}
  ~ScopedObject() {
    if (object != noObject) closeHandle(object);
  }
  // The handle goes to the new owner; the old one holds noObject.
  ScopedObject(ScopedObject&& other) noexcept : object(other.object) { other.object = noObject; }
  ScopedObject& operator=(ScopedObject&&) = delete;
  ScopedObject(const ScopedObject&) = delete;
  ScopedObject& operator=(const ScopedObject&) = delete;

  [[nodiscard]] bool isOpen() const { return object != noObject; }
  [[nodiscard]] KernelObject get() const { return object; }

 private:
  KernelObject object;
};

}  // namespace winsys
