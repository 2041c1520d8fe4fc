// Plain HTTP(S) GET requests through libcurl: the program's one HTTP client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One POST request whose body is sent as it is (no form or multipart wrapping).
struct HttpPost {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string_view body;
  long timeout_ms = 0;  // 0: no limit of our own
  bool follow_redirects = false;
};

// Why a request failed: the client could not be set up, the server could not
// be reached (time-out, refused connection, unknown host), or anything else.
enum class HttpFailure { Setup, Unreachable, Other };

// Sends the POST and reads the whole reply body. On failure the error is the
// client's own error text, and `failure` (when given) tells its kind; any
// HTTP status is a response.
Result<HttpResponse> http_post(const HttpPost& request, HttpFailure* failure = nullptr);

// The standard reason phrase of a status code ("Not Found"), or
// "<unknown status code>".
std::string http_reason_phrase(long status);

}  // namespace parvel::platform
