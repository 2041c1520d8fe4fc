// The picture layer: encode, decode, reduce and convert.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include "platform/picture/picture.hpp"

using namespace parvel::platform;

namespace {

// A black picture with an alpha channel, as PNG bytes.
std::string sample_png(int w, int h) {
  (void)open_picture_bytes("");  // starts the library
  VipsImage* black = nullptr;
  EXPECT_EQ(vips_black(&black, w, h, "bands", 4, nullptr), 0);
  VipsImage* u8 = nullptr;
  EXPECT_EQ(vips_cast_uchar(black, &u8, nullptr), 0);
  g_object_unref(black);
  VipsImage* rgba = nullptr;
  EXPECT_EQ(vips_copy(u8, &rgba, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), 0);
  g_object_unref(u8);
  void* buf = nullptr;
  size_t len = 0;
  EXPECT_EQ(vips_pngsave_buffer(rgba, &buf, &len, nullptr), 0);
  g_object_unref(rgba);
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

}  // namespace

TEST(Picture, RoundTripsThroughEveryFormat) {
  auto pic = open_picture_bytes(sample_png(40, 20));
  ASSERT_TRUE(pic.ok()) << pic.error();
  EXPECT_EQ(pic->width(), 40);
  EXPECT_EQ(pic->height(), 20);
  EXPECT_TRUE(pic->has_alpha());
  for (auto [format, magic] : {std::pair{PictureFormat::Png, std::string("\x89PNG")},
                               std::pair{PictureFormat::Jpeg, std::string("\xff\xd8\xff")},
                               std::pair{PictureFormat::Webp, std::string("RIFF")}}) {
    auto rgb = to_rgb8(*pic);
    ASSERT_TRUE(rgb.ok());
    EXPECT_EQ(rgb->bands(), 3);
    auto bytes = encode_picture(*rgb, format, 80);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes->substr(0, magic.size()), magic);
    auto back = open_picture_bytes(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->width(), 40);
    EXPECT_FALSE(back->has_alpha());
  }
}

TEST(Picture, BoxReductionGivesTheExactSize) {
  auto pic = open_picture_bytes(sample_png(2000, 3000));
  ASSERT_TRUE(pic.ok());
  for (auto [w, h] : {std::pair{240, 360}, std::pair{7, 13}, std::pair{1999, 2999}, std::pair{1, 1}}) {
    auto small = resize_box(*pic, w, h);
    ASSERT_TRUE(small.ok()) << small.error();
    auto bytes = encode_picture(*small, PictureFormat::Jpeg);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto back = open_picture_bytes(*bytes);
    EXPECT_EQ(back->width(), w);
    EXPECT_EQ(back->height(), h);
  }
}

TEST(Picture, BadBytesAreAnErrorNotACrash) {
  for (std::string bytes : {std::string(), std::string("not a picture"), std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)}) {
    auto p = open_picture_bytes(bytes);
    if (p.ok()) {
      EXPECT_FALSE(encode_picture(*p, PictureFormat::Png).ok());
    } else {
      EXPECT_FALSE(p.error().empty());
    }
  }
}

TEST(Picture, PixelsReductionAndPngLayout) {
  std::string px;
  for (int i = 0; i < 7 * 5; ++i) px += std::string{char(i), char(100), char(200), char(255)};
  auto pic = picture_from_pixels(7, 5, 4, px);
  ASSERT_TRUE(pic.ok()) << pic.error();
  auto back = picture_pixels(*pic);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, px);
  EXPECT_FALSE(picture_from_pixels(7, 5, 4, px.substr(1)).ok()) << "too few samples";
  EXPECT_FALSE(picture_from_pixels(7, 5, 5, px).ok());

  for (auto [w, h] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{7, 4}, std::pair{6, 5}}) {
    auto small = reduce_lanczos3(*pic, w, h);
    ASSERT_TRUE(small.ok()) << small.error();
    EXPECT_EQ(std::make_pair(small->width(), small->height()), std::make_pair(w, h));
  }
  EXPECT_FALSE(reduce_lanczos3(*pic, 8, 5).ok()) << "a reduction never enlarges";

  VipsImage* wide = nullptr;
  ASSERT_EQ(vips_cast(pic->raw(), &wide, VIPS_FORMAT_USHORT, nullptr), 0);
  VipsImage* rgb16 = nullptr;
  ASSERT_EQ(vips_copy(wide, &rgb16, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr), 0);
  g_object_unref(wide);
  auto png = encode_png(Picture::adopt(rgb16), 1, true);
  ASSERT_TRUE(png.ok()) << png.error();
  ASSERT_GE(png->size(), 26u);
  EXPECT_EQ(uint8_t((*png)[24]), 16) << "bit depth in the header";
  EXPECT_EQ(uint8_t((*png)[25]), 6) << "colour with alpha";
  auto grey = encode_png(*picture_from_pixels(2, 2, 2, std::string(8, '\x40')), 1, true);
  ASSERT_TRUE(grey.ok());
  EXPECT_EQ(uint8_t((*grey)[25]), 4) << "grey with alpha";
}
