// The main sequence: decides between the help message and a search, reads
// the switches into a SearchRequest, runs the lookup, the window actions and
// the reports, and gives back the handle that becomes the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "cli/parameters.h"
#include "lookup/lookup.h"
#include "winsys/winsys.h"

namespace cli {

using winsys::Handle;

// What the command line asks for. Empty texts and false flags stand for
// what was not given.
struct SearchRequest {
  std::string name;       // the title to look for, as typed
  std::string className;  // the class from /c:, as typed
  bool flash = false;     // /f
  bool center = false;    // /m
  bool noFile = false;    // /n
  bool quiet = false;     // /q
  bool switchTo = false;  // /s
};

struct SearchResult {
  Handle handle = 0;    // 0 when nothing was found
  std::string caption;  // the title the prefix scan accepted, else empty
  lookup::Stage stage = lookup::Stage::exactLookup;  // prefixScan once it ran, found or not
};

// Whether the parameter text holds "/?", "/H", "-?" or "-H", letter case
// aside, anywhere, also inside a longer parameter.
[[nodiscard]] bool isHelpRequest(const ParameterText& parameters);

// The second character of `text` when its first is "/" or "-", else (and
// for texts shorter than two characters) '\0'.
[[nodiscard]] char optionLetter(const std::string& text);

// The option loop: reads every parameter into a SearchRequest. Switches are
// never rejected; unknown ones fall to the name rule.
[[nodiscard]] SearchRequest readRequest(const ParameterText& parameters);

// The exact lookup, then, when it found nothing, the prefix scan.
[[nodiscard]] SearchResult searchWindow(const SearchRequest& request);

// The whole run: the help message (returning 0) or the search with its
// actions and reports, returning the handle found, 0 for none.
std::uint32_t runMain(const ParameterText& parameters);

}  // namespace cli
