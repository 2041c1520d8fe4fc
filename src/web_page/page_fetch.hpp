// Web pages fetched for research snapshots: the HTTP client of the web
// commands, the page fetch with its three sentences for the writer, the
// decoding of a body by its declared character set and the count of a page's
// visible text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"
#include "platform/result.hpp"

namespace parvel::web_page {

inline constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; Parvel/1.0)";
inline constexpr const char* kCouldNotReach =
    "Parvel couldn't reach that page. Check your internet connection and the link, then try again.";
inline constexpr const char* kPageMissing = "That page doesn't exist. Check the link and try again.";
inline constexpr const char* kWontShow =
    "This website won't let Parvel show it. Open it in your browser, right-click the page, choose Print, and save "
    "it as a PDF. Then click Import PDF below.";
inline constexpr const char* kPageTooLarge =
    "This page is too large to save (more than 20 MB). Open it in your browser, right-click the page, choose "
    "Print, and save it as a PDF. Then click Import PDF below.";
inline constexpr const char* kPictureTooLarge = "The picture is larger than 50 MB, so it was not added.";
// A transfer given up at a time limit, saying how long the program waited
// (`seconds`, rounded: "40 seconds", "1 minute", "2 minutes").
std::string page_too_slow(double seconds);
std::string picture_too_slow(double seconds);

// Limits of every request of the web commands. The client speaks http and
// https only (also after a redirect, at most 10 of them).
inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr long kStallSeconds = 60;  // no byte for this long: given up
// The whole request, redirects and body included, however steadily the bytes
// come (a 20 MB page needs about 1.4 Mbit/s to arrive in time).
inline constexpr long kOverallSeconds = 120;
inline constexpr uint64_t kMaxPageBytes = uint64_t{20} << 20;
inline constexpr uint64_t kMaxPictureBytes = uint64_t{50} << 20;

// The client's settings: user agent and the limits above; the body limit is
// the page limit until a caller changes it.
struct WebClient {
  platform::HttpOptions options;
};

// Fails with the client library's text when it cannot be set up.
Result<WebClient> build_web_client();

// One GET request. The page text (decoded, see `decode_page_body`), or one of
// the three sentences: the request failed or the body could not be read
// ("couldn't reach"), status 404 or 410 ("doesn't exist"), any other status
// outside 200 to 299 or a page with fewer than 200 visible characters ("won't
// let Parvel show it"); a body over the page limit and a transfer that runs
// past the client's time limits after the server answered have sentences of
// their own.
Result<std::string> fetch_web_page(const WebClient& client, const std::string& url);

// One GET request for a picture, with the picture limit as the body limit:
// the response of a status from 200 to 299, or a sentence: "Request failed:
// HTTP <status> <reason>", the picture over the limit, a transfer that ran out
// of time, or the client's text when the request failed.
Result<platform::HttpResponse> fetch_picture(const WebClient& client, const std::string& url);

// The charset label of a Content-Type value: its "charset" parameter; none
// when the value holds bytes other than tab and 0x20 to 0x7E, does not parse
// as a media type, or has no such parameter.
std::optional<std::string> charset_label(std::string_view content_type);

// The body as UTF-8 text: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) wins
// and is dropped; else the encoding the label names in the WHATWG table
// (case ignored, white space around it ignored), UTF-8 when none or unknown.
// Bytes invalid in the encoding become U+FFFD.
std::string decode_page_body(std::string_view body, const std::optional<std::string>& label);

// Whether every encoding of the label table can be decoded here (the ICU
// data of the system carries each converter the table names); the labels
// whose converter is missing otherwise.
std::vector<std::string> labels_without_decoder();

// The number of visible characters: text outside tags, the contents of
// script, style, noscript, template and title left out, each run of white
// space after text counted once.
uint64_t count_visible_text(std::string_view text);

}  // namespace parvel::web_page
