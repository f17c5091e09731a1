// The simulated window system. Each winsys function logs its call, checks
// whether the test made it fail, and then acts on the model in sim::State.
#include "sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace sim {

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

namespace {

State& machine() {
  static State instance;
  return instance;
}

std::string quoted(const char* text) {
  return text == nullptr ? std::string("null") : "\"" + std::string(text) + "\"";
}

// Logs one call, lets the clock run for it, and tells whether the test made
// it fail. A late call landing is not logged again.
bool logCall(const std::string& name, const std::string& args) {
  State& s = machine();
  if (s.landing) return false;
  auto duration = s.callMilliseconds.find(name);
  if (duration != s.callMilliseconds.end()) s.now += duration->second;
  std::string call = name + "(" + args + ")";
  s.calls.push_back(call);
  s.clock += 10000;
  bool fails = s.failing.count(name) != 0;
  if (s.afterCall) {
    s.afterCall(call);
  }
  return fails;
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// Windows-1252 case mapping, the ANSI code page of a Western machine.
unsigned char upperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

unsigned char lowerByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

// The element of `items` whose name equals `name`, ASCII case ignored, or null.
template <typename Item>
Item* findNamed(std::vector<Item>& items, const std::string& name) {
  auto found = std::find_if(items.begin(), items.end(), [&name](const Item& item) {
    return equalsIgnoringCase(item.name, name);
  });
  return found == items.end() ? nullptr : &*found;
}

ProfileFile* findProfileFile(const std::string& name) {
  return findNamed(machine().profiles, name);
}

// Whether `names` holds `name`, ASCII case ignored.
bool holdsName(const std::set<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&name](const std::string& n) { return equalsIgnoringCase(n, name); });
}

std::string bytesOf(const ProfileFile& file);

void removeProfileFile(const std::string& name) {
  State& s = machine();
  auto& profiles = s.profiles;
  for (const ProfileFile& f : profiles) {
    if (!equalsIgnoringCase(f.name, name)) continue;
    s.freedFileIndexes.push_back(f.fileIndex);
    if (s.freeBytes) *s.freeBytes += bytesOf(f).size();
  }
  profiles.erase(
      std::remove_if(profiles.begin(), profiles.end(),
                     [&name](const ProfileFile& f) { return equalsIgnoringCase(f.name, name); }),
      profiles.end());
}

// Whether a file can be made or written under `name`.
bool canMake(const char* name) {
  return name != nullptr && *name != '\0' && !holdsName(machine().unwritableFiles, name) &&
         !holdsName(machine().readOnlyFiles, name);
}

ProfileSection* findSection(ProfileFile& file, const std::string& name) {
  return findNamed(file.sections, name);
}

// The sections in the platform's layout.
std::string rendered(const std::vector<ProfileSection>& sections) {
  std::string bytes;
  for (const ProfileSection& section : sections) {
    bytes += "[" + section.name + "]\r\n";
    for (const auto& key : section.keys) bytes += key.first + "=" + key.second + "\r\n";
  }
  return bytes;
}

// The "[Section]" and "key=value" lines of `bytes` as sections; other lines
// are left out, as the profile functions skip them.
std::vector<ProfileSection> parsed(const std::string& bytes) {
  std::vector<ProfileSection> sections;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 2;
    const std::size_t equals = line.find('=');
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
    } else if (!sections.empty() && equals != std::string::npos) {
      sections.back().keys.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return sections;
}

std::string bytesOf(const ProfileFile& file) {
  return file.rawBytes ? *file.rawBytes : rendered(file.sections);
}

void setBytes(ProfileFile& file, const std::string& bytes) {
  std::vector<ProfileSection> sections = parsed(bytes);
  if (rendered(sections) == bytes) {
    file.sections = sections;
    file.rawBytes.reset();
  } else {
    file.sections.clear();
    file.rawBytes = bytes;
  }
  file.lastWriteTime = machine().clock;
}

