// The window-system interface on the real platform: each function wraps one
// ANSI user32 or kernel32 call (getFileIdentity one of ntdll's, which
// kernel32 makes itself). Five of the bounded calls make theirs on the
// process's worker thread (CreateThread, SetEvent, WaitForSingleObject), and
// flashInfoSize makes none.
#include <windows.h>

#include <new>

#include "winsys/winsys.h"

// toHandle casts a window handle to a 32-bit number: in a build whose
// window handles were wider, it would cut them short without a warning. (A
// KernelObject is as wide as a pointer whatever the build.)
static_assert(sizeof(HWND) == sizeof(winsys::Handle), "a window handle fits a Handle whole");
static_assert(GW_HWNDNEXT == winsys::gwHwndNext && GW_CHILD == winsys::gwChild,
              "the GetWindow commands are the platform's");
static_assert(SW_SHOW == winsys::swShow && SW_RESTORE == winsys::swRestore,
              "the ShowWindow commands are the platform's");
static_assert(MB_OK == winsys::mbOk && MB_ICONINFORMATION == winsys::mbIconInformation,
              "the message box style is the platform's");
static_assert(FLASHW_ALL == winsys::flashwAll && FLASHW_TIMERNOFG == winsys::flashwTimerNoFg,
              "the flash flags are the platform's");
static_assert(MAX_PATH == winsys::maxPath, "the path buffer is the platform's MAX_PATH");
static_assert(WAIT_OBJECT_0 == winsys::waitObject0 && WAIT_ABANDONED == winsys::waitAbandoned &&
                  WAIT_TIMEOUT == winsys::waitTimeout && WAIT_FAILED == winsys::waitFailed,
              "the wait results are the platform's");
static_assert(WM_NULL == winsys::wmNull && SMTO_ABORTIFHUNG == winsys::smtoAbortIfHung,
              "the hung-thread probe's message and flag are the platform's");
static_assert(GENERIC_READ == winsys::genericRead && GENERIC_WRITE == winsys::genericWrite &&
                  FILE_READ_ATTRIBUTES == winsys::fileReadAttributes &&
                  FILE_SHARE_READ == winsys::fileShareRead &&
                  FILE_SHARE_WRITE == winsys::fileShareWrite &&
                  FILE_SHARE_DELETE == winsys::fileShareDelete && CREATE_NEW == winsys::createNew &&
                  CREATE_ALWAYS == winsys::createAlways && OPEN_EXISTING == winsys::openExisting &&
                  FILE_ATTRIBUTE_NORMAL == winsys::fileAttributeNormal &&
                  FILE_FLAG_BACKUP_SEMANTICS == winsys::fileFlagBackupSemantics &&
                  FILE_ATTRIBUTE_DIRECTORY == winsys::fileAttributeDirectory &&
                  INVALID_FILE_ATTRIBUTES == winsys::invalidFileAttributes,
              "the file access, sharing, disposition and attribute values are the platform's");

