// report: the help message, the results message and the results file.
#pragma once

#include <cstdint>
#include <string>

#include "winsys/winsys.h"

namespace report {

using winsys::Handle;

// The version text shown in both message box captions.
constexpr const char versionText[] = "1.2.0.0";
// Both captions begin with this, followed by versionText.
constexpr const char captionPrefix[] = "Zarvik version ";

enum class Reading { signedValue, unsignedValue };

// The decimal text of the handle's 32 bits read as a signed or an unsigned
// 32-bit integer.
std::string handleText(Handle handle, Reading reading);

// "Precise" (found by the exact lookup), "Like" (found by the prefix scan),
// "Precise & Like" (nothing found), or empty for a handle of 0 with bMatch 0.
std::string matchWording(Handle handle, std::uint8_t bMatch);

// Shows the help message box; returns when it is closed.
void showHelp();

// Shows what was searched for and what was found; returns when the box is closed.
void showResults(const std::string& className, const std::string& name, Handle handle,
                 std::uint8_t bMatch, const std::string& caption);

// Writes the five values into section "LastResults" of the INI file beside
// the executable. Reports nothing.
void writeResultsFile(const std::string& className, const std::string& name, Handle handle,
                      std::uint8_t bMatch, const std::string& caption);

}  // namespace report
