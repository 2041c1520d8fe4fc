// Plain HTTP(S) GET requests through libcurl: the program's one HTTP client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace parvel::platform {

struct HttpOptions {
  std::string user_agent;
  long timeout_seconds = 0;             // 0: no limit of our own
  uint64_t max_body_bytes = 0;          // 0: no limit of our own
  bool follow_redirects = true;
};

struct HttpResponse {
  long status = 0;
  // The raw Content-Type header value, none when absent.
  std::optional<std::string> content_type;
  std::string body;
  std::string final_url;
};

// Sends a GET request and reads the whole body. Fails with the client's error
// text when the request cannot be made, is cut off or exceeds the body limit;
// any HTTP status is a response.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options);

// The standard reason phrase of a status code ("Not Found"), or
// "<unknown status code>".
std::string http_reason_phrase(long status);

}  // namespace parvel::platform
