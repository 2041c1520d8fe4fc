// The program's one picture layer, over libvips. Pictures from outside are
// recognised by their leading bytes and decoded with libvips's own loaders
// (PNG, JPEG, GIF, WebP, TIFF) or, for BMP, by a small bounds-checked reader
// of ours; loaders that libvips does not consider safe for untrusted files are
// blocked, and a picture that would need more than kMaxDecodedPictureBytes
// decoded is refused. Pictures can be reduced, converted to 8-bit RGB and
// encoded as PNG, JPEG or WebP.
//
// open_* reads the header only and decodes the pixels when a result is
// encoded; decode_picture decodes every pixel at once (a damaged file fails
// there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

typedef struct _VipsImage VipsImage;

namespace parvel::platform {

// Every operation of the picture library runs on the thread that asks for it
// (callers that work on many pictures give each picture a thread of their
// own), and no operation results are cached.

// Pictures needing more than this to hold decoded are refused.
inline constexpr uint64_t kMaxDecodedPictureBytes = uint64_t{512} << 20;

enum class PictureFormat { Png, Jpeg, Gif, Webp, Tiff, Bmp, Unknown };

// By the leading bytes: PNG signature, FF D8 FF, GIF87a/GIF89a, RIFF....WEBP,
// II*\0 or MM\0*, "BM".
PictureFormat sniff_picture(std::string_view bytes);

// The pixel size a PNG, GIF, WebP or JPEG header declares (no decoding):
// PNG IHDR, GIF screen, WebP VP8X or lossy VP8 frame, the first JPEG start of
// frame found by the marker scan; none when absent or zero.
std::optional<std::pair<uint32_t, uint32_t>> picture_header_size(std::string_view bytes);
// The refusal of a picture that would need more than the decoder allows,
// from its header's size: a sentence for the writer, or none.
std::optional<std::string> oversized_picture_refusal(std::string_view bytes);

// Whether the bytes are an AVIF file's boxes end to end: an "ftyp" box first
// whose brands name AVIF, then boxes whose sizes fit the bytes exactly, among
// them "meta" (the picture's description) and "mdat" (its coded data). The
// library here does not decode AVIF; this is the check that what was sent is
// one, and not a web page after an AVIF file's first bytes.
bool is_whole_avif(std::string_view bytes);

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

// Opens a picture file or picture bytes of a recognised format. Fails with
// the decoder's message, or when decoding would need more than
// `max_decoded_bytes`.
Result<Picture> open_picture_file(const std::filesystem::path& path,
                                  uint64_t max_decoded_bytes = kMaxDecodedPictureBytes);
Result<Picture> open_picture_bytes(std::string bytes,
                                   uint64_t max_decoded_bytes = kMaxDecodedPictureBytes);
// Opens and decodes every pixel into memory: damaged data fails here.
Result<Picture> decode_picture(std::string_view bytes,
                               uint64_t max_decoded_bytes = kMaxDecodedPictureBytes);
// An SVG drawing drawn at `scale` times its own size (its width and height,
// else its view box, at 72 dots an inch): 8-bit sRGB with alpha. Only for a
// drawing written anew by the rewrite (svg_rewrite.hpp), which leaves nothing
// outside it to read. Fails with the renderer's message, or when the drawing would need
// more than `max_decoded_bytes`; the pixels are drawn when first used.
Result<Picture> render_svg(std::string_view svg, double scale,
                           uint64_t max_decoded_bytes = kMaxDecodedPictureBytes);
// Our BMP reader alone (uncompressed 1, 4, 8, 24 and 32 bits per pixel).
Result<Picture> decode_bmp(std::string_view bytes,
                           uint64_t max_decoded_bytes = kMaxDecodedPictureBytes);

// Area-averaging reduction (or enlargement) to exactly `width` × `height`.
Result<Picture> resize_box(const Picture& in, int width, int height);

// Lanczos-3 reduction to exactly `width` × `height` (each at most the
// picture's own side).
Result<Picture> reduce_lanczos3(const Picture& in, int width, int height);

// 8-bit sRGB without alpha (the alpha channel is dropped, not blended).
Result<Picture> to_rgb8(const Picture& in);
// 8-bit sRGB, keeping an alpha channel when the picture has one.
Result<Picture> to_srgb8(const Picture& in);

// The decoded samples, interleaved, rows top to bottom without padding.
Result<std::string> picture_pixels(const Picture& in);

// A picture over interleaved 8-bit samples (1 to 4 bands: grey, grey with
// alpha, RGB, RGBA), rows top to bottom without padding; the samples are
// copied.
Result<Picture> picture_from_pixels(uint32_t width, uint32_t height, int bands, std::string_view pixels);

// A PNG in the picture's own layout (grey or colour, 8 or 16 bits, with or
// without alpha), at zlib `compression` 0..9, each row with the filter that
// suits it best when `adaptive_filters`.
Result<std::string> encode_png(const Picture& in, int compression, bool adaptive_filters);

// A PNG of 8-bit RGBA pixels, rows top to bottom without padding; `rgba`
// holds at least width × height × 4 bytes (the rest is not read).
Result<std::string> encode_rgba_png(uint32_t width, uint32_t height, std::string_view rgba);

// Encodes into memory as PNG, JPEG or WebP (other formats fail). `quality`
// (1..100) is used by JPEG and lossy WebP.
Result<std::string> encode_picture(const Picture& in, PictureFormat format, int quality = 75,
                                   bool lossless = false);

// Ends the picture library's worker threads and frees what it set up, for a
// program about to end once no picture is in use any more; nothing when the
// library was never used. Ordinary runs need not call it. A leak checker
// that inspects every thread at exit needs it: the library's idle workers
// hold thread-local storage of libraries it loaded at run time, which the
// checker's thread walk cannot read.
void close_picture_library();

}  // namespace parvel::platform
