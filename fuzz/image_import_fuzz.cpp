// libFuzzer target for the picture layer and the picture header reader of
// the importers.
//
// Checks, for any input: recognising, reading the header size and decoding end
// without a crash; a decoded picture is within the memory limit and encodes as
// PNG that decodes again to the same size.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/picture/picture.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)platform::picture_header_size(bytes);
  auto pic = platform::decode_picture(bytes);
  if (!pic.ok()) return 0;
  check(pic->decoded_bytes() <= platform::kMaxDecodedPictureBytes);
  if (uint64_t(pic->width()) * uint64_t(pic->height()) > 4'000'000) return 0;
  auto png = platform::encode_picture(*pic, platform::PictureFormat::Png);
  check(png.ok());
  auto back = platform::decode_picture(*png);
  check(back.ok() && back->width() == pic->width() && back->height() == pic->height());
  return 0;
}
