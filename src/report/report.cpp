#include "report/report.h"

#include <cstdint>
#include <limits>

namespace report {
namespace {

const char helpCaptionTail[] = " - Find a window and get the handle.";
const char resultsCaptionTail[] = " - Results:";

// The help text: the notice line, then the usage, each line but the last
// ended by CR LF. The option lines hold one TAB between option and wording.
const char helpText[] =
    "Zarvik finds a window by its title or class and returns its handle.\r\n"
    "\r\n"
    "USAGE:\r\n"
    "Zarvik.exe  [Name] [/c:Class] [/f] [/n] [/q] [/s] [/? | /h]\r\n"
    "\r\n"
    "WHERE:\r\n"
    "Name\tThe window name (the window's title).\r\n"
    "/c:Class\tThe class name (optional).\r\n"
    "/f\tFlashes the window but not changes the active state.\r\n"
    "/m\tMove the windows to the center of screen.\r\n"
    "/n\tDo not write results into ZARVIK.INI file.\r\n"
    "/s\tSwitches window focus and brings it to the foreground.\r\n"
    "/q\tRuns in quiet mode. It does not shows results.\r\n"
    "/? | /h\tDisplay this help.\r\n"
    "\r\n"
    "NOTE:\r\n"
    "Both Name and /c:Class parameters are optionals.\r\n"
    "The /f and /s option are processed only if the window was found.\r\n"
    "If the window was found the handle is returned to the caller.\r\n"
    "\r\n"
    "EXAMPLE:\r\n"
    "Zarvik Calculator /f /s /q";

std::string caption(const char* tail) {
  return std::string(captionPrefix) + versionText + tail;
}

void showBox(const std::string& text, const std::string& boxCaption) {
  // The box's answer is of no use: it has one button only.
  winsys::messageBox(text.c_str(), boxCaption.c_str(), winsys::mbOk | winsys::mbIconInformation);
}

// The handle's 32 bits read as a two's complement number. Before C++20 a
// cast to std::int32_t of a value beyond its range gives what the
// implementation defines; this arithmetic gives the same everywhere.
std::int32_t signedReading(Handle handle) {
  constexpr Handle signBit = 0x80000000u;
  if (handle < signBit) return static_cast<std::int32_t>(handle);
  return static_cast<std::int32_t>(handle - signBit) + std::numeric_limits<std::int32_t>::min();
}

}  // namespace

std::string handleText(Handle handle, Reading reading) {
  return reading == Reading::signedValue ? std::to_string(signedReading(handle))
                                         : std::to_string(handle);
}

std::string matchWording(Handle handle, lookup::Stage stage) {
  if (handle == 0) return "Precise & Like";
  return stage == lookup::Stage::exactLookup ? "Precise" : "Like";
}

void showHelp() {
  showBox(helpText, caption(helpCaptionTail));
}

void showResults(const Results& results) {
  const Handle handle = results.handle;
  std::string body =
      "Name:\t" + results.name + "\r\nClass:\t" + results.className + "\r\nHandle:\t" +
      (handle == 0 ? std::string("Not found!") : handleText(handle, Reading::signedValue)) +
      "\r\nText:\t" + results.caption + "\r\nSearch:\t" + matchWording(handle, results.stage);
  showBox(body, report::caption(resultsCaptionTail));
}

}  // namespace report
