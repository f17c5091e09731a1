#include "cli/parameters.h"

namespace cli {
namespace {

constexpr char blank = ' ';
constexpr char quote = '"';

bool isAboveBlank(char c) {
  return static_cast<unsigned char>(c) > static_cast<unsigned char>(blank);
}

const char* skipBlanks(const char* p) {
  while (*p == blank) ++p;
  return p;
}

}  // namespace

const char* skipProgramPath(const char* commandLine) {
  const char* p = commandLine;
  if (*p == quote) {
    ++p;
    while (*p != '\0' && *p != quote) ++p;
    if (*p == quote) ++p;
    return skipBlanks(p);
  }
  if (*p == blank) return skipBlanks(p);
  if (*p == '\0') return p;
  // A leading tab or other control byte is the path's first byte, not the
  // end of an empty path.
  ++p;
  while (isAboveBlank(*p)) ++p;
  return *p == blank ? skipBlanks(p) : p;
}

std::vector<std::string> splitParameters(const std::string& text) {
  std::vector<std::string> parameters;
  std::size_t i = 0;
  const std::size_t end = text.size();
  while (true) {
    while (i < end && text[i] == blank) ++i;
    if (i == end) break;
    if (text[i] == quote) {
      std::size_t start = i + 1;
      std::size_t close = text.find(quote, start);
      if (close == std::string::npos) close = end;
      if (close > start) parameters.push_back(text.substr(start, close - start));
      // The scan goes on right behind the closing quote, blank or not.
      i = close == end ? end : close + 1;
    } else {
      std::size_t stop = text.find(blank, i);
      if (stop == std::string::npos) stop = end;
      parameters.push_back(text.substr(i, stop - i));
      i = stop == end ? end : stop + 1;
    }
  }
  return parameters;
}

ParameterText fixParameterText(const char* commandLine) {
  ParameterText result;
  result.text = skipProgramPath(commandLine);
  result.parameters = splitParameters(result.text);
  return result;
}

std::string parameter(const ParameterText& parameters, int n) {
  if (n == 0) return parameters.text;
  std::size_t index = static_cast<std::size_t>(n) - 1;
  return index < parameters.parameters.size() ? parameters.parameters[index] : std::string();
}

}  // namespace cli
