// Pictures from outside: recognised by their leading bytes, decoded with
// libvips's own loaders (PNG, JPEG, GIF, WebP, TIFF) or, for BMP, by a small
// bounds-checked reader of ours, then resampled and encoded as PNG or JPEG.
// Loaders that libvips does not consider safe for untrusted files are blocked,
// and a picture declaring more than kMaxPixels is not decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

typedef struct _VipsImage VipsImage;

namespace parvel::picture {

enum class Format { Png, Jpeg, Gif, Webp, Tiff, Bmp, Unknown };

inline constexpr uint64_t kMaxPixels = 100'000'000;

// By the leading bytes: PNG signature, FF D8 FF, GIF87a/GIF89a, RIFF....WEBP,
// II*\0 or MM\0*, "BM".
Format sniff(std::string_view bytes);

// The pixel size a PNG, GIF, WebP or JPEG header declares (no decoding):
// PNG IHDR, GIF screen, WebP VP8X or lossy VP8 frame, the first JPEG start of
// frame found by the marker scan; none when absent or zero.
std::optional<std::pair<uint32_t, uint32_t>> header_size(std::string_view bytes);

// A decoded picture, held in memory.
class Picture {
 public:
  uint32_t width() const;
  uint32_t height() const;
  uint32_t bands() const;
  VipsImage* image() const { return image_.get(); }
  explicit Picture(std::shared_ptr<VipsImage> image) : image_(std::move(image)) {}

 private:
  std::shared_ptr<VipsImage> image_;
};

// Decodes a picture of any recognised format; fails on other bytes, damaged
// data, or more than kMaxPixels.
Result<Picture> decode(std::string_view bytes);
// Our BMP reader alone (uncompressed 1, 4, 8, 24 and 32 bits per pixel).
Result<Picture> decode_bmp(std::string_view bytes);

// Scaled by the factor (width and height at least 1).
Result<Picture> resample(const Picture& picture, double scale);
Result<std::string> encode_png(const Picture& picture);
Result<std::string> encode_jpeg(const Picture& picture, int quality);

}  // namespace parvel::picture
