#include "harness.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "journal.h"
#include "lookup/lookup.h"

namespace harness {

HWND toHwnd(Handle window) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a window handle travels as its 32-bit value
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
}

Handle toHandle(HWND window) {
  return static_cast<Handle>(reinterpret_cast<UINT_PTR>(window));
}

namespace {

using lookup::titleBufferSize;  // what ZARVIK.exe gives GetWindowTextA
constexpr UINT destroyMessage = WM_APP + 1;
// wParam: an event to set once the thread has stopped; lParam: the event
// that lets it go on.
constexpr UINT stopMessage = WM_APP + 2;
constexpr DWORD fixtureWaitMs = 10000;
// The longest a StoppedThread keeps the fixture thread from its messages.
constexpr DWORD stoppedThreadMaxMs = 60000;
// wParam: how long the thread is busy before it handles what was sent to
// it; lParam: a SlowStart.
constexpr UINT slowMessage = WM_APP + 3;
constexpr int boxTextId = 0xFFFF;

std::string windowText(HWND window) {
  char buffer[titleBufferSize];
  int length = GetWindowTextA(window, buffer, titleBufferSize);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The whole text of a window, however long (a message box's text is).
std::string fullWindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  int got = GetWindowTextA(window, buffer.data(), length + 1);
  return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : std::string();
}

// A text for the harness's own failure texts: printable ASCII as is, every
// other byte as \xNN.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// The text converted from the ANSI code page.
std::wstring wide(const std::string& text) {
  int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                        length);
  }
  return converted;
}