namespace winsys {
namespace {

HWND toHwnd(Handle window) {
  // A window handle is a number that the platform types as a pointer; this
  // cast is the conversion itself, not a pointer made up from arithmetic.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
}

Handle toHandle(HWND window) {
  return static_cast<Handle>(reinterpret_cast<UINT_PTR>(window));
}

HANDLE toPlatformHandle(KernelObject object) {
  // As for windows: the platform types the handle as a pointer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(object));
}

KernelObject toKernelObject(HANDLE object) {
  return static_cast<KernelObject>(reinterpret_cast<UINT_PTR>(object));
}

using SwitchToThisWindowProc = void(WINAPI*)(HWND, BOOL);

}  // namespace

std::uint32_t flashInfoSize() {
  return sizeof(FLASHWINFO);
}

const char* getCommandLine() {
  return GetCommandLineA();
}

void exitProcess(std::uint32_t code) {
  ExitProcess(code);
}

Handle findWindow(const char* className, const char* title) {
  return toHandle(FindWindowA(className, title));
}

Handle getDesktopWindow() {
  return toHandle(GetDesktopWindow());
}

Handle getWindow(Handle window, std::uint32_t command) {
  return toHandle(GetWindow(toHwnd(window), command));
}

int getWindowText(Handle window, char* buffer, int maxCount) {
  return GetWindowTextA(toHwnd(window), buffer, maxCount);
}

std::uint32_t charUpperBuff(char* text, std::uint32_t length) {
  return CharUpperBuffA(text, length);
}

std::uint32_t charLowerBuff(char* text, std::uint32_t length) {
  return CharLowerBuffA(text, length);
}

bool isDbcsLeadByte(std::uint8_t byte) {
  return IsDBCSLeadByte(byte) != FALSE;
}

void sleep(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

std::uint32_t tickCount() {
  return GetTickCount();
}

bool flashWindowEx(const FlashInfo& info) {
  FLASHWINFO request = {};
  request.cbSize = info.cbSize;
  request.hwnd = toHwnd(info.hwnd);
  request.dwFlags = info.dwFlags;
  request.uCount = info.uCount;
  request.dwTimeout = info.dwTimeout;
  return FlashWindowEx(&request) != FALSE;
}

bool isIconic(Handle window) {
  return IsIconic(toHwnd(window)) != FALSE;
}

bool showWindow(Handle window, int command) {
  return ShowWindow(toHwnd(window), command) != FALSE;
}

Handle getForegroundWindow() {
  return toHandle(GetForegroundWindow());
}

std::uint32_t getWindowThreadId(Handle window) {
  return GetWindowThreadProcessId(toHwnd(window), nullptr);
}

bool attachThreadInput(std::uint32_t attachThread, std::uint32_t toThread, bool attach) {
  return AttachThreadInput(attachThread, toThread, attach ? TRUE : FALSE) != FALSE;
}

bool setForegroundWindow(Handle window) {
  return SetForegroundWindow(toHwnd(window)) != FALSE;
}

Module getModuleHandle(const char* moduleName) {
  return GetModuleHandleA(moduleName);
}

Procedure getProcAddress(Module module, const char* procName) {
  // GetProcAddress returns FARPROC; the address travels as an opaque pointer.
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(const_cast<void*>(module)), procName);
  return reinterpret_cast<Procedure>(entry);
}

void callSwitchToThisWindow(Procedure entry, Handle window, bool altTab) {
  auto switchTo = reinterpret_cast<SwitchToThisWindowProc>(const_cast<void*>(entry));
  switchTo(toHwnd(window), altTab ? TRUE : FALSE);
}

bool getWindowRect(Handle window, Rect& rect) {
  RECT platformRect = {rect.left, rect.top, rect.right, rect.bottom};
  if (GetWindowRect(toHwnd(window), &platformRect) == FALSE) {
    return false;
  }
  rect = {platformRect.left, platformRect.top, platformRect.right, platformRect.bottom};
  return true;
}

bool moveWindow(Handle window, int x, int y, int width, int height, bool repaint) {
  return MoveWindow(toHwnd(window), x, y, width, height, repaint ? TRUE : FALSE) != FALSE;
}

namespace {

// One bounded call: what it is to do, and what it gave. The caller and the
// worker each hold it and let go of it once; the last to do so frees it, so
// a call that the caller has given up on still has its record when it
// lands.
struct Job {
  bool (*run)(Job& job) = nullptr;
  void (*destroy)(Job* job) = nullptr;
  bool result = false;
  LONG holders = 2;
};

template <typename Call>
bool runCallJob(Job& job);
template <typename Call>
void destroyCallJob(Job* job);

// A job with its call: the worker sees only the Job.
template <typename Call>
struct CallJob : Job {
  explicit CallJob(Call made) : Job{runCallJob<Call>, destroyCallJob<Call>}, call(made) {}
  Call call;
};

template <typename Call>
bool runCallJob(Job& job) {
  return static_cast<CallJob<Call>&>(job).call();
}

template <typename Call>
void destroyCallJob(Job* job) {
  delete static_cast<CallJob<Call>*>(job);
}

void letGo(Job* job) {
  if (InterlockedDecrement(&job->holders) == 0) job->destroy(job);
}

// The worker thread of the bounded calls and its two events: `ready` tells
// it that `job` holds its next call (null: its end), `done` tells the
// caller that the call returned. Held, like a job, by the caller and the
// worker thread, the last of them frees it.
struct Worker {
  HANDLE ready = nullptr;
  HANDLE done = nullptr;
  Job* job = nullptr;
  LONG holders = 2;
};

void letGo(Worker* worker) {
  if (InterlockedDecrement(&worker->holders) != 0) return;
  CloseHandle(worker->ready);
  CloseHandle(worker->done);
  delete worker;
}

// The worker's loop: each call handed over, until told to end. The events
// order the job's fields between the two threads.
DWORD WINAPI serveJobs(void* parameter) {
  auto* worker = static_cast<Worker*>(parameter);
  for (;;) {
    WaitForSingleObject(worker->ready, INFINITE);
    Job* job = worker->job;
    if (job == nullptr) break;
    job->result = job->run(*job);
    SetEvent(worker->done);
    letGo(job);
  }
  letGo(worker);
  return 0;
}

// A new worker thread, or null when it or its events cannot be made.
Worker* startWorker() {
  auto* worker = new (std::nothrow) Worker;
  if (worker == nullptr) return nullptr;
  worker->ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  worker->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = worker->ready != nullptr && worker->done != nullptr
                      ? CreateThread(nullptr, 0, serveJobs, worker, 0, nullptr)
                      : nullptr;
  if (thread == nullptr) {
    if (worker->ready != nullptr) CloseHandle(worker->ready);
    if (worker->done != nullptr) CloseHandle(worker->done);
    delete worker;
    return nullptr;
  }
  CloseHandle(thread);  // the thread runs on without its handle
  return worker;
}

// The worker the next bounded call goes to: null until the first call, and
// again after a call that did not return.
Worker* currentWorker = nullptr;

// Leaves the current worker to the call it is making: it ends once that
// call returns, if it ever does.
void giveUpWorker() {
  currentWorker->job = nullptr;
  SetEvent(currentWorker->ready);
  letGo(currentWorker);
  currentWorker = nullptr;
}

// Hands `call` (a copy of it, with copies of its arguments) to the worker
// and waits at most `milliseconds` for it to return.
template <typename Call>
BoundedResult callWithin(Call call, std::uint32_t milliseconds) {
  BoundedResult outcome;
  if (currentWorker == nullptr) currentWorker = startWorker();
  if (currentWorker == nullptr) return outcome;
  Job* job = new (std::nothrow) CallJob<Call>(call);
  if (job == nullptr) return outcome;
  currentWorker->job = job;
  SetEvent(currentWorker->ready);
  outcome.returned = WaitForSingleObject(currentWorker->done, milliseconds) == WAIT_OBJECT_0;
  if (outcome.returned) {
    outcome.result = job->result;
  } else {
    giveUpWorker();
  }
  letGo(job);
  return outcome;
}

}  // namespace

BoundedResult flashWindowExWithin(const FlashInfo& info, std::uint32_t milliseconds) {
  return callWithin([info] { return flashWindowEx(info); }, milliseconds);
}

BoundedResult showWindowWithin(Handle window, int command, std::uint32_t milliseconds) {
  return callWithin([window, command] { return showWindow(window, command); }, milliseconds);
}

BoundedResult setForegroundWindowWithin(Handle window, std::uint32_t milliseconds) {
  return callWithin([window] { return setForegroundWindow(window); }, milliseconds);
}

BoundedResult callSwitchToThisWindowWithin(Procedure entry, Handle window, bool altTab,
                                           std::uint32_t milliseconds) {
  return callWithin(
      [entry, window, altTab] {
        callSwitchToThisWindow(entry, window, altTab);
        return true;
      },
      milliseconds);
}

BoundedResult moveWindowWithin(Handle window, int x, int y, int width, int height, bool repaint,
                               std::uint32_t milliseconds) {
  return callWithin([=] { return moveWindow(window, x, y, width, height, repaint); }, milliseconds);
}

BoundedResult sendMessageWithin(Handle window, std::uint32_t message, std::uint32_t flags,
                                std::uint32_t milliseconds) {
  BoundedResult outcome;
  DWORD_PTR result = 0;
  outcome.returned =
      SendMessageTimeoutA(toHwnd(window), message, 0, 0, flags, milliseconds, &result) != 0;
  outcome.result = outcome.returned;
  return outcome;
}

int messageBox(const char* text, const char* caption, std::uint32_t style) {
  return MessageBoxA(nullptr, text, caption, style);
}

std::uint32_t getModuleFileName(Module module, char* buffer, std::uint32_t size) {
  return GetModuleFileNameA(static_cast<HMODULE>(const_cast<void*>(module)), buffer, size);
}

bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
  return WritePrivateProfileStringA(section, key, value, fileName) != FALSE;
}

