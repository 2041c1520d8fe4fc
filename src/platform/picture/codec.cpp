#include "platform/picture/codec.hpp"

#include <vips/vips.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace parvel::picture {

namespace {

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)VIPS_INIT("parvel");
    vips_block_untrusted_set(TRUE);
    // Pictures come from buffers that are freed after decoding: nothing is
    // worth caching between calls.
    vips_cache_set_max(0);
  });
}

Err vips_failure(const char* what) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = what;
  return Err(text);
}

std::shared_ptr<VipsImage> own(VipsImage* im) {
  return std::shared_ptr<VipsImage>(im, [](VipsImage* p) {
    if (p) g_object_unref(p);
  });
}

bool too_many_pixels(uint64_t w, uint64_t h) { return w == 0 || h == 0 || w * h > kMaxPixels; }

// Header read, size checked, then the pixels decoded into memory (so the
// caller's bytes may go away).
Result<Picture> finish_load(VipsImage* lazy) {
  auto held = own(lazy);
  if (too_many_pixels(vips_image_get_width(lazy), vips_image_get_height(lazy)))
    return Err("picture is too large to decode");
  VipsImage* mem = vips_image_copy_memory(lazy);
  if (mem == nullptr) return vips_failure("picture cannot be decoded");
  return Picture(own(mem));
}

uint32_t rd16(std::string_view b, size_t i) { return uint8_t(b[i]) | (uint32_t(uint8_t(b[i + 1])) << 8); }
uint32_t rd32(std::string_view b, size_t i) { return rd16(b, i) | (rd16(b, i + 2) << 16); }

}  // namespace