std::string classNameOf(HWND window) {
  char buffer[256];
  int length = GetClassNameA(window, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The window property a HeldPositionChanges puts on its window, and the
// record it points to.
const char heldProperty[] = "ZarvikHeldPositionChanges";
struct PositionHold {
  HANDLE release = nullptr;  // set when the hold ends
  DWORD milliseconds = 0;
  UINT message = WM_WINDOWPOSCHANGING;  // or WM_ACTIVATE, its activations only
  LONG count = 0;
};

// The fixture windows' procedure: DefWindowProcA, behind the wait of a
// HeldPositionChanges.
LRESULT CALLBACK fixtureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* hold = static_cast<PositionHold*>(GetPropA(window, heldProperty));
  if (hold != nullptr && message == hold->message &&
      (message != WM_ACTIVATE || LOWORD(wParam) != WA_INACTIVE)) {
    InterlockedIncrement(&hold->count);
    WaitForSingleObject(hold->release, hold->milliseconds);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool registerClass(const std::string& className) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = fixtureWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the platform's way to name a system colour brush
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = className.c_str();
  return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// What createWindows and the fixture thread it starts share: the plans and
// what the thread made of them, and the event the thread sets once it has.
// Each side lets go of it once (letGo), and the last one to do so frees
// it, so that a thread that reports back only after createWindows has given
// up still finds all of it there.
struct FixtureStart {
  std::vector<WindowPlan> plans;
  FixtureWindows fixture;
  HANDLE ready = nullptr;
  LONG holders = 2;
};

void letGo(FixtureStart* start) {
  if (InterlockedDecrement(&start->holders) != 0) return;
  if (start->ready != nullptr) CloseHandle(start->ready);
  delete start;
}

// Stacks `windows` on top of every other window, the first uppermost: bottom
// first, each to the top. Under Wine the desktop can still reorder windows
// just after that (a window of the case before being destroyed, activation
// news from the X server arriving late on a busy machine), so the order is
// made again, with this thread's messages handled in between, until it holds
// or about two seconds have passed; createWindows checks the outcome.
void arrangeTopFirst(const std::vector<Handle>& windows) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      SetWindowPos(toHwnd(*it), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (windows.empty() || (inZOrder(windows) && zOrderIndex(windows.front()) == 0)) return;
    Sleep(50);
  }
}

// Creates the windows, stacks them and reports back; runs on the fixture thread.
void createOnThisThread(const std::vector<WindowPlan>& plans, FixtureWindows& fixture) {
  fixture.ok = true;
  for (const WindowPlan& plan : plans) {
    if (!registerClass(plan.className)) {
      fixture.ok = false;
      fixture.error = "RegisterClassA failed for class [" + printable(plan.className) + "]";
      return;
    }
    HWND made =
        CreateWindowExA(0, plan.className.c_str(), plan.title.c_str(), WS_OVERLAPPEDWINDOW, 100,
                        100, 320, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (made == nullptr) {
      fixture.ok = false;
      fixture.error = "CreateWindowExA failed for [" + printable(plan.title) + "]";
      return;
    }
    fixture.handles.push_back(toHandle(made));
    if (plan.minimized) {
      ShowWindow(made, SW_SHOWMINNOACTIVE);
    } else if (plan.visible) {
      ShowWindow(made, SW_SHOWNA);
    }
  }
  arrangeTopFirst(fixture.handles);
  for (std::size_t i = 0; i < plans.size(); ++i) {
    std::string title = windowText(toHwnd(fixture.handles[i]));
    if (title != plans[i].title.substr(0, titleBufferSize - 1)) {
      fixture.ok = false;
      fixture.error = "window " + std::to_string(i) + " reads back as [" + printable(title) +
                      "], set [" + printable(plans[i].title) + "]";
      return;
    }
  }
}

// What a SlowThread hands its fixture thread: the event that ends its slow
// time, and the one it sets once it has taken the hand-over (and no longer
// reads this record).
struct SlowStart {
  HANDLE end = nullptr;
  HANDLE entered = nullptr;
};

// The fixture thread of a SlowThread until `end` is set: each time
// messages that another thread sent it wait for it, it is busy for
// `milliseconds` first, then handles all of them (and what was posted). It
// waits for sent messages only, so that the platform's own messages to its
// windows cost no extra time; what is posted waits till the end.
void beSlow(DWORD milliseconds, HANDLE end) {
  for (;;) {
    const DWORD woken =
        MsgWaitForMultipleObjectsEx(1, &end, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (woken != WAIT_OBJECT_0 + 1) return;
    WaitForSingleObject(end, milliseconds);
    MSG message;
    // Only the sent messages: those posted wait for the normal loop.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

DWORD WINAPI fixtureThread(void* parameter) {
  auto* start = static_cast<FixtureStart*>(parameter);
  // A message queue exists before the caller may post to it.
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  createOnThisThread(start->plans, start->fixture);
  const std::vector<Handle> handles = start->fixture.handles;
  SetEvent(start->ready);
  letGo(start);

  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == destroyMessage) break;
    if (message.hwnd == nullptr && message.message == slowMessage) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the record travels as the message's value
      const SlowStart slow = *reinterpret_cast<const SlowStart*>(message.lParam);
      SetEvent(slow.entered);  // the record may go from here on
      beSlow(static_cast<DWORD>(message.wParam), slow.end);
      continue;
    }
    if (message.hwnd == nullptr && message.message == stopMessage) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the events travel as the message's values
      SetEvent(reinterpret_cast<HANDLE>(message.wParam));
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      WaitForSingleObject(reinterpret_cast<HANDLE>(message.lParam), stoppedThreadMaxMs);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  for (Handle made : handles) DestroyWindow(toHwnd(made));
  return 0;
}

struct Process {
  HANDLE process = nullptr;
  DWORD processId = 0;
};

struct BoxSearch {
  DWORD processId = 0;
  std::vector<HWND> boxes;
};

BOOL CALLBACK collectBox(HWND window, LPARAM parameter) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumWindows hands the record over as its LPARAM
  auto* search = reinterpret_cast<BoxSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window) && classNameOf(window) == "#32770") {
    search->boxes.push_back(window);
  }
  return TRUE;
}

BOOL CALLBACK collectBoxChild(HWND child, LPARAM parameter) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): as in collectBox
  auto* box = reinterpret_cast<BoxRecord*>(parameter);
  if (!IsWindowVisible(child)) return TRUE;
  std::string className = classNameOf(child);
  LONG style = GetWindowLongA(child, GWL_STYLE);
  if (className == "Button") {
    box->buttons.push_back(windowText(child));
    box->buttonIds.push_back(GetDlgCtrlID(child));
  } else if (className == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
    box->hasIcon = box->hasIcon || SendMessageA(child, STM_GETICON, 0, 0) != 0;
  }
  return TRUE;
}

