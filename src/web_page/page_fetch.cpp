/*
 * Fetches pages and pictures over HTTP and turns a page body into UTF-8 text. A page goes through
 * status and limit checks, then its Content-Type gives a charset label, the label or a byte-order
 * mark picks a converter, and the decoded text must show enough visible characters to be accepted.
 * Failures come back as sentences for the user. ICU does the decoding except for a few encodings
 * handled by hand.
 */
#include "web_page/page_fetch.hpp"

#include <cmath>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/unicode.hpp"
#include "platform/utf8.hpp"

namespace parvel::web_page {
namespace {

#include "web_page/encoding_labels.inc"

// Gives null for an unknown label, which the caller turns into UTF-8. The label is trimmed and
// lowercased first, since the search compares bytes exactly.
const char* converter_for(std::string_view label) {
  while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '\n' ||
                            label.front() == '\f' || label.front() == '\r'))
    label.remove_prefix(1);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t' || label.back() == '\n' ||
                            label.back() == '\f' || label.back() == '\r'))
    label.remove_suffix(1);
  const std::string lower = platform::ascii_lower(label);
  const auto* end = std::end(kEncodingLabels);
  // A binary search: the table must stay sorted by label in byte order, or labels that are present
  // will not be found.
  const auto* it = std::lower_bound(std::begin(kEncodingLabels), end, std::string_view(lower),
                                    [](const EncodingLabel& e, std::string_view l) { return e.label < l; });
  // lower_bound gives the first label not less than the wanted one, so equality still has to be
  // tested, and the end test must come before the dereference.
  if (it == end || it->label != lower) return nullptr;
  return it->converter;
}

// Every byte sequence the converter cannot map becomes one U+FFFD.
void replace_invalid(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                     UErrorCode* err) {
  // ICU also calls this when the converter is reset, closed or cloned; there is no bad input to
  // replace then.
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

// ISO-8859-16 from A0 to FF (below A0 each byte is its own code point); the
// ICU data of the system does not carry this one.
constexpr char16_t kIso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};

// The converter name is either one ICU knows or one of four handled here without it. The
// comparisons are case-sensitive, so the names must match the label table exactly.
std::string decode_with(const char* converter, std::string_view bytes) {
  if (std::string_view(converter) == "UTF-8") return platform::to_valid_utf8(bytes);
  if (std::string_view(converter) == "iso-8859-16") {
    std::string out;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      // The table starts at 0xA0, so byte 0xFF reads entry 95, its last.
      platform::append_utf8(out, b < 0xA0 ? char32_t{b} : char32_t{kIso8859_16High[b - 0xA0]});
    }
    return out;
  }
  // A non-empty body becomes a single U+FFFD, however long it is.
  if (std::string_view(converter) == "replacement") return bytes.empty() ? "" : "\xEF\xBF\xBD";
  if (std::string_view(converter) == "x-user-defined") {
    std::string out;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      // The upper half maps to a private-use range: 0x80 gives U+F780 and 0xFF gives U+F7FF.
      platform::append_utf8(out, b < 0x80 ? b : 0xF780 + b - 0x80);
    }
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(converter, &err), ucnv_close);
  // When ICU cannot open the converter, the bytes are read as UTF-8 instead of failing.
  if (U_FAILURE(err) || !conv) return platform::to_valid_utf8(bytes);
  ucnv_setToUCallBack(conv.get(), replace_invalid, nullptr, nullptr, nullptr, &err);
  std::string out;
  std::vector<UChar> buf(64 * 1024);
  const char* src = bytes.data();
  const char* src_end = bytes.data() + bytes.size();
  // Each round fills the UTF-16 buffer, appends it as UTF-8 and goes on while ICU reports that the
  // buffer was too small. ICU moves src forward itself, so the next round starts where this one
  // stopped.
  do {
    UChar* target = buf.data();
    // ICU functions return at once when the code passed in is already a failure, so the overflow
    // of the last round must be cleared.
    err = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, buf.data() + buf.size(), &src, src_end, nullptr, true, &err);
    const auto n = static_cast<int32_t>(target - buf.data());
    UErrorCode uerr = U_ZERO_ERROR;
    int32_t need = 0;
    // The first call only measures the UTF-8 length. It reports an overflow because the target is
    // empty, hence the reset of uerr before the second call writes.
    u_strToUTF8WithSub(nullptr, 0, &need, buf.data(), n, 0xFFFD, nullptr, &uerr);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(need));
    uerr = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, need, nullptr, buf.data(), n, 0xFFFD, nullptr, &uerr);
  } while (err == U_BUFFER_OVERFLOW_ERROR);
  return out;
}