Format sniff(std::string_view b) {
  auto starts = [&](std::string_view p) { return b.size() >= p.size() && b.substr(0, p.size()) == p; };
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return Format::Png;
  if (starts("\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return Format::Webp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return Format::Tiff;
  if (starts("BM")) return Format::Bmp;
  return Format::Unknown;
}

namespace {
uint32_t be16(std::string_view b, size_t i) {
  return (uint32_t(uint8_t(b[i])) << 8) | uint8_t(b[i + 1]);
}
uint32_t be32(std::string_view b, size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }
uint32_t le16(std::string_view b, size_t i) { return uint32_t(uint8_t(b[i])) | (uint32_t(uint8_t(b[i + 1])) << 8); }
uint32_t le24(std::string_view b, size_t i) { return le16(b, i) | (uint32_t(uint8_t(b[i + 2])) << 16); }

using Size = std::optional<std::pair<uint32_t, uint32_t>>;
Size both(uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return std::nullopt;
  return std::make_pair(w, h);
}
}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> header_size(std::string_view b) {
  switch (sniff(b)) {
    case Format::Png:
      if (b.size() < 24) return std::nullopt;
      return both(be32(b, 16), be32(b, 20));
    case Format::Gif:
      if (b.size() < 10) return std::nullopt;
      return both(le16(b, 6), le16(b, 8));
    case Format::Webp: {
      if (b.size() < 30) return std::nullopt;
      std::string_view tag = b.substr(12, 4);
      if (tag == "VP8X") return std::make_pair(1 + le24(b, 24), 1 + le24(b, 27));
      if (tag == "VP8 " && (uint8_t(b[20]) & 1) == 0 && uint8_t(b[23]) == 0x9D && uint8_t(b[24]) == 0x01 &&
          uint8_t(b[25]) == 0x2A)
        return both(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
      return std::nullopt;
    }
    case Format::Jpeg: {
      size_t i = 2;
      while (i + 3 < b.size()) {
        if (uint8_t(b[i]) != 0xFF) return std::nullopt;
        uint8_t marker = uint8_t(b[i + 1]);
        if (marker == 0xFF) {
          ++i;
          continue;
        }
        uint32_t len = be16(b, i + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
            i + 8 < b.size()) {
          if (auto s = both(be16(b, i + 7), be16(b, i + 5))) return s;
        }
        i += 2 + len;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}


uint32_t Picture::width() const { return static_cast<uint32_t>(vips_image_get_width(image_.get())); }
uint32_t Picture::height() const { return static_cast<uint32_t>(vips_image_get_height(image_.get())); }
uint32_t Picture::bands() const { return static_cast<uint32_t>(vips_image_get_bands(image_.get())); }

Result<Picture> decode(std::string_view bytes) {
  init_once();
  void* buf = const_cast<char*>(bytes.data());
  const size_t len = bytes.size();
  VipsImage* out = nullptr;
  int rc = -1;
  switch (sniff(bytes)) {
    case Format::Png: rc = vips_pngload_buffer(buf, len, &out, nullptr); break;
    case Format::Jpeg: rc = vips_jpegload_buffer(buf, len, &out, nullptr); break;
    case Format::Gif: rc = vips_gifload_buffer(buf, len, &out, nullptr); break;
    case Format::Webp: rc = vips_webpload_buffer(buf, len, &out, nullptr); break;
    case Format::Tiff: rc = vips_tiffload_buffer(buf, len, &out, nullptr); break;
    case Format::Bmp: return decode_bmp(bytes);
    case Format::Unknown: return Err("unrecognised picture format");
  }
  if (rc != 0 || out == nullptr) return vips_failure("picture cannot be decoded");
  return finish_load(out);
}

Result<Picture> decode_bmp(std::string_view b) {
  init_once();
  // File header (14 bytes), then an info header of at least 40 bytes.
  if (b.size() < 54 || b.substr(0, 2) != "BM") return Err("not a BMP picture");
  const uint32_t data_offset = rd32(b, 10);
  const uint32_t header_size = rd32(b, 14);
  if (header_size < 40 || 14 + uint64_t{header_size} > b.size()) return Err("BMP header is damaged");
  const int32_t raw_w = static_cast<int32_t>(rd32(b, 18));
  const int32_t raw_h = static_cast<int32_t>(rd32(b, 22));
  const uint32_t planes = rd16(b, 26);
  const uint32_t bpp = rd16(b, 28);
  const uint32_t compression = rd32(b, 30);
  uint32_t colors_used = rd32(b, 46);
  if (planes != 1 || raw_w <= 0 || raw_h == 0 || raw_h == INT32_MIN) return Err("BMP header is damaged");
  const bool top_down = raw_h < 0;
  const uint64_t w = static_cast<uint64_t>(raw_w);
  const uint64_t h = static_cast<uint64_t>(top_down ? -int64_t{raw_h} : raw_h);
  if (too_many_pixels(w, h)) return Err("picture is too large to decode");
  // BI_RGB for every depth; BI_BITFIELDS only with the usual 32-bit masks.
  bool bitfields = compression == 3 && bpp == 32;
  if (compression != 0 && !bitfields) return Err("BMP compression is not supported");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Err("BMP depth is not supported");

  std::vector<uint8_t> palette;  // BGRx entries
  if (bpp <= 8) {
    const uint64_t max_colors = uint64_t{1} << bpp;
    if (colors_used == 0 || colors_used > max_colors) colors_used = static_cast<uint32_t>(max_colors);
    const uint64_t pal_at = 14 + uint64_t{header_size};
    if (pal_at + uint64_t{colors_used} * 4 > b.size()) return Err("BMP palette is damaged");
    palette.assign(b.begin() + static_cast<long>(pal_at), b.begin() + static_cast<long>(pal_at + colors_used * 4));
  }
  const uint64_t row_bytes = ((w * bpp + 31) / 32) * 4;
  if (data_offset > b.size() || row_bytes * h > b.size() - data_offset) return Err("BMP pixel data is truncated");

  const uint32_t bands = bpp == 32 ? 4 : 3;
  std::vector<uint8_t> out(static_cast<size_t>(w * h * bands));
  bool any_alpha = false;
  for (uint64_t y = 0; y < h; ++y) {
    const uint64_t src_row = top_down ? y : h - 1 - y;
    const auto* row = reinterpret_cast<const uint8_t*>(b.data() + data_offset + src_row * row_bytes);
    uint8_t* dst = out.data() + y * w * bands;
    for (uint64_t x = 0; x < w; ++x, dst += bands) {
      if (bpp <= 8) {
        uint32_t index;
        if (bpp == 8) {
          index = row[x];
        } else if (bpp == 4) {
          index = (row[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
        } else {
          index = (row[x / 8] >> (7 - x % 8)) & 1;
        }
        if (index >= colors_used) index = 0;
        dst[0] = palette[index * 4 + 2];
        dst[1] = palette[index * 4 + 1];
        dst[2] = palette[index * 4 + 0];
      } else {
        const uint8_t* px = row + x * (bpp / 8);
        dst[0] = px[2];
        dst[1] = px[1];
        dst[2] = px[0];
        if (bands == 4) {
          dst[3] = px[3];
          any_alpha = any_alpha || px[3] != 0;
        }
      }
    }
  }
  // 32-bit pictures whose fourth byte is all zero carry no alpha.
  if (bands == 4 && !any_alpha)
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  VipsImage* im = vips_image_new_from_memory_copy(out.data(), out.size(), static_cast<int>(w), static_cast<int>(h),
                                                  static_cast<int>(bands), VIPS_FORMAT_UCHAR);
  if (im == nullptr) return vips_failure("picture cannot be decoded");
  im->Type = VIPS_INTERPRETATION_sRGB;
  return Picture(own(im));
}

Result<Picture> resample(const Picture& picture, double scale) {
  init_once();
  VipsImage* out = nullptr;
  if (vips_resize(picture.image(), &out, scale, nullptr) != 0 || out == nullptr)
    return vips_failure("picture cannot be resampled");
  auto held = own(out);
  VipsImage* mem = vips_image_copy_memory(out);
  if (mem == nullptr) return vips_failure("picture cannot be resampled");
  return Picture(own(mem));
}

namespace {
Result<std::string> take_buffer(int rc, void* buf, size_t len, const char* what) {
  if (rc != 0 || buf == nullptr) {
    if (buf) g_free(buf);
    return vips_failure(what);
  }
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}
}  // namespace

Result<std::string> encode_png(const Picture& picture) {
  init_once();
  void* buf = nullptr;
  size_t len = 0;
  int rc = vips_pngsave_buffer(picture.image(), &buf, &len, nullptr);
  return take_buffer(rc, buf, len, "picture cannot be encoded as PNG");
}

Result<std::string> encode_jpeg(const Picture& picture, int quality) {
  init_once();
  void* buf = nullptr;
  size_t len = 0;
  int rc = vips_jpegsave_buffer(picture.image(), &buf, &len, "Q", quality, nullptr);
  return take_buffer(rc, buf, len, "picture cannot be encoded as JPEG");
}

}  // namespace parvel::picture