bool getDiskFreeSpace(const char* folder, std::uint64_t& freeBytes, std::uint32_t& clusterBytes) {
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (GetDiskFreeSpaceA(folder, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) ==
      FALSE) {
    return false;
  }
  clusterBytes = sectorsPerCluster * bytesPerSector;
  freeBytes = static_cast<std::uint64_t>(freeClusters) * clusterBytes;
  return true;
}

// NtQueryVolumeInformationFile, as ntdll exports it, and the record it fills
// for FileFsFullSizeInformation (the driver kit's
// FILE_FS_FULL_SIZE_INFORMATION).
struct IoStatusBlock {
  ULONG_PTR status;  // a union of the status and a pointer, as wide as the pointer
  ULONG_PTR information;
};
struct FullSizeInformation {
  LARGE_INTEGER totalAllocationUnits;
  LARGE_INTEGER callerAvailableAllocationUnits;
  LARGE_INTEGER actualAvailableAllocationUnits;
  ULONG sectorsPerAllocationUnit;
  ULONG bytesPerSector;
};
constexpr ULONG fileFsFullSizeInformation = 7;
using QueryVolumeInformationFile = LONG(WINAPI*)(HANDLE, IoStatusBlock*, void*, ULONG, ULONG);

// The entry `name` of ntdll, which every process has loaded; null where it
// has none. Looked up at each call: a run makes a few, and the lookup takes
// microseconds.
FARPROC ntdllEntry(const char* name) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll == nullptr ? nullptr : GetProcAddress(ntdll, name);
}

