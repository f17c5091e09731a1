#include "report/section_write.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

// Where `name` next occurs in `text` from `from` on, ASCII case ignored;
// npos when nowhere.
std::size_t findIgnoringCase(const std::string& text, const char* name, std::size_t from) {
  const std::size_t length = std::strlen(name);
  for (std::size_t at = from; at + length <= text.size(); ++at) {
    std::size_t n = 0;
    while (n < length && asciiLower(text[at + n]) == asciiLower(name[n])) ++n;
    if (n == length) return at;
  }
  return std::string::npos;
}

// Whether `text` holds `head` at `at` (no further than its end).
bool holdsAt(const std::string& text, std::size_t at, const char* head) {
  const std::size_t length = std::strlen(head);
  return text.compare(at, length, head, length) == 0;
}

// A text the platform would decode as Unicode (UTF-8 or UTF-16), where the
// bytes here do not say what it reads.
bool hasByteOrderMark(const std::string& bytes) {
  return holdsAt(bytes, 0, "\xEF\xBB\xBF") || holdsAt(bytes, 0, "\xFF\xFE") ||
         holdsAt(bytes, 0, "\xFE\xFF");
}

// The bytes [begin, end) of a text.
struct Span {
  const char* begin;
  const char* end;
};

// `span` without the blanks at its start, and at its end too when `back`.
Span trimmed(Span span, bool back) {
  while (span.begin < span.end && isBlank(*span.begin)) ++span.begin;
  while (back && span.end > span.begin && isBlank(span.end[-1])) --span.end;
  return span;
}

bool isAscii(Span span) {
  return std::all_of(span.begin, span.end,
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the platform surely takes `wanted` for another value than the
// file's `held`: it reads a value without the blanks at its ends and writes
// one without those at its start, and compares them decoded by the code
// page, which only ASCII texts are sure to keep apart.
bool surelyDiffers(Span held, const std::string& wanted) {
  const Span was = trimmed(held, true);
  const Span now = trimmed({wanted.data(), wanted.data() + wanted.size()}, false);
  return isAscii(was) && isAscii(now) && !std::equal(was.begin, was.end, now.begin, now.end);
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
  const std::size_t nameEnd = header + 1 + std::strlen(resultsSection);
  if (!holdsAt(bytes, header, "[") || !holdsAt(bytes, header + 1, resultsSection) ||
      !holdsAt(bytes, nameEnd, "]\r\n")) {
    return false;
  }
  std::size_t at = nameEnd + 3;
  bool changes = false;
  for (std::size_t i = 0; i < resultsKeys.size(); ++i) {
    const std::size_t valueStart = at + std::strlen(resultsKeys[i]) + 1;
    if (!holdsAt(bytes, at, resultsKeys[i]) || !holdsAt(bytes, valueStart - 1, "=")) return false;
    const std::size_t end = bytes.find_first_of("\r\n", valueStart);
    if (end == std::string::npos || !holdsAt(bytes, end, "\r\n")) return false;
    changes = changes || surelyDiffers({bytes.data() + valueStart, bytes.data() + end}, values[i]);
    at = end + 2;
  }
  return changes && (at == bytes.size() || isNamedSectionHeader(bytes, at));
}

}  // namespace

bool sectionWriteGivesTheSameBytes(const std::string* fileBytes, const ResultsValues& values) {
  for (const std::string& value : values) {
    if (value.find('\0') != std::string::npos) return false;
    if (!value.empty() && isBlank(value.back())) return false;
  }
  if (fileBytes == nullptr) return true;
  const std::string& bytes = *fileBytes;
  if (hasByteOrderMark(bytes) || bytes.find('\0') != std::string::npos) return false;
  const std::size_t found = findIgnoringCase(bytes, resultsSection, 0);
  if (found == std::string::npos) return true;
  if (findIgnoringCase(bytes, resultsSection, found + 1) != std::string::npos) return false;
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
