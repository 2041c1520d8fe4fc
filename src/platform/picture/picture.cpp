#include "platform/picture/picture.hpp"

#include <vips/vips.h>

#include <mutex>
#include <utility>

namespace parvel::platform {

namespace {

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("parvel") != 0) vips_error_clear();
    // No operation cache: every picture is used once.
    vips_cache_set_max(0);
  });
}

// The decoder's message (its last line), and the error buffer cleared.
Err vips_failure(std::string_view fallback) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return Err(std::string(fallback));
  return Err(text);
}

Result<Picture> checked(VipsImage* img, uint64_t max, std::shared_ptr<const std::string> keep) {
  if (img == nullptr) return vips_failure("the picture could not be read");
  Picture p = Picture::adopt(img, std::move(keep));
  if (max != 0 && p.decoded_bytes() > max)
    return Err("the picture is too large to open (" + std::to_string(p.width()) + " x " +
               std::to_string(p.height()) + ")");
  return p;
}

}  // namespace

Picture::Picture(const Picture& o) : img_(o.img_), bytes_(o.bytes_) {
  if (img_ != nullptr) g_object_ref(img_);
}
Picture::Picture(Picture&& o) noexcept
    : img_(std::exchange(o.img_, nullptr)), bytes_(std::move(o.bytes_)) {}
Picture& Picture::operator=(Picture o) noexcept {
  std::swap(img_, o.img_);
  std::swap(bytes_, o.bytes_);
  return *this;
}
Picture::~Picture() {
  if (img_ != nullptr) g_object_unref(img_);
}

Picture Picture::adopt(VipsImage* img, std::shared_ptr<const std::string> keep) {
  Picture p;
  p.img_ = img;
  p.bytes_ = std::move(keep);
  return p;
}

int Picture::width() const { return img_ ? vips_image_get_width(img_) : 0; }
int Picture::height() const { return img_ ? vips_image_get_height(img_) : 0; }
int Picture::bands() const { return img_ ? vips_image_get_bands(img_) : 0; }
bool Picture::has_alpha() const { return img_ && vips_image_hasalpha(img_); }
uint64_t Picture::decoded_bytes() const {
  if (img_ == nullptr) return 0;
  return uint64_t(width()) * uint64_t(height()) * uint64_t(bands()) *
         uint64_t(vips_format_sizeof(vips_image_get_format(img_)));
}

Result<Picture> open_picture_file(const std::filesystem::path& path, uint64_t max_decoded_bytes) {
  init_once();
  VipsImage* img = vips_image_new_from_file(path.c_str(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  return checked(img, max_decoded_bytes, nullptr);
}

Result<Picture> open_picture_bytes(std::string bytes, uint64_t max_decoded_bytes) {
  init_once();
  auto keep = std::make_shared<const std::string>(std::move(bytes));
  VipsImage* img =
      vips_image_new_from_buffer(keep->data(), keep->size(), "", "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  return checked(img, max_decoded_bytes, std::move(keep));
}

Result<Picture> resize_box(const Picture& in, int width, int height) {
  if (in.raw() == nullptr || width < 1 || height < 1) return Err("nothing to resize");
  if (width == in.width() && height == in.height()) return in;
  VipsImage* out = nullptr;
  const double hs = double(in.width()) / width, vs = double(in.height()) / height;
  int rc;
  if (hs >= 1 && vs >= 1) {
    rc = vips_shrink(in.raw(), &out, hs, vs, nullptr);
  } else {
    rc = vips_resize(in.raw(), &out, 1.0 / hs, "vscale", 1.0 / vs, "kernel", VIPS_KERNEL_LINEAR,
                     nullptr);
  }
  if (rc != 0) return vips_failure("the picture could not be resized");
  Picture p = Picture::adopt(out, nullptr);
  // Rounding inside the shrink may leave a pixel over or under: fit exactly.
  if (p.width() != width || p.height() != height) {
    VipsImage* fitted = nullptr;
    if (vips_gravity(p.raw(), &fitted, VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                     "extend", VIPS_EXTEND_COPY, nullptr) != 0)
      return vips_failure("the picture could not be resized");
    p = Picture::adopt(fitted, nullptr);
  }
  return p;
}

Result<Picture> to_srgb8(const Picture& in) {
  if (in.raw() == nullptr) return Err("no picture");
  VipsImage* rgb = nullptr;
  if (vips_colourspace(in.raw(), &rgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return vips_failure("the picture could not be converted");
  Picture p = Picture::adopt(rgb, nullptr);
  if (vips_image_get_format(p.raw()) != VIPS_FORMAT_UCHAR) {
    VipsImage* u8 = nullptr;
    if (vips_cast_uchar(p.raw(), &u8, nullptr) != 0)
      return vips_failure("the picture could not be converted");
    p = Picture::adopt(u8, nullptr);
  }
  return p;
}

Result<Picture> to_rgb8(const Picture& in) {
  PARVEL_TRY(Picture p, to_srgb8(in));
  if (p.bands() > 3) {
    VipsImage* three = nullptr;
    if (vips_extract_band(p.raw(), &three, 0, "n", 3, nullptr) != 0)
      return vips_failure("the picture could not be converted");
    p = Picture::adopt(three, nullptr);
  }
  return p;
}

Result<std::string> encode_picture(const Picture& in, PictureFormat format, int quality,
                                   bool lossless) {
  if (in.raw() == nullptr) return Err("no picture");
  void* buf = nullptr;
  size_t len = 0;
  int rc = -1;
  switch (format) {
    case PictureFormat::Png:
      rc = vips_pngsave_buffer(in.raw(), &buf, &len, "strip", TRUE, nullptr);
      break;
    case PictureFormat::Jpeg:
      rc = vips_jpegsave_buffer(in.raw(), &buf, &len, "Q", quality, "strip", TRUE, nullptr);
      break;
    case PictureFormat::Webp:
      rc = vips_webpsave_buffer(in.raw(), &buf, &len, "Q", quality, "lossless", lossless ? TRUE : FALSE,
                                "strip", TRUE, nullptr);
      break;
  }
  if (rc != 0) return vips_failure("the picture could not be encoded");
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

Result<std::string> encode_rgba_png(uint32_t width, uint32_t height, std::string_view rgba) {
  init_once();
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return Err("the picture has no pixels");
  const uint64_t need = uint64_t{width} * height * 4;
  if (need / 4 / height != width || rgba.size() < need) return Err("the pixels do not fill the picture");
  VipsImage* img = vips_image_new_from_memory_copy(rgba.data(), need, static_cast<int>(width),
                                                   static_cast<int>(height), 4, VIPS_FORMAT_UCHAR);
  if (img == nullptr) return vips_failure("the picture could not be made");
  Picture p = Picture::adopt(img, nullptr);
  return encode_picture(p, PictureFormat::Png);
}

}  // namespace parvel::platform
