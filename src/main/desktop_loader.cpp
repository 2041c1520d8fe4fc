#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "main/desktop.hpp"

namespace parvel {

namespace {

// The folder of the running executable, empty when it cannot be read.
std::filesystem::path executable_dir() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

int run_desktop(std::vector<std::string> args, bool fixed_window) {
  const std::filesystem::path dir = executable_dir();
  const std::filesystem::path library = dir / kDesktopLibrary;
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_regular_file(library, ec)) {
    std::fprintf(stderr, "The desktop application is not available in this build.\n");
    return 1;
  }
  // The library itself is linked to be bound at once, so that one that does
  // not fit this executable fails here with the loader's message rather than
  // halfway through the start; the toolkit's own libraries are bound as
  // their functions are first called, as in any program that links them.
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "The desktop application could not be loaded: %s\n", dlerror());
    return 1;
  }
  auto* entry = reinterpret_cast<DesktopEntry*>(dlsym(handle, kDesktopEntry));
  if (!entry) {
    std::fprintf(stderr, "The desktop application could not be loaded: %s\n", dlerror());
    return 1;
  }
  // The library stays loaded until the process ends: its toolkit keeps
  // threads and handlers of its own.
  return entry(&args, fixed_window);
}

}  // namespace parvel
