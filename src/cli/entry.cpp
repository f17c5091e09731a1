// The process entry of ZARVIK.exe: fixes the parameter text, runs the main
// sequence and ends the process with the handle as its exit code.
#include "cli/main_sequence.h"
#include "cli/parameters.h"
#include "winsys/winsys.h"

int main() {
  const cli::ParameterText parameters = cli::fixParameterText(winsys::getCommandLine());
  winsys::exitProcess(cli::runMain(parameters));
}
