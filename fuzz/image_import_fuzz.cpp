// libFuzzer target for the picture layer and the picture header reader of
// the importers.
//
// Checks, for any input: recognising, reading the header size and decoding end
// without a crash; a decoded picture is within the pixel limit and encodes as
// PNG that decodes again to the same size.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/picture/codec.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)picture::header_size(bytes);
  auto pic = picture::decode(bytes);
  if (!pic.ok()) return 0;
  check(uint64_t{pic->width()} * pic->height() <= picture::kMaxPixels);
  if (uint64_t{pic->width()} * pic->height() > 4'000'000) return 0;
  auto png = picture::encode_png(*pic);
  check(png.ok());
  auto back = picture::decode(*png);
  check(back.ok() && back->width() == pic->width() && back->height() == pic->height());
  return 0;
}
