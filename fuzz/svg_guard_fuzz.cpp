// libFuzzer target for the guard every drawing passes on its way in and into
// an e-book (the rewrite, or a PNG drawn from the rewrite), and for the size
// check of a raster picture's header.
//
// Checks, for any input: both end without a crash; a refusal is never empty;
// a drawing kept as a drawing is what the rewrite writes, and the rewrite
// keeps that whole and unchanged (the guard holds for what it let in, read
// again); a drawing kept as a PNG opens, at most 1,600 pixels on its long
// side, and its own size is named.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz_check.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"

using namespace parvel;

namespace {

// The library's worker threads end before the process does.
struct CloseAtExit {
  ~CloseAtExit() { platform::close_picture_library(); }
} close_at_exit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto kept = platform::kept_drawing(bytes);
  if (!kept.ok()) {
    check(!kept.error().empty());
  } else if (!kept->drawn) {
    check(kept->lost.empty());
    auto rewritten = platform::rewrite_svg(bytes);
    check(rewritten.ok() && rewritten->svg == kept->bytes);
    auto again = platform::rewrite_svg(kept->bytes);
    check(again.ok() && again->lost.empty() && again->svg == kept->bytes);
  } else {
    check(!kept->lost.empty() && kept->width > 0 && kept->height > 0);
    auto png = platform::open_picture_bytes(kept->bytes);
    check(png.ok());
    if (png.ok()) check(std::max(png->width(), png->height()) <= 1601);
  }
  if (auto big = platform::oversized_picture_refusal(bytes)) check(!big->empty());
  return 0;
}