// Makes `file` hold `bytes`, as far as the disk has room: what does not fit
// is left out, and the write fails.
bool store(ProfileFile& file, const std::string& bytes) {
  State& s = machine();
  const std::uint64_t had = bytesOf(file).size();
  if (s.freeBytes && bytes.size() > had + *s.freeBytes) {
    setBytes(file, bytes.substr(0, had + *s.freeBytes));
    s.freeBytes = 0;
    return false;
  }
  if (s.freeBytes) s.freeBytes = *s.freeBytes + had - bytes.size();
  setBytes(file, bytes);
  return true;
}

// A new, empty file named `name`, with an index of its own.
ProfileFile& addFile(const std::string& name) {
  State& s = machine();
  ProfileFile made;
  made.name = name;
  if (s.freedFileIndexes.empty()) {
    made.fileIndex = s.nextFileIndex++;
  } else {
    made.fileIndex = s.freedFileIndexes.back();
    s.freedFileIndexes.pop_back();
  }
  made.lastWriteTime = s.clock;
  s.profiles.push_back(made);
  return s.profiles.back();
}

bool isFolder(const std::string& name) {
  const auto& folders = machine().folders;
  return std::any_of(folders.begin(), folders.end(),
                     [&name](const auto& f) { return equalsIgnoringCase(f.first, name); });
}

// The open file behind `file`, or null when it is not open or its file has
// gone.
ProfileFile* openFile(winsys::KernelObject file) {
  auto open = machine().openFiles.find(file);
  return open == machine().openFiles.end() ? nullptr : findProfileFile(open->second);
}

// The position of the window with `handle` in `windows`, or windows.size().
// A walk asks about the window it has just read or the one below it, so the
// search tries there first; it keeps long simulated desktops linear.
std::size_t indexOfWindow(const std::vector<Window>& windows, Handle handle) {
  std::size_t& hint = machine().windowHint;
  if (hint < windows.size() && windows[hint].handle == handle) return hint;
  if (hint + 1 < windows.size() && windows[hint + 1].handle == handle) return ++hint;
  auto found = std::find_if(windows.begin(), windows.end(),
                            [handle](const Window& w) { return w.handle == handle; });
  return hint = static_cast<std::size_t>(found - windows.begin());
}

// A kernel object handle not given out before; handles go up in fours, as
// the platform's do.
winsys::KernelObject newKernelObject() {
  std::uintptr_t handle = machine().nextKernelObject;
  machine().nextKernelObject += 4;
  return winsys::KernelObject{handle};
}

// How long the thread of `window` takes to answer a call, and whether it
// ever does (a window that has gone answers nothing: the call fails at once).
struct Answer {
  bool answers = true;
  std::uint32_t delay = 0;
};

Answer answerOf(Handle window) {
  const State& s = machine();
  Answer answer;
  if (const Window* found = findWindow(window)) {
    answer.answers = s.hungThreads.count(found->threadId) == 0;
    auto late = s.answerDelays.find(found->threadId);
    if (late != s.answerDelays.end()) answer.delay = late->second;
  }
  return answer;
}

// A bounded call on `window` that `call` makes: whether the window's thread
// answers it within `milliseconds` is settled first; a call that will not
// return is made without effect, and its effect kept for later.
template <typename Call>
winsys::BoundedResult callWithin(Handle window, std::uint32_t milliseconds, Call call) {
  State& s = machine();
  const Answer answer = answerOf(window);
  winsys::BoundedResult outcome;
  outcome.returned = answer.answers && answer.delay < milliseconds;
  s.callWithoutEffect = !outcome.returned;
  const bool result = call();
  s.callWithoutEffect = false;
  outcome.result = outcome.returned && result;
  s.now += outcome.returned ? answer.delay : milliseconds;
  if (!outcome.returned) s.lateCalls.emplace_back([call] { call(); });
  return outcome;
}

// The marker values the simulation hands out as module and entry addresses.
const char user32Module[] = "user32.dll";
const char switchToThisWindowEntry[] = "SwitchToThisWindow";

}  // namespace

State& state() {
  return machine();
}

void reset() {
  machine() = State();
}

Window* findWindow(Handle handle) {
  auto& windows = machine().windows;
  std::size_t i = indexOfWindow(windows, handle);
  return i < windows.size() ? &windows[i] : nullptr;
}

void destroyWindow(Handle handle) {
  auto& windows = machine().windows;
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [handle](const Window& w) { return w.handle == handle; }),
                windows.end());
  if (machine().foreground == handle) machine().foreground = 0;
}

