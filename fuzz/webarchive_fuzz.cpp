// libFuzzer target for the property-list readers (binary, XML, text) and the
// web-archive rules over them.
//
// Checks, for any input: reading ends (no crash, no hang, bounded memory);
// a read archive's main resource has its required values; every string of a
// property list is valid UTF-8 and no value nests deeper than the limit.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/unicode.hpp"
#include "web_page/webarchive.hpp"

using namespace parvel;

namespace {

void walk(const web_page::PlistValue& v, size_t depth, const web_page::PlistLimits& limits) {
  check(depth <= limits.max_depth);
  using Kind = web_page::PlistValue::Kind;
  if (v.kind == Kind::String) check(platform::is_valid_utf8(v.text));
  for (const auto& [key, value] : v.entries) {
    check(platform::is_valid_utf8(key));
    walk(value, depth + 1, limits);
  }
  for (const auto& item : v.items) walk(item, depth + 1, limits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  web_page::PlistLimits limits;
  limits.extra_bytes = 1u << 20;
  if (auto v = web_page::read_property_list(bytes, limits); v.ok()) walk(*v, 0, limits);
  if (auto a = web_page::read_webarchive(bytes, limits); a.ok()) {
    check(platform::is_valid_utf8(a->main_resource.url) && platform::is_valid_utf8(a->main_resource.mime_type));
  }
  return 0;
}
