#pragma once

#include <string>
#include <vector>

namespace parvel {

// The program's entry. `args` is the command line, the program's path first.
// When the first argument is exactly one of the seven batch switches, runs
// that headless mode with the arguments after it; otherwise starts the desktop
// application (`run_desktop`). Returns the process's exit status.
int app_main(std::vector<std::string> args);

}  // namespace parvel
