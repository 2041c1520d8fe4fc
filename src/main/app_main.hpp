#pragma once

#include <string>
#include <vector>

namespace parvel {

// The program's entry: runs a batch mode when the first argument is one of the
// batch switches, else starts the desktop application. Returns the exit status.
int app_main(std::vector<std::string> args);

}  // namespace parvel
