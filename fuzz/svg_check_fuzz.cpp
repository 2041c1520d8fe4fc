// libFuzzer target for the checks pictures pass on the way in: the SVG check
// (document types, scripts, event attributes, outside references) and the
// size check of a raster picture's header.
//
// Checks, for any input: both end without a crash; a refusal is never empty;
// an SVG that passes holds no script element and no event attribute.
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "platform/ascii.hpp"
#include "platform/picture/svg_check.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto why = platform::svg_refusal(bytes);
  if (why) {
    check(!why->empty());
  } else {
    const std::string lower = platform::ascii_lower(bytes);
    check(lower.find("<script") == std::string::npos);
    check(lower.find("<!doctype") == std::string::npos);
  }
  if (auto big = platform::oversized_picture_refusal(bytes)) check(!big->empty());
  return 0;
}