const ProfileFile* findProfile(const std::string& name) {
  return findProfileFile(name);
}

const std::string* profileValue(const std::string& file, const std::string& section,
                                const std::string& key) {
  ProfileFile* profile = findProfileFile(file);
  if (profile == nullptr) return nullptr;
  ProfileSection* found = findSection(*profile, section);
  if (found == nullptr) return nullptr;
  auto entry = std::find_if(found->keys.begin(), found->keys.end(),
                            [&key](const auto& k) { return equalsIgnoringCase(k.first, key); });
  return entry == found->keys.end() ? nullptr : &entry->second;
}

std::optional<std::string> fileBytes(const std::string& name) {
  const ProfileFile* file = findProfileFile(name);
  if (file == nullptr) return std::nullopt;
  return bytesOf(*file);
}

void putFile(const std::string& name, const std::string& bytes) {
  ProfileFile* file = findProfileFile(name);
  setBytes(file != nullptr ? *file : addFile(name), bytes);
}

void landLateCalls() {
  State& s = machine();
  std::vector<std::function<void()>> landing;
  landing.swap(s.lateCalls);
  s.landing = true;
  for (const auto& call : landing) call();
  s.landing = false;
}

std::vector<std::string> callsStartingWith(const std::string& prefix) {
  const auto& calls = machine().calls;
  std::vector<std::string> matching;
  std::copy_if(
      calls.begin(), calls.end(), std::back_inserter(matching),
      [&prefix](const std::string& call) { return call.compare(0, prefix.size(), prefix) == 0; });
  return matching;
}

}  // namespace sim

