// The program's one picture layer: decoding (PNG, JPEG, WebP, TIFF, GIF and
// whatever else the decoder knows), box reduction, conversion to 8-bit RGB and
// encoding as PNG, JPEG or WebP, over libvips. Pictures are decoded lazily:
// opening reads the header, the pixels are decoded when a result is encoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

typedef struct _VipsImage VipsImage;

namespace parvel::platform {

// Pictures needing more than this to hold decoded are refused when opened.
inline constexpr uint64_t kMaxDecodedPictureBytes = uint64_t{512} << 20;

enum class PictureFormat { Png, Jpeg, Webp };

class Picture {
 public:
  Picture() = default;
  Picture(const Picture& o);
  Picture(Picture&& o) noexcept;
  Picture& operator=(Picture o) noexcept;
  ~Picture();

  int width() const;
  int height() const;
  int bands() const;
  bool has_alpha() const;
  // What the whole picture takes decoded, from its header.
  uint64_t decoded_bytes() const;

  VipsImage* raw() const { return img_; }
  // Takes over a reference of `img`; `keep` holds the bytes it reads from.
  static Picture adopt(VipsImage* img, std::shared_ptr<const std::string> keep = nullptr);

 private:
  VipsImage* img_ = nullptr;
  std::shared_ptr<const std::string> bytes_;
};

// Opens a picture file or picture bytes. Fails with the decoder's message, or
// when decoding would need more than `max_decoded_bytes`.
Result<Picture> open_picture_file(const std::filesystem::path& path,
                                  uint64_t max_decoded_bytes = kMaxDecodedPictureBytes);
Result<Picture> open_picture_bytes(std::string bytes,
                                   uint64_t max_decoded_bytes = kMaxDecodedPictureBytes);

// Area-averaging reduction (or enlargement) to exactly `width` × `height`.
Result<Picture> resize_box(const Picture& in, int width, int height);

// 8-bit sRGB without alpha (the alpha channel is dropped, not blended).
Result<Picture> to_rgb8(const Picture& in);
// 8-bit sRGB, keeping an alpha channel when the picture has one.
Result<Picture> to_srgb8(const Picture& in);

// A PNG of 8-bit RGBA pixels, rows top to bottom without padding; `rgba`
// holds at least width × height × 4 bytes (the rest is not read).
Result<std::string> encode_rgba_png(uint32_t width, uint32_t height, std::string_view rgba);

// Encodes into memory. `quality` (1..100) is used by JPEG and lossy WebP.
Result<std::string> encode_picture(const Picture& in, PictureFormat format, int quality = 75,
                                   bool lossless = false);

}  // namespace parvel::platform