BoxRecord readBox(HWND window) {
  BoxRecord box;
  box.handle = toHandle(window);
  box.caption = fullWindowText(window);
  HWND text = GetDlgItem(window, boxTextId);
  if (text != nullptr) box.text = fullWindowText(text);
  box.owner = toHandle(GetWindow(window, GW_OWNER));
  EnumChildWindows(window, collectBoxChild, reinterpret_cast<LPARAM>(&box));
  return box;
}

void pressOk(HWND box) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

void watchBoxes(DWORD processId, std::set<HWND>& seen, const RunOptions& options,
                RunResult& result) {
  BoxSearch search;
  search.processId = processId;
  EnumWindows(collectBox, reinterpret_cast<LPARAM>(&search));
  for (HWND box : search.boxes) {
    if (!seen.insert(box).second) {
      // Still open: the OK press may have been lost while the box was busy.
      if (options.pressOk) pressOk(box);
      continue;
    }
    BoxRecord record = readBox(box);
    if (options.onBox != nullptr) options.onBox(record);
    result.boxes.push_back(record);
    if (options.pressOk) pressOk(box);
  }
}

std::vector<std::string>& caseFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// Removes what `folder` (a \\?\ path) holds, then the folder itself. A
// linked folder is removed as a link; what it points to stays.
bool removeTreeOnce(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = folder + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      const DWORD attributes = found.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(child.c_str());
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryW(child.c_str());
      } else {
        removeTreeOnce(child);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  return RemoveDirectoryW(folder.c_str()) != FALSE ||
         GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

WindowPlan window(const std::string& title, const std::string& className) {
  WindowPlan plan;
  plan.title = title;
  plan.className = className;
  return plan;
}

WindowPlan hidden(const std::string& title, const std::string& className) {
  WindowPlan plan = window(title, className);
  plan.visible = false;
  return plan;
}

WindowPlan minimized(const std::string& title, const std::string& className) {
  WindowPlan plan = window(title, className);
  plan.minimized = true;
  return plan;
}

FixtureWindows createWindows(const std::vector<WindowPlan>& plans) {
  FixtureWindows fixture;
  auto* start = new FixtureStart;
  start->plans = plans;
  start->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD threadId = 0;
  HANDLE thread = start->ready == nullptr
                      ? nullptr
                      : CreateThread(nullptr, 0, fixtureThread, start, 0, &threadId);
  if (thread == nullptr) {
    letGo(start);  // the thread's share: it never ran
    letGo(start);
    fixture.error = "CreateThread failed";
    return fixture;
  }
  HANDLE waitFor[2] = {start->ready, thread};
  const DWORD waited = WaitForMultipleObjects(2, waitFor, FALSE, fixtureWaitMs);
  // Once the event is set the thread writes no more of the fixture.
  if (waited == WAIT_OBJECT_0) fixture = start->fixture;
  letGo(start);
  fixture.thread = thread;
  fixture.threadId = threadId;
  if (waited != WAIT_OBJECT_0) {
    fixture.ok = false;
    fixture.error = "the fixture thread did not report back";
    return fixture;
  }
  if (fixture.ok && !inZOrder(fixture.handles)) {
    fixture.ok = false;
    fixture.error = "the fixture windows are not in the asked Z order";
  }
  if (fixture.ok && !fixture.handles.empty() && zOrderIndex(fixture.handles.front()) != 0) {
    fixture.ok = false;
    fixture.error = "the first fixture window is not at the top of the Z order";
  }
  return fixture;
}

StoppedThread::StoppedThread(const FixtureWindows& fixture)
    : resume(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  HANDLE reached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  bool posted = resume != nullptr && reached != nullptr &&
                PostThreadMessageA(fixture.threadId, stopMessage, reinterpret_cast<WPARAM>(reached),
                                   reinterpret_cast<LPARAM>(resume)) != FALSE;
  if (posted) stopped = WaitForSingleObject(reached, fixtureWaitMs) == WAIT_OBJECT_0;
  // A thread that has the message but has not got to it yet will still set
  // `reached`: the event stays open for it.
  if (reached != nullptr && (stopped || !posted)) CloseHandle(reached);
}

StoppedThread::~StoppedThread() {
  if (resume == nullptr) return;
  SetEvent(static_cast<HANDLE>(resume));
  // After a failed stop the thread may still come to wait on it: it stays
  // open (and set) for that.
  if (stopped) CloseHandle(static_cast<HANDLE>(resume));
}

SlowThread::SlowThread(const FixtureWindows& fixture, std::uint32_t milliseconds)
    : end(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  auto* start = new SlowStart;
  start->end = static_cast<HANDLE>(end);
  start->entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const bool posted = end != nullptr && start->entered != nullptr &&
                      PostThreadMessageA(fixture.threadId, slowMessage, milliseconds,
                                         reinterpret_cast<LPARAM>(start)) != FALSE;
  slow = posted && WaitForSingleObject(start->entered, fixtureWaitMs) == WAIT_OBJECT_0;
  // A thread that has the message but has not got to it yet still reads the
  // record: it is left to it.
  if (posted && !slow) return;
  if (start->entered != nullptr) CloseHandle(start->entered);
  delete start;
}

SlowThread::~SlowThread() {
  if (end == nullptr) return;
  SetEvent(static_cast<HANDLE>(end));
  // The thread may still look at the event: it stays open, and set.
}

HeldPositionChanges::HeldPositionChanges(Handle target, std::uint32_t milliseconds,
                                         HeldMessage heldMessage)
    : window(target) {
  auto* record = new PositionHold;
  record->release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  record->milliseconds = milliseconds;
  record->message = heldMessage == HeldMessage::activation ? WM_ACTIVATE : WM_WINDOWPOSCHANGING;
  hold = record;
  held = record->release != nullptr && SetPropA(toHwnd(window), heldProperty, record) != FALSE;
}

HeldPositionChanges::~HeldPositionChanges() {
  auto* record = static_cast<PositionHold*>(hold);
  RemovePropA(toHwnd(window), heldProperty);
  if (record->release != nullptr) SetEvent(record->release);
  // The fixture thread reads the record in its handler, where it takes no
  // other message: once it has answered one, no handler of it still holds
  // the record. One that does not answer keeps it.
  DWORD_PTR ignored = 0;
  if (SendMessageTimeoutA(toHwnd(window), WM_NULL, 0, 0, SMTO_NORMAL, fixtureWaitMs, &ignored) ==
      0) {
    return;
  }
  if (record->release != nullptr) CloseHandle(record->release);
  delete record;
}

long HeldPositionChanges::count() const {
  return InterlockedCompareExchange(&static_cast<PositionHold*>(hold)->count, 0, 0);
}

void destroyWindows(FixtureWindows& fixture) {
  if (fixture.thread == nullptr) return;
  auto* thread = static_cast<HANDLE>(fixture.thread);
  PostThreadMessageA(fixture.threadId, destroyMessage, 0, 0);
  if (WaitForSingleObject(thread, fixtureWaitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "harness: fixture thread %lu did not end\n",
                 static_cast<unsigned long>(fixture.threadId));
  }
  CloseHandle(thread);
  fixture.thread = nullptr;
  fixture.handles.clear();
}

std::vector<WindowInfo> topLevelWindows() {
  std::vector<WindowInfo> windows;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w != nullptr;
       w = GetWindow(w, GW_HWNDNEXT)) {
    WindowInfo info;
    info.handle = toHandle(w);
    info.title = windowText(w);
    info.className = classNameOf(w);
    DWORD processId = 0;
    GetWindowThreadProcessId(w, &processId);
    info.processId = processId;
    info.visible = IsWindowVisible(w) != FALSE;
    windows.push_back(info);
  }
  return windows;
}

