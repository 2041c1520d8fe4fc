// The desktop half of the program's start, provided by the desktop shell.
#pragma once

#include <string>
#include <vector>

namespace parvel {

// Runs the desktop application: registers the shell's plugins (and, unless
// `fixed_window`, the window-state plugin), installs the start-up hook with
// `args` and `fixed_window` and the command dispatcher, creates the
// application context and runs the event loop. Returns the exit status.
//
// `args` is the whole command line, the program's path first. `fixed_window`
// is true when PARVEL_FIXED_WINDOW is present in the environment (any value,
// the empty one included).
//
// The window toolkit lives in a library of its own, `kDesktopLibrary` next to
// the executable, which only this function loads: the batch modes never pay
// for loading the toolkit. When the library is missing, it reports on
// standard error that the desktop application is not available in this build
// and returns 1.
int run_desktop(std::vector<std::string> args, bool fixed_window);

// The desktop library's file name and its entry point: a C function taking
// the argument list (which it may move from) and `fixed_window`, returning
// the exit status.
inline constexpr const char* kDesktopLibrary = "parvel-desktop.so";
inline constexpr const char* kDesktopEntry = "parvel_desktop_main";
using DesktopEntry = int(std::vector<std::string>* args, bool fixed_window);

}  // namespace parvel
