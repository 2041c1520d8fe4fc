#include "platform/curl_library.hpp"

#include "platform/shared_library.hpp"

namespace parvel::platform {
namespace {

#ifdef PARVEL_CURL_SONAME
// The soname of the library the program is built against (read from it at
// configure time).
constexpr const char* kCurlSoname = PARVEL_CURL_SONAME;
#else
constexpr const char* kCurlSoname = "libcurl.so.4";
#endif

CurlLibrary open_curl() {
  CurlLibrary lib;
  void* handle = open_shared_library(kCurlSoname, RTLD_NOW | RTLD_LOCAL, lib.failure);
  if (handle == nullptr) return lib;
  bool whole = true;
  auto find = [&](auto& field, const char* name) {
    if (whole) whole = find_function(handle, kCurlSoname, name, field, lib.failure);
  };
  find(lib.global_init, "curl_global_init");
  find(lib.easy_init, "curl_easy_init");
  find(lib.easy_setopt, "curl_easy_setopt");
  find(lib.easy_perform, "curl_easy_perform");
  find(lib.easy_getinfo, "curl_easy_getinfo");
  find(lib.easy_cleanup, "curl_easy_cleanup");
  find(lib.easy_strerror, "curl_easy_strerror");
  find(lib.slist_append, "curl_slist_append");
  find(lib.slist_free_all, "curl_slist_free_all");
  // The library's global set-up, before any thread can use it.
  if (whole) lib.global_init(CURL_GLOBAL_DEFAULT);
  return lib;
}

}  // namespace

const CurlLibrary& curl_library() {
  // Never destroyed: requests may still run on other threads at exit.
  static const CurlLibrary* lib = new CurlLibrary(open_curl());
  return *lib;
}

}  // namespace parvel::platform