std::vector<std::string> topLevelTitles() {
  std::vector<std::string> titles;
  for (const WindowInfo& info : topLevelWindows()) {
    if (!info.title.empty()) titles.push_back(info.title);
  }
  return titles;
}

int zOrderIndex(Handle window) {
  int index = 0;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w != nullptr;
       w = GetWindow(w, GW_HWNDNEXT), ++index) {
    if (toHandle(w) == window) return index;
  }
  return -1;
}

bool inZOrder(const std::vector<Handle>& windowsTopFirst) {
  for (std::size_t i = 1; i < windowsTopFirst.size(); ++i) {
    if (toHandle(GetWindow(toHwnd(windowsTopFirst[i - 1]), GW_HWNDNEXT)) != windowsTopFirst[i]) {
      return false;
    }
  }
  return true;
}

Rect desktopRect() {
  return windowRect(toHandle(GetDesktopWindow()));
}

Rect windowRect(Handle window) {
  RECT rect = {};
  if (!GetWindowRect(toHwnd(window), &rect)) return Rect();
  return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

std::string upperCase(const std::string& text) {
  std::string copy = text;
  if (!copy.empty()) CharUpperBuffA(copy.data(), static_cast<DWORD>(copy.size()));
  return copy;
}

std::string lowerCase(const std::string& text) {
  std::string copy = text;
  if (!copy.empty()) CharLowerBuffA(copy.data(), static_cast<DWORD>(copy.size()));
  return copy;
}

bool agrees(const std::string& title, const std::string& name) {
  std::size_t n = std::min(title.size(), name.size());
  return upperCase(title.substr(0, n)) == upperCase(name.substr(0, n));
}

std::vector<std::string> titlesAgreeingWith(const std::string& name,
                                            const std::vector<Handle>& except) {
  std::vector<std::string> titles;
  for (const WindowInfo& info : topLevelWindows()) {
    if (info.title.empty()) continue;
    if (std::find(except.begin(), except.end(), info.handle) != except.end()) continue;
    if (agrees(info.title, name)) titles.push_back(info.title);
  }
  return titles;
}

namespace {

// A path too long for CreateProcessA started through CreateProcessW: the plain
// path first, then its \\?\ form, which some platforms want. No current
// folder is given, since one that long cannot be set.
bool startLongPath(const std::string& applicationPath, const std::string& commandLine,
                   PROCESS_INFORMATION& info) {
  std::wstring line = wide(commandLine);
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  for (const std::wstring& application : {wide(applicationPath), longPath(applicationPath)}) {
    if (CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
      return true;
    }
  }
  return false;
}

}  // namespace

RunResult run(const std::string& applicationPath, const std::string& commandLine,
              const RunOptions& options) {
  RunResult result;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  std::string folder = folderOf(applicationPath);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (applicationPath.size() < MAX_PATH) {
    result.started =
        CreateProcessA(applicationPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &info) != FALSE;
  } else {
    result.started = startLongPath(applicationPath, commandLine, info);
  }
  if (!result.started) {
    result.startError = GetLastError();
    return result;
  }
  CloseHandle(info.hThread);

  std::set<HWND> seen;
  ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
  while (true) {
    DWORD waited = WaitForSingleObject(info.hProcess, 10);
    if (waited == WAIT_OBJECT_0) break;
    watchBoxes(info.dwProcessId, seen, options, result);
    if (GetTickCount64() >= deadline) {
      result.timedOut = true;
      TerminateProcess(info.hProcess, 0xDEAD);
      WaitForSingleObject(info.hProcess, 5000);
      break;
    }
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(info.hProcess, &exitCode);
  result.exitCode = exitCode;
  CloseHandle(info.hProcess);
  return result;
}

std::string zarvikExe() {
  char buffer[MAX_PATH * 4];
  DWORD length = GetEnvironmentVariableA("ZARVIK_EXE", buffer, sizeof buffer);
  if (length > 0 && length < sizeof buffer) return std::string(buffer, length);
  length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return std::string();
  return folderOf(std::string(buffer, length)) + "\\ZARVIK.exe";
}

std::string newCaseFolder(const std::string& label) {
  char buffer[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof buffer, buffer);
  if (length == 0 || length > MAX_PATH) return std::string();
  std::string root = std::string(buffer, length) + "zarvik-e2e";
  CreateDirectoryA(root.c_str(), nullptr);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string folder = root;
    folder += "\\" + label + "-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++counter);
    if (CreateDirectoryA(folder.c_str(), nullptr)) {
      caseFolders().push_back(folder);
      return folder;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::string();
  }
  return std::string();
}

std::vector<std::string> takeCaseFolders() {
  std::vector<std::string> folders;
  folders.swap(caseFolders());
  return folders;
}

std::wstring longPath(const std::string& path) {
  return L"\\\\?\\" + wide(path);
}

bool removeTree(const std::string& folder) {
  const std::wstring path = longPath(folder);
  // Windows may hold an executable that has just ended open a moment longer
  // (a virus scanner reading it, say): a few tries, 100 ms apart.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (removeTreeOnce(path)) return true;
    Sleep(100);
  }
  return false;
}

bool runningOnWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool wineRunsAsRoot() {
  if (!runningOnWine()) return false;
  bool found = false;
  const std::string status = readFile("Z:\\proc\\self\\status", &found);
  const std::string uid = "\nUid:\t";
  const std::size_t at = status.find(uid);
  return found && at != std::string::npos && status.compare(at + uid.size(), 2, "0\t") == 0;
}

std::string unixRootSpelling(const std::string& path) {
  // Wine's own export: the Unix path of a DOS path, in the process heap.
  // cppcheck-suppress cstyleCast ; a function pointer type, not a cast
  using UnixFileName = char*(CDECL*)(const WCHAR*);
  auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixFileName == nullptr) return std::string();
  int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  char* unixPath = unixFileName(wide.c_str());
  if (unixPath == nullptr) return std::string();
  std::string spelled = std::string("Z:") + unixPath;
  HeapFree(GetProcessHeap(), 0, unixPath);
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  return spelled;
}

