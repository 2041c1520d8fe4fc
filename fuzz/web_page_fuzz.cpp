// libFuzzer target for what the web commands read from a fetched page: the
// Content-Type's charset label, the decoding of the body and the count of
// its visible text. The first line of the input is the header value, the
// rest the body.
//
// Checks, for any input: the decoded text is valid UTF-8; the count never
// exceeds the number of characters of the text; a label, when found, is
// plain printable ASCII.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/unicode.hpp"
#include "web_page/page_fetch.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string_view header = input.substr(0, nl);
  const std::string_view body = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  const auto label = web_page::charset_label(header);
  if (label)
    for (char c : *label) check(c == '\t' || (c >= 0x20 && c <= 0x7E));
  const std::string text = web_page::decode_page_body(body, label);
  check(platform::is_valid_utf8(text));
  size_t chars = 0;
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  check(web_page::count_visible_text(text) <= chars);
  check(web_page::count_visible_text(body) <= body.size());
  return 0;
}