namespace winsys {

using sim::hex;
using sim::logCall;
using sim::machine;
using sim::quoted;

std::uint32_t flashInfoSize() {
  return sizeof(FlashInfo);
}

const char* getCommandLine() {
  logCall("GetCommandLineA", "");
  return machine().commandLine.c_str();
}

void exitProcess(std::uint32_t code) {
  logCall("ExitProcess", std::to_string(code));
  std::_Exit(static_cast<int>(code));
}

Handle findWindow(const char* className, const char* title) {
  if (logCall("FindWindowA", quoted(className) + ", " + quoted(title))) return 0;
  for (const sim::Window& window : machine().windows) {
    bool classMatches =
        className == nullptr || sim::equalsIgnoringCase(window.className, className);
    bool titleMatches = title == nullptr || sim::equalsIgnoringCase(window.title, title);
    if (classMatches && titleMatches) return window.handle;
  }
  return 0;
}

Handle getDesktopWindow() {
  logCall("GetDesktopWindow", "");
  return machine().desktop;
}

Handle getWindow(Handle window, std::uint32_t command) {
  if (logCall("GetWindow", hex(window) + ", " + std::to_string(command))) return 0;
  const auto& windows = machine().windows;
  if (command == gwChild) {
    return (window == machine().desktop && !windows.empty()) ? windows.front().handle : 0;
  }
  if (command == gwHwndNext) {
    std::size_t i = sim::indexOfWindow(windows, window);
    return i + 1 < windows.size() ? windows[i + 1].handle : 0;
  }
  return 0;
}

int getWindowText(Handle window, char* buffer, int maxCount) {
  bool fails = logCall("GetWindowTextA", hex(window) + ", " + std::to_string(maxCount));
  if (maxCount <= 0) return 0;
  buffer[0] = '\0';
  const sim::Window* found = sim::findWindow(window);
  if (fails || found == nullptr) return 0;
  std::size_t count = std::min(found->title.size(), static_cast<std::size_t>(maxCount - 1));
  std::memcpy(buffer, found->title.data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

std::uint32_t charUpperBuff(char* text, std::uint32_t length) {
  if (logCall("CharUpperBuffA",
              quoted(std::string(text, length).c_str()) + ", " + std::to_string(length))) {
    return 0;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(sim::upperByte(static_cast<unsigned char>(text[i])));
  }
  return length;
}

std::uint32_t charLowerBuff(char* text, std::uint32_t length) {
  if (logCall("CharLowerBuffA",
              quoted(std::string(text, length).c_str()) + ", " + std::to_string(length))) {
    return 0;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (machine().ansiCodePage != 932) {
      text[i] = static_cast<char>(sim::lowerByte(byte));
    } else if (isDbcsLeadByte(byte)) {
      ++i;  // a two-byte character, left as it is
    } else if (byte >= 'A' && byte <= 'Z') {
      text[i] = static_cast<char>(byte + 0x20);
    }
  }
  return length;
}

bool isDbcsLeadByte(std::uint8_t byte) {
  // Code page 932's lead bytes; 1252 has none.
  return machine().ansiCodePage == 932 &&
         ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

void sleep(std::uint32_t milliseconds) {
  logCall("Sleep", std::to_string(milliseconds));
}

std::uint32_t tickCount() {
  return machine().now;
}

bool flashWindowEx(const FlashInfo& info) {
  return !logCall("FlashWindowEx", "cbSize=" + std::to_string(info.cbSize) +
                                       ", hwnd=" + hex(info.hwnd) +
                                       ", dwFlags=" + std::to_string(info.dwFlags) +
                                       ", uCount=" + std::to_string(info.uCount) +
                                       ", dwTimeout=" + std::to_string(info.dwTimeout)) &&
         sim::findWindow(info.hwnd) != nullptr;
}

bool isIconic(Handle window) {
  if (logCall("IsIconic", hex(window))) return false;
  const sim::Window* found = sim::findWindow(window);
  return found != nullptr && found->minimised;
}

bool showWindow(Handle window, int command) {
  if (logCall("ShowWindow", hex(window) + ", " + std::to_string(command)) ||
      machine().callWithoutEffect) {
    return false;
  }
  sim::Window* found = sim::findWindow(window);
  if (found == nullptr) return false;
  bool wasVisible = found->visible;
  found->visible = true;
  if (command == swRestore) found->minimised = false;
  return wasVisible;
}

Handle getForegroundWindow() {
  if (logCall("GetForegroundWindow", "")) return 0;
  return machine().foreground;
}

std::uint32_t getWindowThreadId(Handle window) {
  if (logCall("GetWindowThreadProcessId", hex(window) + ", null")) return 0;
  const sim::Window* found = sim::findWindow(window);
  return found == nullptr ? 0 : found->threadId;
}

bool attachThreadInput(std::uint32_t attachThread, std::uint32_t toThread, bool attach) {
  return !logCall("AttachThreadInput", std::to_string(attachThread) + ", " +
                                           std::to_string(toThread) + ", " +
                                           (attach ? "TRUE" : "FALSE"));
}

bool setForegroundWindow(Handle window) {
  if (logCall("SetForegroundWindow", hex(window))) return false;
  if (machine().setForegroundMoves && sim::findWindow(window) != nullptr) {
    machine().foreground = window;
  }
  return machine().setForegroundResult;
}

Module getModuleHandle(const char* moduleName) {
  if (logCall("GetModuleHandleA", quoted(moduleName))) return nullptr;
  return (moduleName != nullptr && sim::equalsIgnoringCase(moduleName, sim::user32Module))
             ? sim::user32Module
             : nullptr;
}

Procedure getProcAddress(Module module, const char* procName) {
  bool fails =
      logCall("GetProcAddress", std::string(module == sim::user32Module ? "user32" : "null") +
                                    ", " + quoted(procName));
  if (fails || module != sim::user32Module || !machine().switchToThisWindowExported ||
      procName == nullptr || std::strcmp(procName, sim::switchToThisWindowEntry) != 0) {
    return nullptr;
  }
  return sim::switchToThisWindowEntry;
}

void callSwitchToThisWindow(Procedure entry, Handle window, bool altTab) {
  logCall("SwitchToThisWindow", hex(window) + ", " + (altTab ? "TRUE" : "FALSE"));
  if (!machine().callWithoutEffect && entry == sim::switchToThisWindowEntry &&
      sim::findWindow(window) != nullptr) {
    machine().foreground = window;
  }
}

bool getWindowRect(Handle window, Rect& rect) {
  if (logCall("GetWindowRect", hex(window))) return false;
  if (window == machine().desktop) {
    rect = machine().desktopRect;
    return true;
  }
  const sim::Window* found = sim::findWindow(window);
  if (found == nullptr) return false;
  rect = found->rect;
  return true;
}

bool moveWindow(Handle window, int x, int y, int width, int height, bool repaint) {
  if (logCall("MoveWindow", hex(window) + ", " + std::to_string(x) + ", " + std::to_string(y) +
                                ", " + std::to_string(width) + ", " + std::to_string(height) +
                                ", " + (repaint ? "TRUE" : "FALSE")) ||
      machine().callWithoutEffect) {
    return false;
  }
  sim::Window* found = sim::findWindow(window);
  if (found == nullptr) return false;
  found->rect = {x, y, static_cast<std::int32_t>(static_cast<std::int64_t>(x) + width),
                 static_cast<std::int32_t>(static_cast<std::int64_t>(y) + height)};
  return true;
}

BoundedResult flashWindowExWithin(const FlashInfo& info, std::uint32_t milliseconds) {
  const sim::Window* found = sim::findWindow(info.hwnd);
  if (found != nullptr && found->minimised) {
    return sim::callWithin(info.hwnd, milliseconds, [info] { return flashWindowEx(info); });
  }
  BoundedResult outcome;
  outcome.returned = true;
  outcome.result = flashWindowEx(info);
  return outcome;
}

BoundedResult showWindowWithin(Handle window, int command, std::uint32_t milliseconds) {
  return sim::callWithin(window, milliseconds,
                         [window, command] { return showWindow(window, command); });
}

BoundedResult callSwitchToThisWindowWithin(Procedure entry, Handle window, bool altTab,
                                           std::uint32_t milliseconds) {
  return sim::callWithin(window, milliseconds, [entry, window, altTab] {
    callSwitchToThisWindow(entry, window, altTab);
    return true;
  });
}

BoundedResult setForegroundWindowWithin(Handle window, std::uint32_t milliseconds) {
  static_cast<void>(milliseconds);  // the platform does not wait: see State
  BoundedResult outcome;
  outcome.returned = true;
  outcome.result = setForegroundWindow(window);
  return outcome;
}

BoundedResult sendMessageWithin(Handle window, std::uint32_t message, std::uint32_t flags,
                                std::uint32_t milliseconds) {
  // Settled before the call is logged, as for the other bounded calls.
  const sim::Answer answer = sim::answerOf(window);
  BoundedResult outcome;
  if (logCall("SendMessageTimeoutA", hex(window) + ", " + std::to_string(message) + ", 0, 0, " +
                                         std::to_string(flags) + ", " +
                                         std::to_string(milliseconds)) ||
      sim::findWindow(window) == nullptr) {
    return outcome;
  }
  outcome.returned = answer.answers && answer.delay < milliseconds;
  outcome.result = outcome.returned;
  machine().now += outcome.returned ? answer.delay : milliseconds;
  return outcome;
}

BoundedResult moveWindowWithin(Handle window, int x, int y, int width, int height, bool repaint,
                               std::uint32_t milliseconds) {
  return sim::callWithin(window, milliseconds,
                         [=] { return moveWindow(window, x, y, width, height, repaint); });
}

int messageBox(const char* text, const char* caption, std::uint32_t style) {
  if (logCall("MessageBoxA",
              "null, " + quoted(text) + ", " + quoted(caption) + ", " + hex(style))) {
    return 0;
  }
  machine().boxes.push_back(
      {text == nullptr ? "" : text, caption == nullptr ? "" : caption, style});
  return machine().messageBoxResult;
}

std::uint32_t getModuleFileName(Module module, char* buffer, std::uint32_t size) {
  if (logCall("GetModuleFileNameA",
              (module == nullptr ? std::string("null") : std::string("module")) + ", " +
                  std::to_string(size))) {
    return 0;
  }
  const std::string& path = machine().moduleFileName;
  if (path.size() >= size) {
    // Cut short: the whole buffer filled and no zero byte, as older Windows does.
    std::memcpy(buffer, path.data(), size);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<std::uint32_t>(path.size());
}

bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
  bool fails = logCall("WritePrivateProfileStringA", quoted(section) + ", " + quoted(key) + ", " +
                                                         quoted(value) + ", " + quoted(fileName));
  if (fails || section == nullptr || !sim::canMake(fileName)) return false;
  sim::ProfileFile* file = sim::findProfileFile(fileName);
  if (file == nullptr) {
    if (key == nullptr || value == nullptr) return true;  // nothing to delete
    file = &sim::addFile(fileName);
  }
  // The platform reads the lines it understands, changes them, and rewrites
  // the whole file when that changed anything.
  sim::ProfileFile changed = *file;
  if (changed.rawBytes) {
    changed.sections = sim::parsed(*changed.rawBytes);
    changed.rawBytes.reset();
  }
  auto& sections = changed.sections;
  sim::ProfileSection* found = sim::findSection(changed, section);
  if (key == nullptr) {
    sections.erase(std::remove_if(sections.begin(), sections.end(),
                                  [section](const sim::ProfileSection& s) {
                                    return sim::equalsIgnoringCase(s.name, section);
                                  }),
                   sections.end());
  } else if (found == nullptr) {
    if (value != nullptr) sections.push_back({section, {{key, value}}});
  } else {
    auto& keys = found->keys;
    auto entry = std::find_if(keys.begin(), keys.end(), [key](const auto& k) {
      return sim::equalsIgnoringCase(k.first, key);
    });
    if (value == nullptr) {
      if (entry != keys.end()) keys.erase(entry);
    } else if (entry != keys.end()) {
      entry->second = value;
    } else {
      keys.emplace_back(key, value);
    }
  }
  const std::string bytes = sim::rendered(sections);
  if (bytes == sim::bytesOf(*file) && !file->rawBytes) return true;
  return sim::store(*file, bytes) || machine().fullDiskProfileAnswer;
}

bool getDiskFreeSpace(const char* folder, std::uint64_t& freeBytes, std::uint32_t& clusterBytes) {
  if (logCall("GetDiskFreeSpaceA", quoted(folder))) return false;
  // A disk kept to the byte; an unlimited one has a terabyte free.
  freeBytes = machine().freeBytes.value_or(std::uint64_t{1} << 40);
  clusterBytes = 1;
  return true;
}

bool getDiskFreeSpaceOf(KernelObject file, std::uint64_t& freeBytes, std::uint32_t& clusterBytes) {
  if (logCall("NtQueryVolumeInformationFile", hex(static_cast<std::uint32_t>(file)))) return false;
  if (machine().openFiles.count(file) == 0) return false;
  freeBytes = machine().freeBytes.value_or(std::uint64_t{1} << 40);
  clusterBytes = 1;
  return true;
}

bool writePrivateProfileSection(const char* section, const char* keysAndValues,
                                const char* fileName) {
  // The list as one text, each of its texts followed by \0.
  std::vector<std::string> entries;
  std::string list = "null";
  if (keysAndValues != nullptr) {
    list = "\"";
    for (const char* entry = keysAndValues; *entry != '\0'; entry += std::strlen(entry) + 1) {
      entries.emplace_back(entry);
      list += entries.back() + "\\0";
    }
    list += "\"";
  }
  bool fails = logCall("WritePrivateProfileSectionA",
                       quoted(section) + ", " + list + ", " + quoted(fileName));
  // The program never makes this call to the empty name, whose refusal here
  // is no platform rule: Wine 8 answers TRUE there (tests/winsys).
  if (fails || section == nullptr || keysAndValues == nullptr || !sim::canMake(fileName)) {
    return false;
  }
  sim::ProfileFile* file = sim::findProfileFile(fileName);
  if (file == nullptr) file = &sim::addFile(fileName);
  sim::ProfileFile changed = *file;
  if (changed.rawBytes) {
    changed.sections = sim::parsed(*changed.rawBytes);
    changed.rawBytes.reset();
  }
  // Every section of the name is emptied; the first one takes the keys.
  for (sim::ProfileSection& named : changed.sections) {
    if (sim::equalsIgnoringCase(named.name, section)) named.keys.clear();
  }
  sim::ProfileSection* found = sim::findSection(changed, section);
  if (found == nullptr) {
    changed.sections.push_back({section, {}});
    found = &changed.sections.back();
  }
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) {
      found->keys.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
  }
  // The file is rewritten whatever it held, as far as the disk has room,
  // with the string writes' answer on a full disk.
  return sim::store(*file, sim::rendered(changed.sections)) || machine().fullDiskProfileAnswer;
}

std::uint32_t getFileAttributes(const char* fileName) {
  if (logCall("GetFileAttributesA", quoted(fileName))) return invalidFileAttributes;
  if (fileName != nullptr && sim::isFolder(fileName)) return fileAttributeDirectory;
  if (fileName == nullptr || sim::findProfileFile(fileName) == nullptr) {
    return invalidFileAttributes;
  }
  constexpr std::uint32_t archive = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
  constexpr std::uint32_t readOnly = 0x1;  // FILE_ATTRIBUTE_READONLY
  return sim::holdsName(machine().readOnlyFiles, fileName) ? archive | readOnly : archive;
}

KernelObject createFile(const char* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
  if (logCall("CreateFileA", quoted(fileName) + ", " + hex(desiredAccess) + ", " +
                                 std::to_string(shareMode) + ", null, " +
                                 std::to_string(creationDisposition) + ", " +
                                 hex(flagsAndAttributes) + ", null")) {
    return noObject;
  }
  if (fileName == nullptr) return noObject;
  sim::State& s = machine();
  if (sim::holdsName(s.lockedFiles, fileName)) return noObject;
  const bool folder = sim::isFolder(fileName);
  const bool exists = sim::findProfileFile(fileName) != nullptr;
  const bool writing = (desiredAccess & genericWrite) != 0;
  if (creationDisposition == createAlways || creationDisposition == createNew) {
    if (folder || !sim::canMake(fileName) || sim::holdsName(s.heldFiles, fileName)) {
      return noObject;
    }
    if (creationDisposition == createNew && exists) return noObject;
    sim::removeProfileFile(fileName);
    sim::addFile(fileName);
  } else {
    // A folder opens only with backup semantics; a file opened to write
    // must be writable.
    const bool opens = folder ? (flagsAndAttributes & fileFlagBackupSemantics) != 0
                              : exists && (!writing || sim::canMake(fileName));
    if (!opens) return noObject;
  }
  KernelObject file = sim::newKernelObject();
  s.openFiles[file] = fileName;
  s.filePointers[file] = 0;
  return file;
}

bool getFileIdentity(KernelObject file, FileIdentity& identity) {
  if (logCall("NtQueryInformationFile", hex(static_cast<std::uint32_t>(file)))) return false;
  const sim::State& s = machine();
  auto open = s.openFiles.find(file);
  if (open == s.openFiles.end()) return false;
  auto folder = std::find_if(s.folders.begin(), s.folders.end(), [&open](const auto& f) {
    return sim::equalsIgnoringCase(f.first, open->second);
  });
  if (folder != s.folders.end()) {
    identity = folder->second;
    return true;
  }
  const sim::ProfileFile* opened = sim::openFile(file);
  if (opened == nullptr) return false;
  identity = FileIdentity{0x2, opened->fileIndex};
  return true;
}

bool getFileInformation(KernelObject file, FileInformation& information) {
  if (!getFileIdentity(file, information.identity)) return false;
  if (logCall("GetFileTime", hex(static_cast<std::uint32_t>(file)))) return false;
  const sim::ProfileFile* opened = sim::openFile(file);
  information.lastWriteTime = opened == nullptr ? 0 : opened->lastWriteTime;
  return true;
}

bool deleteFile(const char* fileName) {
  if (logCall("DeleteFileA", quoted(fileName))) return false;
  const sim::State& s = machine();
  if (fileName == nullptr || sim::findProfileFile(fileName) == nullptr ||
      sim::holdsName(s.readOnlyFiles, fileName) || sim::holdsName(s.heldFiles, fileName) ||
      sim::holdsName(s.lockedFiles, fileName)) {
    return false;
  }
  if (!sim::holdsName(s.namesThatStay, fileName)) sim::removeProfileFile(fileName);
  return true;
}

bool readFile(KernelObject file, char* buffer, std::uint32_t size, std::uint32_t& read) {
  read = 0;
  if (logCall("ReadFile", hex(static_cast<std::uint32_t>(file)) + ", " + std::to_string(size))) {
    return false;
  }
  const sim::ProfileFile* opened = sim::openFile(file);
  if (opened == nullptr) return false;
  const std::string bytes = sim::bytesOf(*opened);
  std::uint64_t& pointer = machine().filePointers[file];
  if (pointer < bytes.size()) {
    read = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, bytes.size() - pointer));
    std::memcpy(buffer, bytes.data() + pointer, read);
  }
  pointer += read;
  return true;
}

bool writeFile(KernelObject file, const char* bytes, std::uint32_t size) {
  if (logCall("WriteFile", hex(static_cast<std::uint32_t>(file)) + ", " + std::to_string(size))) {
    return false;
  }
  sim::ProfileFile* opened = sim::openFile(file);
  if (opened == nullptr) return false;
  std::string now = sim::bytesOf(*opened);
  std::uint64_t& pointer = machine().filePointers[file];
  if (now.size() < pointer + size) now.resize(pointer + size, '\0');
  now.replace(pointer, size, bytes, size);
  const std::uint64_t had = sim::bytesOf(*opened).size();
  const bool written = sim::store(*opened, now);
  pointer = written ? pointer + size : std::max<std::uint64_t>(pointer, had);
  return written;
}

bool setFilePointer(KernelObject file, std::uint64_t offset) {
  if (logCall("SetFilePointerEx",
              hex(static_cast<std::uint32_t>(file)) + ", " + std::to_string(offset))) {
    return false;
  }
  if (machine().openFiles.count(file) == 0) return false;
  machine().filePointers[file] = offset;
  return true;
}

bool setEndOfFile(KernelObject file) {
  if (logCall("SetEndOfFile", hex(static_cast<std::uint32_t>(file)))) return false;
  sim::ProfileFile* opened = sim::openFile(file);
  if (opened == nullptr) return false;
  std::string now = sim::bytesOf(*opened);
  now.resize(machine().filePointers[file], '\0');
  return sim::store(*opened, now);
}

bool getFileSize(KernelObject file, std::uint64_t& size) {
  if (logCall("GetFileSizeEx", hex(static_cast<std::uint32_t>(file)))) return false;
  const sim::ProfileFile* opened = sim::openFile(file);
  if (opened == nullptr) return false;
  size = sim::bytesOf(*opened).size();
  return true;
}

bool flushFileBuffers(KernelObject file) {
  if (logCall("FlushFileBuffers", hex(static_cast<std::uint32_t>(file)))) return false;
  return sim::openFile(file) != nullptr;
}

KernelObject createMutex(const char* name) {
  if (logCall("CreateMutexA", "null, FALSE, " + quoted(name))) return noObject;
  sim::State& s = machine();
  KernelObject mutex = sim::newKernelObject();
  s.openMutexes[mutex] = name == nullptr ? "" : name;
  return mutex;
}

std::uint32_t waitForSingleObject(KernelObject object, std::uint32_t milliseconds) {
  if (logCall("WaitForSingleObject",
              hex(static_cast<std::uint32_t>(object)) + ", " + std::to_string(milliseconds))) {
    return waitFailed;
  }
  sim::State& s = machine();
  if (s.openMutexes.count(object) == 0) return waitFailed;
  if (s.waitResult == waitObject0 || s.waitResult == waitAbandoned) {
    s.ownedMutexes.insert(object);
  }
  return s.waitResult;
}

bool releaseMutex(KernelObject mutex) {
  if (logCall("ReleaseMutex", hex(static_cast<std::uint32_t>(mutex)))) return false;
  return machine().ownedMutexes.erase(mutex) != 0;
}

bool closeHandle(KernelObject object) {
  if (logCall("CloseHandle", hex(static_cast<std::uint32_t>(object)))) return false;
  // Closing gives up no ownership: a mutex closed unreleased stays in
  // ownedMutexes, as the platform keeps it owned until its thread ends.
  machine().filePointers.erase(object);
  return machine().openMutexes.erase(object) + machine().openFiles.erase(object) != 0;
}

}  // namespace winsys

namespace sim {

Window window(Handle handle, const std::string& title, const std::string& className) {
  Window made;
  made.handle = handle;
  made.title = title;
  made.className = className;
  return made;
}

}  // namespace sim
