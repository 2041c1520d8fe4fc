#include "sharing/share_upload.hpp"

#include <cstdlib>

#include "db/collections.hpp"
#include "json/value.hpp"
#include "platform/ascii.hpp"
#include "platform/http.hpp"
#include "web_page/page_fetch.hpp"
#include "platform/unicode.hpp"

namespace parvel::sharing {
namespace {

constexpr std::string_view kTooBig =
    "The book is too big to share (15 MB at most). Leave out pictures, or share part of it.";
constexpr std::string_view kTooMany = "Too many books shared from here in the last hour. Try again later.";
constexpr std::string_view kUnreachable =
    "Couldn't reach Parvel World. Check the internet connection and try again.";
constexpr std::string_view kDocxType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(fallback);
}

}  // namespace

ShareService share_service() {
  ShareService s;
  s.base_url = env_or("PARVEL_WORLD_URL", PARVEL_WORLD_URL_DEFAULT);
  s.reading_prefix = env_or("PARVEL_WORLD_READING_PREFIX", PARVEL_WORLD_READING_PREFIX_DEFAULT);
  return s;
}

std::string percent_encode_title(std::string_view title) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(title.size() * 3);
  for (char ch : title) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!'()*-._~").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string share_error_message(long status, std::string_view body) {
  if (auto parsed = json::parse(body); parsed.ok() && parsed->is_object()) {
    if (const json::Value* error = parsed->find("error"); error != nullptr && error->is_string()) {
      const std::string_view trimmed = db::trim_unicode(error->as_string());
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  if (status == 413) return std::string(kTooBig);
  if (status == 429) return std::string(kTooMany);
  return "Parvel World didn't take the book (error " + std::to_string(status) + "). Try again in a moment.";
}

Result<std::string> upload_reader_copy(const ShareService& service, std::string_view bytes, std::string_view title) {
  if (bytes.size() > kMaxReaderCopyBytes) return Err(share_error_message(413, ""));
  platform::HttpPost post;
  post.url = service.base_url + "/world/handoff";
  post.headers = {{"Content-Type", std::string(kDocxType)}, {"X-Title", percent_encode_title(title)}};
  post.body = bytes;
  post.timeout_ms = service.timeout_ms;
  post.follow_redirects = false;
  platform::HttpFailure failure = platform::HttpFailure::Other;
  auto reply = platform::http_post(post, &failure);
  if (!reply.ok()) {
    switch (failure) {
      case platform::HttpFailure::Setup: return Err(reply.error());
      case platform::HttpFailure::Unreachable: return Err(std::string(kUnreachable));
      case platform::HttpFailure::Other: return Err("Couldn't send the book to Parvel World: " + reply.error());
    }
  }
  const std::string text = web_page::decode_page_body(
      reply->body, reply->content_type ? web_page::charset_label(*reply->content_type) : std::nullopt);
  const long status = reply->status;
  if (status >= 200 && status <= 299) {
    if (auto parsed = json::parse(text); parsed.ok() && parsed->is_object()) {
      const json::Value* ok = parsed->find("ok");
      const json::Value* url = parsed->find("url");
      if (ok != nullptr && ok->is_bool() && ok->as_bool() && url != nullptr && url->is_string() &&
          url->as_string().starts_with(service.reading_prefix))
        return url->as_string();
    }
  }
  return Err(share_error_message(status, text));
}

}  // namespace parvel::sharing
