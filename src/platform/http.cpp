#include "platform/http.hpp"

#include "platform/curl_library.hpp"

namespace parvel::platform {
namespace {

struct Sink {
  std::string* body;
  uint64_t limit;
  CURL* curl = nullptr;
  bool only_success = false;
  bool over = false;
  bool skipped = false;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (sink->only_success) {
    long status = 0;
    curl_library().easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink->skipped = true;
      return 0;  // the body of a refusal is not wanted
    }
  }
  if (sink->limit != 0 && sink->body->size() + len > sink->limit) {
    sink->over = true;
    return 0;  // stops the transfer
  }
  sink->body->append(data, len);
  return len;
}

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options, bool report_cut_short) {
  const CurlLibrary& lib = curl_library();
  if (!lib.failure.empty()) return Err("could not start the HTTP client: " + lib.failure);
  CURL* curl = lib.easy_init();
  if (curl == nullptr) return Err("could not start the HTTP client");
  HttpResponse resp;
  Sink sink{&resp.body, options.max_body_bytes, curl, options.body_only_on_success};
  char errbuf[CURL_ERROR_SIZE] = {0};
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (options.timeout_seconds > 0) lib.easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
  if (options.connect_timeout_seconds > 0)
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  if (options.stall_seconds > 0) {
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  }
  if (!options.user_agent.empty()) lib.easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = lib.easy_perform(curl);
  long answered = 0;
  if (rc == CURLE_OPERATION_TIMEDOUT) lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answered);
  if (rc != CURLE_OK && sink.over && report_cut_short) {
    resp.body.clear();
    resp.too_large = true;
  } else if (rc == CURLE_OPERATION_TIMEDOUT && answered != 0 && report_cut_short) {
    // Not a server out of reach: one that sends too slowly.
    resp.body.clear();
    resp.timed_out = true;
    lib.easy_getinfo(curl, CURLINFO_TOTAL_TIME, &resp.waited_seconds);
  } else if (rc != CURLE_OK && sink.skipped) {
    resp.body.clear();
  } else if (rc != CURLE_OK) {
    std::string msg;
    if (sink.over) {
      msg = "the response is larger than " + std::to_string(options.max_body_bytes / (1024 * 1024)) + " MB";
    } else {
      msg = errbuf[0] != '\0' ? std::string(errbuf) : std::string(lib.easy_strerror(rc));
    }
    lib.easy_cleanup(curl);
    return Err("error sending request for url (" + url + "): " + msg);
  }
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  char* ct = nullptr;
  if (lib.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct != nullptr) resp.content_type = ct;
  char* eff = nullptr;
  if (lib.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff != nullptr) resp.final_url = eff;
  lib.easy_cleanup(curl);
  return resp;
}

Result<HttpResponse> http_post(const HttpPost& request, HttpFailure* failure) {
  auto fail = [&](HttpFailure kind, std::string text) -> Result<HttpResponse> {
    if (failure != nullptr) *failure = kind;
    return Err(std::move(text));
  };
  const CurlLibrary& lib = curl_library();
  if (!lib.failure.empty()) return fail(HttpFailure::Setup, "could not start the HTTP client: " + lib.failure);
  CURL* curl = lib.easy_init();
  if (curl == nullptr) return fail(HttpFailure::Setup, "could not start the HTTP client");
  struct curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    struct curl_slist* next = lib.slist_append(headers, line.c_str());
    if (next == nullptr) {
      lib.slist_free_all(headers);
      lib.easy_cleanup(curl);
      return fail(HttpFailure::Setup, "could not build the request headers");
    }
    headers = next;
  }
  // No "Expect: 100-continue" round trip before a large body.
  headers = lib.slist_append(headers, "Expect:");
  HttpResponse resp;
  Sink sink{&resp.body, 0};
  char errbuf[CURL_ERROR_SIZE] = {0};
  lib.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_POST, 1L);
  lib.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.timeout_ms > 0) lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = lib.easy_perform(curl);
  lib.slist_free_all(headers);
  if (rc != CURLE_OK) {
    std::string msg = errbuf[0] != '\0' ? std::string(errbuf) : std::string(lib.easy_strerror(rc));
    lib.easy_cleanup(curl);
    const bool unreachable = rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_COULDNT_CONNECT ||
                             rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY;
    return fail(unreachable ? HttpFailure::Unreachable : HttpFailure::Other, std::move(msg));
  }
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
  char* ct = nullptr;
  if (lib.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct != nullptr) resp.content_type = ct;
  char* eff = nullptr;
  if (lib.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff != nullptr) resp.final_url = eff;
  lib.easy_cleanup(curl);
  return resp;
}

std::string http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace parvel::platform
