#include "lookup/lookup.h"

#include <algorithm>

namespace lookup {
namespace {

const char* argumentOrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

std::string upperCase(const std::string& text) {
  if (text.empty()) return text;
  std::string copy = text;
  winsys::charUpperBuff(copy.data(), static_cast<std::uint32_t>(copy.size()));
  return copy;
}

bool prefixMatch(const std::string& first, const std::string& second) {
  std::size_t n = std::min(first.size(), second.size());
  const std::string a = upperCase(first.substr(0, n));
  const std::string b = upperCase(second.substr(0, n));
  return a == b;
}

Handle exactLookup(const std::string& className, const std::string& name) {
  return winsys::findWindow(argumentOrNull(className), argumentOrNull(name));
}

std::optional<Match> prefixScan(const std::string& name) {
  Handle window = winsys::getWindow(winsys::getDesktopWindow(), winsys::gwChild);
  for (std::uint32_t visited = 0; window != 0 && visited < maxScannedWindows; ++visited) {
    winsys::sleep(0);
    char buffer[titleBufferSize];
    int count = winsys::getWindowText(window, buffer, titleBufferSize);
    if (count > 0 && !name.empty()) {
      std::string title(buffer, static_cast<std::size_t>(std::min(count, titleBufferSize - 1)));
      if (prefixMatch(title, name)) return Match{window, title};
    }
    window = winsys::getWindow(window, winsys::gwHwndNext);
  }
  return std::nullopt;
}

}  // namespace lookup
