// libcurl, opened at the first request instead of with the program: the
// batch modes and the desktop start never make one, and the library brings
// some twenty others with it. The functions the program calls, by pointer.
#pragma once

#include <curl/curl.h>

#include <string>

namespace parvel::platform {

struct CurlLibrary {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* line) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
  std::string failure;  // why it could not be opened; empty when it was
};

// The library, opened (and its global state set up) once per process.
const CurlLibrary& curl_library();

}  // namespace parvel::platform