std::string copyZarvik(const std::string& label) {
  std::string folder = newCaseFolder(label);
  if (folder.empty()) return std::string();
  std::string copy = folder + "\\ZARVIK.exe";
  if (!CopyFileA(zarvikExe().c_str(), copy.c_str(), TRUE)) return std::string();
  return copy;
}

std::string quotedCommandLine(const std::string& path, const std::string& parameterText) {
  return "\"" + path + "\" " + parameterText;
}

RunResult runZarvik(const std::string& label, const std::string& parameterText,
                    std::string* exePath, const RunOptions& options) {
  std::string copy = copyZarvik(label);
  if (exePath != nullptr) *exePath = copy;
  if (copy.empty()) {
    RunResult result;
    result.startError = GetLastError();
    return result;
  }
  return run(copy, quotedCommandLine(copy, parameterText), options);
}

std::string resultsFileOf(const std::string& exePath) {
  std::string path = exePath;
  const bool absolute = path.rfind("\\\\", 0) == 0 || (path.size() > 2 && path[1] == ':');
  if (!absolute) {
    DWORD length = GetFullPathNameA(exePath.c_str(), 0, nullptr, nullptr);
    if (length == 0) return std::string();
    std::vector<char> full(length);
    length = GetFullPathNameA(exePath.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size()) return std::string();
    path.assign(full.data(), length);
  }
  path = lowerCase(path);
  const std::string exe = ".exe";
  if (path.size() < exe.size() || path.compare(path.size() - exe.size(), exe.size(), exe) != 0) {
    return std::string();
  }
  return path.replace(path.size() - exe.size(), exe.size(), ".ini");
}