bool is_token_char(char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool is_space_char(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

// Strict about the whole value: one malformed parameter discards the label, even a charset that
// was read before it. For text/html; charset="utf-8" the result is utf-8, without the quotes.
std::optional<std::string> charset_label(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
  }
  size_t pos = value.find(';');
  const std::string_view essence = trim_ows(value.substr(0, pos));
  const size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1)))
    return std::nullopt;
  std::optional<std::string> charset;
  // At the top of each round pos stands on a semicolon; npos means that the last parameter has
  // been read.
  while (pos != std::string_view::npos) {
    ++pos;  // past ';'
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    // The value "text/html;" ends here and keeps what was found so far.
    if (pos >= value.size()) break;  // a trailing ';'
    const size_t eq = value.find('=', pos);
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = value.substr(pos, eq - pos);
    if (!is_token(name)) return std::nullopt;
    std::string param;
    size_t i = eq + 1;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        const char c = value[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash in a quoted value stands for the character after it, so an escaped quote
        // does not end the value.
        if (c == '\\' && i < value.size()) {
          param.push_back(value[i++]);
        } else {
          param.push_back(c);
        }
      }
      if (!closed) return std::nullopt;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      // After the closing quote only blanks may come before the next semicolon or the end.
      if (i < value.size() && value[i] != ';') return std::nullopt;
      pos = i < value.size() ? i : std::string_view::npos;
    } else {
      const size_t next = value.find(';', i);
      const std::string_view raw = trim_ows(value.substr(i, next == std::string_view::npos ? next : next - i));
      if (!is_token(raw)) return std::nullopt;
      param.assign(raw);
      pos = next;
    }
    // The first charset wins; later ones are still checked for form but ignored.
    if (platform::ascii_iequal(name, "charset") && !charset) charset = std::move(param);
  }
  return charset;
}

// The mark is tested before the label and cut off before decoding, so it does not show up as a
// character in the text.
std::string decode_page_body(std::string_view body, const std::optional<std::string>& label) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return decode_with("UTF-8", body.substr(3));
  if (body.substr(0, 2) == "\xFF\xFE") return decode_with("UTF-16LE", body.substr(2));
  if (body.substr(0, 2) == "\xFE\xFF") return decode_with("UTF-16BE", body.substr(2));
  const char* converter = label ? converter_for(*label) : nullptr;
  return decode_with(converter ? converter : "UTF-8", body);
}

// Opens each remaining converter once per label, so a missing converter is reported under every
// label that names it. The four skipped names are those decode_with handles without ICU.
std::vector<std::string> labels_without_decoder() {
  std::vector<std::string> missing;
  for (const auto& e : kEncodingLabels) {
    const std::string_view name = e.converter;
    if (name == "UTF-8" || name == "replacement" || name == "x-user-defined" || name == "iso-8859-16") continue;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(e.converter, &err);
    if (U_FAILURE(err) || conv == nullptr) missing.emplace_back(e.label);
    if (conv != nullptr) ucnv_close(conv);
  }
  return missing;
}

