// report: the help message and the results message.
//
// The two message boxes have no owner window, one OK button and the
// information icon (style 0x40), and return only once the user has closed
// them. Neither reports a failure: a box that cannot be shown leaves the run
// to go on as before. What a run reports, the results file records too
// (report/results_file.h).
#pragma once

#include <cstdint>
#include <string>

#include "lookup/lookup.h"
#include "version.h"
#include "winsys/winsys.h"

namespace report {

using winsys::Handle;

// What a run reports: what was asked for and what the search gave. The
// results file keeps `stage` under the key "bMatch".
struct Results {
  std::string className{};                           // as typed after /c:
  std::string name{};                                // as typed
  Handle handle = 0;                                 // 0 when nothing was found
  lookup::Stage stage = lookup::Stage::exactLookup;  // the last stage that ran
  std::string caption{};  // the title the prefix scan accepted, else empty
};

// The version text shown in both message box captions; the version record of
// the executable takes it from the same macro.
constexpr const char versionText[] = ZARVIK_VERSION_TEXT;
// Both captions begin with this, followed by versionText.
constexpr const char captionPrefix[] = "Zarvik version ";

enum class Reading { signedValue, unsignedValue };

// The decimal text of the handle's 32 bits read as a signed or an unsigned
// 32-bit integer: digits only, a leading "-" for a negative signed reading,
// "0" for 0. The results box shows the signed reading, the file the unsigned.
[[nodiscard]] std::string handleText(Handle handle, Reading reading);

// The stage of the search that found the window: "Precise" (a handle and
// the exact lookup as the last stage), "Like" (a handle and the prefix
// scan), "Precise & Like" (no handle: a run that finds nothing has run both).
[[nodiscard]] std::string matchWording(Handle handle, lookup::Stage stage);

// Shows the help message box, caption captionPrefix, the version text and
// " - Find a window and get the handle.", and returns when it is closed.
void showHelp();

// Shows, caption captionPrefix, the version text and " - Results:", five
// lines "Name:", "Class:", "Handle:", "Text:" and "Search:", each with a TAB
// and its value as given (the signed handleText, or "Not found!" for no
// handle; the matchWording), joined by CR LF with none after the last.
// Returns when the box is closed.
void showResults(const Results& results);

}  // namespace report