namespace {

std::string hexDigits(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::vector<std::string> lockNames(const std::string& resultsFile) {
  // The last backslash as a character of the ANSI code page, found the
  // platform's way: CharPrevA steps back over a whole two-byte character,
  // whose second byte may be 0x5C.
  const char* const start = resultsFile.c_str();
  const char* at = start + resultsFile.size();
  while (at != start) {
    at = CharPrevA(start, at);
    if (*at == '\\') break;
  }
  if (*at != '\\') return {};
  const auto slash = static_cast<std::size_t>(at - start);
  const std::string folder = resultsFile.substr(0, slash + 1);
  HANDLE handle = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info = {};
  const BOOL known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known) return {};
  const std::string fileName = lowerCase(resultsFile.substr(slash + 1));
  return {"Local\\Zarvik." + hexDigits(info.nFileIndexHigh, 8) + hexDigits(info.nFileIndexLow, 8) +
              "." + hexDigits(journal::fnv1a(fileName), 16),
          "Local\\Zarvik." + hexDigits(journal::fnv1a(lowerCase(resultsFile)), 16)};
}

std::string readFile(const std::string& path, bool* found) {
  if (found != nullptr) *found = false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  while (true) {
    ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE;
    if (!ok || got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  if (found != nullptr) *found = ok;
  return bytes;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(longPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok != FALSE && written == bytes.size();
}

bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint64_t lastWriteTime(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FILETIME written = {};
  const bool known = GetFileTime(file, nullptr, nullptr, &written) != FALSE;
  CloseHandle(file);
  return known ? (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime
               : 0;
}

bool backdate(const std::string& path, std::uint32_t seconds) {
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER then;
  then.LowPart = now.dwLowDateTime;
  then.HighPart = now.dwHighDateTime;
  then.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000u;
  const FILETIME written = {then.LowPart, then.HighPart};
  const bool set = SetFileTime(file, nullptr, nullptr, &written) != FALSE;
  CloseHandle(file);
  return set;
}

FileIdentity fileIdentity(const std::string& path) {
  FileIdentity identity;
  // Reading the attributes is all the asking needs, and opens a folder too.
  HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return identity;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (GetFileInformationByHandle(file, &info)) {
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  }
  CloseHandle(file);
  return identity;
}

std::string describeWindow(Handle window) {
  if (window == 0) return "0";
  char handle[16];
  std::snprintf(handle, sizeof handle, "0x%08X", static_cast<unsigned>(window));
  HWND w = toHwnd(window);
  if (!IsWindow(w)) return std::string(handle) + " (gone)";
  DWORD processId = 0;
  GetWindowThreadProcessId(w, &processId);
  return std::string(handle) + " [" + printable(windowText(w)) + "] class " +
         printable(classNameOf(w)) + ", process " + std::to_string(processId) +
         (IsWindowVisible(w) ? "" : ", hidden");
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string withHandle(std::string pattern, const std::string& handleText) {
  for (std::size_t at = pattern.find("{H}"); at != std::string::npos;
       at = pattern.find("{H}", at + handleText.size())) {
    pattern.replace(at, 3, handleText);
  }
  return pattern;
}

}  // namespace harness