bool getDiskFreeSpaceOf(KernelObject file, std::uint64_t& freeBytes, std::uint32_t& clusterBytes) {
  const auto query = reinterpret_cast<QueryVolumeInformationFile>(
      reinterpret_cast<void*>(ntdllEntry("NtQueryVolumeInformationFile")));
  IoStatusBlock status = {};
  FullSizeInformation size = {};
  if (query == nullptr ||
      query(toPlatformHandle(file), &status, &size, sizeof size, fileFsFullSizeInformation) < 0) {
    return false;
  }
  clusterBytes = size.sectorsPerAllocationUnit * size.bytesPerSector;
  freeBytes =
      static_cast<std::uint64_t>(size.callerAvailableAllocationUnits.QuadPart) * clusterBytes;
  return true;
}

bool writePrivateProfileSection(const char* section, const char* keysAndValues,
                                const char* fileName) {
  return WritePrivateProfileSectionA(section, keysAndValues, fileName) != FALSE;
}

std::uint32_t getFileAttributes(const char* fileName) {
  return GetFileAttributesA(fileName);
}

KernelObject createFile(const char* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
  HANDLE file = CreateFileA(fileName, desiredAccess, shareMode, nullptr, creationDisposition,
                            flagsAndAttributes, nullptr);
  return file == INVALID_HANDLE_VALUE ? noObject : toKernelObject(file);
}

// NtQueryInformationFile, as ntdll exports it, and the record it fills for
// FileInternalInformation (the driver kit's FILE_INTERNAL_INFORMATION).
struct InternalInformation {
  LARGE_INTEGER indexNumber;
};
constexpr ULONG fileInternalInformation = 6;
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatusBlock*, void*, ULONG, ULONG);

bool getFileIdentity(KernelObject file, FileIdentity& identity) {
  const auto query = reinterpret_cast<QueryInformationFile>(
      reinterpret_cast<void*>(ntdllEntry("NtQueryInformationFile")));
  if (query == nullptr) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileInformationByHandle(toPlatformHandle(file), &information) == FALSE) return false;
    identity = {information.nFileIndexHigh, information.nFileIndexLow};
    return true;
  }
  IoStatusBlock status = {};
  InternalInformation internal = {};
  if (query(toPlatformHandle(file), &status, &internal, sizeof internal, fileInternalInformation) <
      0) {
    return false;
  }
  identity = {static_cast<std::uint32_t>(internal.indexNumber.HighPart),
              internal.indexNumber.LowPart};
  return true;
}

bool getFileInformation(KernelObject file, FileInformation& information) {
  FILETIME written = {};
  FileIdentity identity;
  if (!getFileIdentity(file, identity) ||
      GetFileTime(toPlatformHandle(file), nullptr, nullptr, &written) == FALSE) {
    return false;
  }
  information.identity = identity;
  information.lastWriteTime =
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return true;
}

bool deleteFile(const char* fileName) {
  return DeleteFileA(fileName) != FALSE;
}

bool readFile(KernelObject file, char* buffer, std::uint32_t size, std::uint32_t& read) {
  DWORD got = 0;
  const bool ok = ReadFile(toPlatformHandle(file), buffer, size, &got, nullptr) != FALSE;
  read = ok ? got : 0;
  return ok;
}

bool writeFile(KernelObject file, const char* bytes, std::uint32_t size) {
  DWORD written = 0;
  return WriteFile(toPlatformHandle(file), bytes, size, &written, nullptr) != FALSE &&
         written == size;
}

bool setFilePointer(KernelObject file, std::uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(toPlatformHandle(file), distance, nullptr, FILE_BEGIN) != FALSE;
}

bool setEndOfFile(KernelObject file) {
  return SetEndOfFile(toPlatformHandle(file)) != FALSE;
}

bool getFileSize(KernelObject file, std::uint64_t& size) {
  LARGE_INTEGER length;
  if (GetFileSizeEx(toPlatformHandle(file), &length) == FALSE) return false;
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

bool flushFileBuffers(KernelObject file) {
  return FlushFileBuffers(toPlatformHandle(file)) != FALSE;
}

KernelObject createMutex(const char* name) {
  return toKernelObject(CreateMutexA(nullptr, FALSE, name));
}

std::uint32_t waitForSingleObject(KernelObject object, std::uint32_t milliseconds) {
  return WaitForSingleObject(toPlatformHandle(object), milliseconds);
}

bool releaseMutex(KernelObject mutex) {
  return ReleaseMutex(toPlatformHandle(mutex)) != FALSE;
}

bool closeHandle(KernelObject object) {
  return CloseHandle(toPlatformHandle(object)) != FALSE;
}

}  // namespace winsys
