#include "report/section_write.h"

#include <algorithm>
#include <cstddef>

namespace report {
namespace {

// What the platform takes for white space at the ends of a line, a name or
// a value: tab, LF, VT, FF, CR, ^Z and space.
bool isBlank(char c) {
  return (c >= '\t' && c <= '\r') || c == '\x1A' || c == ' ';
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where `lowered` (lower case) next occurs in `text` from `from` on, ASCII
// case ignored; npos when nowhere.
std::size_t findIgnoringCase(const std::string& text, const std::string& lowered,
                             std::size_t from) {
  for (std::size_t at = from; at + lowered.size() <= text.size(); ++at) {
    std::size_t n = 0;
    while (n < lowered.size() && asciiLower(text[at + n]) == lowered[n]) ++n;
    if (n == lowered.size()) return at;
  }
  return std::string::npos;
}

bool startsWith(const std::string& text, std::size_t at, const std::string& head) {
  return text.compare(at, head.size(), head) == 0;
}

// A text the platform would decode as Unicode (UTF-8 or UTF-16), where the
// bytes here do not say what it reads.
bool hasByteOrderMark(const std::string& bytes) {
  return startsWith(bytes, 0, "\xEF\xBB\xBF") || startsWith(bytes, 0, "\xFF\xFE") ||
         startsWith(bytes, 0, "\xFE\xFF");
}

bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string trimmed(const std::string& text, bool front, bool back) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (front && begin < end && isBlank(text[begin])) ++begin;
  while (back && end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Whether the platform surely takes `wanted` for another value than the
// file's `held`: it reads a value without the blanks at its ends and writes
// one without those at its start, and compares them decoded by the code
// page, which only ASCII texts are sure to keep apart.
bool surelyDiffers(const std::string& held, const std::string& wanted) {
  const std::string was = trimmed(held, true, true);
  const std::string now = trimmed(wanted, true, false);
  return isAscii(was) && isAscii(now) && was != now;
}

// Whether `at` begins the header of a named section the platform reads:
// "[", then no blank and no "]", and a "]" before the line ends.
bool isNamedSectionHeader(const std::string& bytes, std::size_t at) {
  if (at + 1 >= bytes.size() || bytes[at] != '[') return false;
  if (isBlank(bytes[at + 1]) || bytes[at + 1] == ']') return false;
  const std::size_t lineEnd = bytes.find_first_of("\r\n", at);
  const std::size_t closing = bytes.find(']', at);
  return closing != std::string::npos && closing < lineEnd;
}

// Whether the results section that begins at `header` (its "[") is the
// program's own five lines, and one of their values surely changes.
bool isOwnSectionToChange(const std::string& bytes, std::size_t header,
                          const ResultsValues& values) {
  if (header > 0 && bytes[header - 1] != '\n') return false;
  const std::string headerLine = std::string("[") + resultsSection + "]\r\n";
  if (!startsWith(bytes, header, headerLine)) return false;
  std::size_t at = header + headerLine.size();
  bool changes = false;
  for (std::size_t i = 0; i < resultsKeys.size(); ++i) {
    const std::string key = std::string(resultsKeys[i]) + "=";
    if (!startsWith(bytes, at, key)) return false;
    const std::size_t valueStart = at + key.size();
    const std::size_t end = bytes.find_first_of("\r\n", valueStart);
    if (end == std::string::npos || !startsWith(bytes, end, "\r\n")) return false;
    changes = changes || surelyDiffers(bytes.substr(valueStart, end - valueStart), values[i]);
    at = end + 2;
  }
  return changes && (at == bytes.size() || isNamedSectionHeader(bytes, at));
}

}  // namespace

bool sectionWriteGivesTheSameBytes(const std::optional<std::string>& fileBytes,
                                   const ResultsValues& values) {
  for (const std::string& value : values) {
    if (value.find('\0') != std::string::npos) return false;
    if (!value.empty() && isBlank(value.back())) return false;
  }
  if (!fileBytes) return true;
  const std::string& bytes = *fileBytes;
  if (hasByteOrderMark(bytes) || bytes.find('\0') != std::string::npos) return false;
  std::string name = resultsSection;
  std::transform(name.begin(), name.end(), name.begin(), asciiLower);
  const std::size_t found = findIgnoringCase(bytes, name, 0);
  if (found == std::string::npos) return true;
  if (findIgnoringCase(bytes, name, found + 1) != std::string::npos) return false;
  return found > 0 && isOwnSectionToChange(bytes, found - 1, values);
}

std::string sectionText(const ResultsValues& values) {
  std::string text;
  for (std::size_t i = 0; i < resultsKeys.size(); ++i) {
    text += resultsKeys[i];
    text += '=';
    text += values[i];
    text += '\0';
  }
  text += '\0';
  return text;
}

}  // namespace report
