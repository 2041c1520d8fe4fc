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
  long connect_timeout_seconds = 0;     // 0: the library's own (300 seconds)
  // A transfer that moves no byte for this long is given up (0: never).
  long stall_seconds = 0;
  uint64_t max_body_bytes = 0;          // 0: no limit of our own
  bool follow_redirects = true;
  // With a final status outside 200 to 299 the body is not read (left empty).
  bool body_only_on_success = false;
};

struct HttpResponse {
  long status = 0;
  // The raw Content-Type header value, none when absent.
  std::optional<std::string> content_type;
  std::string body;
  std::string final_url;
  // The body passed `max_body_bytes` (only set when `http_get` is told to
  // report a transfer cut short): the transfer stopped and `body` is empty.
  bool too_large = false;
  // The server answered but the transfer ran past `timeout_seconds` or
  // stalled for `stall_seconds` (reported the same way): `body` is empty.
  bool timed_out = false;
  // How long the transfer ran before it was given up (with `timed_out`).
  double waited_seconds = 0;
};

// Sends a GET request and reads the whole body. Only http and https are
// spoken, for the first request and for every redirect (at most 10). Fails
// with the client's error text when the request cannot be made or is cut off;
// any HTTP status is a response. A body over the limit, and a transfer that
// runs out of time after the server answered, fail too, unless
// `report_cut_short` is set: then the answer is a response with `too_large`
// or `timed_out` set and no body, so a caller can tell those cases apart.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options, bool report_cut_short = false);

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

// The reason phrase of a status code as the IANA status code registry names
// it ("Not Found"), or "<unknown status code>" for a code it does not name.
std::string http_reason_phrase(long status);

}  // namespace parvel::platform
