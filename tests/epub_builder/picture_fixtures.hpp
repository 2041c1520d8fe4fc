// Pictures made for the tests with the picture layer, and a project folder
// to hold them.
#pragma once

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/app_log.hpp"
#include "platform/picture/picture.hpp"
#include "../support/small_gif.hpp"
#include "../support/temp_dir.hpp"

namespace epub_test {

namespace pp = parvel::platform;

// w × h pixels of `bands` 8-bit samples all set to `value` (alpha, when
// there, opaque unless given).
inline pp::Picture flat_picture(int w, int h, int bands, uint8_t value, uint8_t alpha = 255) {
  // Converting `w` first makes the whole product a size_t rather than an int; 4 × 2 pixels of 3
  // bands give 24 bytes.
  std::string px(size_t(w) * h * bands, static_cast<char>(value));
  // Alpha is the last sample of each pixel, so with 4 bands the loop sets px[3], px[7], px[11] and
  // so on. With 1 or 3 bands `alpha` is ignored.
  if (bands == 2 || bands == 4)
    for (size_t i = bands - 1; i < px.size(); i += bands) px[i] = static_cast<char>(alpha);
  auto pic = pp::picture_from_pixels(w, h, bands, px);
  EXPECT_TRUE(pic.ok()) << pic.error();
  return pic.ok() ? *pic : pp::Picture{};
}

// `lossless` reaches encode_picture only, so it has no effect on a PNG. A failed encoding is
// recorded as a test failure and yields an empty string.
inline std::string encoded(const pp::Picture& pic, pp::PictureFormat format, bool lossless = false) {
  auto bytes = format == pp::PictureFormat::Png ? pp::encode_png(pic, 6, false)
                                                : pp::encode_picture(pic, format, 90, lossless);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? *bytes : std::string();
}

inline std::string png_of(int w, int h, int bands = 3, uint8_t value = 128, uint8_t alpha = 255) {
  return encoded(flat_picture(w, h, bands, value, alpha), pp::PictureFormat::Png);
}
inline std::string jpeg_of(int w, int h, uint8_t value = 128) {
  return encoded(flat_picture(w, h, 3, value), pp::PictureFormat::Jpeg);
}
// The alpha of 100 makes a 4-band picture translucent; with 3 bands it is not used.
inline std::string webp_of(int w, int h, int bands) {
  return encoded(flat_picture(w, h, bands, 128, 100), pp::PictureFormat::Webp, true);
}
// A 16-bit RGB PNG.
inline std::string png16_of(int w, int h) {
  pp::Picture pic = flat_picture(w, h, 3, 200);
  VipsImage* wide = nullptr;
  // The cast widens the samples but keeps their numbers, so 200 stays 200. The copy below then
  // tags the picture as 16-bit RGB.
  EXPECT_EQ(vips_cast(pic.raw(), &wide, VIPS_FORMAT_USHORT, nullptr), 0);
  VipsImage* rgb16 = nullptr;
  EXPECT_EQ(vips_copy(wide, &rgb16, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr), 0);
  // The copy holds its own reference to its input, so this one can go before the picture is
  // encoded.
  g_object_unref(wide);
  return encoded(pp::Picture::adopt(rgb16), pp::PictureFormat::Png);
}
inline const std::string& kGif = parvel::test_support::small_gif();
inline const char* kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed before the function returns.
  std::ofstream(p, std::ios::binary) << bytes;
}

// The application log of this test process, switched on once.
inline const std::filesystem::path& test_app_log() {
  // Declared before `log`, because the initialiser of `log` reads `dir.path`.
  static parvel::test_support::TempDir dir;
  static const std::filesystem::path log = [] {
    parvel::init_app_log(dir.path);
    return dir.path / "logs" / "app.log";
  }();
  return log;
}

}  // namespace epub_test