// Walks the bytes once, jumping over tags and over the skipped elements with their contents.
// "<p>Hi  there</p>" counts 8: seven letters and one space. Character references are not decoded,
// so "&amp;" counts 5.
uint64_t count_visible_text(std::string_view text) {
  // Only ASCII letters change, so the copy keeps the length of the text and positions found in it
  // are valid in both.
  const std::string lower = platform::ascii_lower(text);
  static constexpr std::string_view kSkipped[] = {"script", "style", "noscript", "template", "title"};
  uint64_t count = 0;
  // Starting as if after white space leaves leading blanks uncounted. The flag survives tags, so
  // blanks on both sides of a tag count once.
  bool white = true;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '<') {
      if (is_space_char(c)) {
        if (!white) ++count;
        white = true;
      } else {
        // One per scalar value: continuation bytes add nothing.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
        white = false;
      }
      ++i;
      continue;
    }
    std::string_view skipped;
    for (std::string_view name : kSkipped) {
      const size_t after = i + 1 + name.size();
      if (after < lower.size() && std::string_view(lower).substr(i + 1, name.size()) == name) {
        const char next = lower[after];
        // The name must end here, so a tag such as <styled> is not taken for <style>.
        if (is_space_char(next) || next == '/' || next == '>') {
          skipped = name;
          break;
        }
      }
    }
    if (!skipped.empty()) {
      const size_t close = lower.find("</" + std::string(skipped), i);
      // An element that is never closed hides the rest of the page; the count so far is the
      // result.
      if (close == std::string::npos) return count;
      const size_t gt = lower.find('>', close + 2 + skipped.size());
      if (gt == std::string::npos) return count;
      i = gt + 1;
      continue;
    }
    const size_t gt = text.find('>', i);
    if (gt == std::string_view::npos) return count;
    i = gt + 1;
  }
  return count;
}

Result<WebClient> build_web_client() {
  WebClient client;
  client.options.user_agent = kUserAgent;
  client.options.connect_timeout_seconds = kConnectTimeoutSeconds;
  client.options.stall_seconds = kStallSeconds;
  client.options.timeout_seconds = kOverallSeconds;
  client.options.max_body_bytes = kMaxPageBytes;
  client.options.follow_redirects = true;
  return client;
}

namespace {

std::string waited_words(double seconds) {
  // Rounds to whole seconds and never says zero: 0.3 becomes "1 second".
  const long s = std::max(1L, std::lround(seconds));
  if (s < 90) return std::to_string(s) + (s == 1 ? " second" : " seconds");
  // Rounds to the nearest minute: 149 seconds give (149 + 30) / 60 = 2, and 150 give 3.
  const long m = (s + 30) / 60;
  return std::to_string(m) + (m == 1 ? " minute" : " minutes");
}

}  // namespace

std::string page_too_slow(double seconds) {
  return "This page took too long to arrive (Parvel waited " + waited_words(seconds) +
         "), so Parvel stopped waiting. Try again later, or open it in your browser, right-click the page, choose "
         "Print, and save it as a PDF. Then click Import PDF below.";
}

std::string picture_too_slow(double seconds) {
  return "The picture took too long to arrive (Parvel waited " + waited_words(seconds) +
         "), so it was not added. Try again later.";
}

// Status comes before the limits, so an oversized or slow answer with status 404 is still reported
// as a missing page. The size limit is tested before the time limit.
Result<std::string> fetch_web_page(const WebClient& client, const std::string& url) {
  platform::HttpOptions options = client.options;
  options.body_only_on_success = true;
  auto resp = platform::http_get(url, options, /*report_cut_short=*/true);
  if (!resp.ok()) return Err(kCouldNotReach);
  if (resp->status == 404 || resp->status == 410) return Err(kPageMissing);
  if (resp->status < 200 || resp->status > 299) return Err(kWontShow);
  if (resp->too_large) return Err(kPageTooLarge);
  if (resp->timed_out) return Err(page_too_slow(resp->waited_seconds));
  std::optional<std::string> label;
  if (resp->content_type) label = charset_label(*resp->content_type);
  std::string text = decode_page_body(resp->body, label);
  // A page with next to no text outside its scripts gets the same sentence as a refusal.
  if (count_visible_text(text) < 200) return Err(kWontShow);
  return text;
}

// Works on a copy of the client's options, so the larger picture limit does not leak into later
// page requests. Unlike the page fetch, it passes on the error text of a failed request.
Result<platform::HttpResponse> fetch_picture(const WebClient& client, const std::string& url) {
  platform::HttpOptions options = client.options;
  options.max_body_bytes = kMaxPictureBytes;
  options.body_only_on_success = true;
  PARVEL_TRY(platform::HttpResponse resp, platform::http_get(url, options, /*report_cut_short=*/true));
  if (resp.status < 200 || resp.status > 299)
    return Err("Request failed: HTTP " + std::to_string(resp.status) + " " + platform::http_reason_phrase(resp.status));
  if (resp.too_large) return Err(kPictureTooLarge);
  if (resp.timed_out) return Err(picture_too_slow(resp.waited_seconds));
  return resp;
}

}  // namespace parvel::web_page
