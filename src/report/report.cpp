#include "report/report.h"

namespace report {

std::string handleText(Handle handle, Reading reading) {
  return reading == Reading::signedValue
             ? std::to_string(static_cast<std::int32_t>(handle))
             : std::to_string(handle);
}

std::string matchWording(Handle /*handle*/, std::uint8_t /*bMatch*/) {
  return std::string();
}

void showHelp() {}

void showResults(const std::string& /*className*/, const std::string& /*name*/, Handle /*handle*/,
                 std::uint8_t /*bMatch*/, const std::string& /*caption*/) {}

void writeResultsFile(const std::string& /*className*/, const std::string& /*name*/,
                      Handle /*handle*/, std::uint8_t /*bMatch*/, const std::string& /*caption*/) {}

}  // namespace report
