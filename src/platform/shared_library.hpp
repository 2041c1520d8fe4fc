#pragma once

// Libraries the program opens the first time it needs them rather than at
// start, so that a batch run or the start screen does not pay for them.

#include <dlfcn.h>

#include <string>

namespace parvel::platform {

// Opens `soname`; nullptr, with the loader's reason in `failure`, when it cannot.
inline void* open_shared_library(const char* soname, int flags, std::string& failure) {
  void* handle = ::dlopen(soname, flags);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    failure = why ? why : soname;
  }
  return handle;
}

// Looks `name` up in `handle` into `function`; false, with a sentence naming
// what `library` lacks in `failure`, when it is not there.
template <class Function>
bool find_function(void* handle, const char* library, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (function != nullptr) return true;
  failure = std::string(library) + " has no " + name;
  return false;
}

}  // namespace parvel::platform
