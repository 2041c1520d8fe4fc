/*
 * Turns picture bytes, files and raw samples into reference-counted libvips images, and those back
 * into encoded files or plain samples. The opening and building functions first run init_once,
 * which fills one process-wide table of library functions; the macros send the vips calls through
 * that table. The leading bytes choose one fixed loader or the BMP reader, and checked wraps a
 * loader's image in a Picture and holds it to the size limit. Resizing, converting and encoding do
 * not start the library themselves: they refuse an empty Picture, and a filled one can only exist
 * once the library is loaded. Library errors are turned into results by vips_failure, which also
 * empties the error buffer.
 */
#include "platform/picture/picture.hpp"

#include "platform/file_io.hpp"
#include "platform/shared_library.hpp"

#include <dlfcn.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace parvel::platform {

namespace {

// The picture library is loaded on first use, not with the program: it brings
// some seventy libraries of its own, and most runs (the batch modes, a
// session without pictures) never touch a picture. Every function of it used
// below goes through this table; the macros after it keep the calls as the
// library spells them.
#define PARVEL_VIPS_FUNCTIONS(X) \
  X(vips_block_untrusted_set) \
  X(vips_cache_set_max) \
  X(vips_cast_uchar) \
  X(vips_colourspace) \
  X(vips_concurrency_set) \
  X(vips_error) \
  X(vips_error_buffer) \
  X(vips_error_clear) \
  X(vips_extract_band) \
  X(vips_format_sizeof) \
  X(vips_gifload) \
  X(vips_gifload_buffer) \
  X(vips_gravity) \
  X(vips_image_copy_memory) \
  X(vips_image_get_bands) \
  X(vips_image_get_format) \
  X(vips_image_get_height) \
  X(vips_image_get_width) \
  X(vips_image_hasalpha) \
  X(vips_image_new_from_memory_copy) \
  X(vips_image_write_to_memory) \
  X(vips_init) \
  X(vips_jpegload) \
  X(vips_jpegload_buffer) \
  X(vips_jpegsave_buffer) \
  X(vips_operation_block_set) \
  X(vips_pngload) \
  X(vips_pngload_buffer) \
  X(vips_pngsave_buffer) \
  X(vips_reduce) \
  X(vips_resize) \
  X(vips_shrink) \
  X(vips_shutdown) \
  X(vips_svgload_buffer) \
  X(vips_tiffload) \
  X(vips_tiffload_buffer) \
  X(vips_version) \
  X(vips_webpload) \
  X(vips_webpload_buffer) \
  X(vips_webpsave_buffer)

// One pointer for each listed function, typed from the library's own declaration through decltype,
// so a call through the table is checked like a direct one. The pointers may be used only while
// failure is empty.
struct VipsLibrary {
#define PARVEL_VIPS_FIELD(name) decltype(&::name) name = nullptr;
  PARVEL_VIPS_FUNCTIONS(PARVEL_VIPS_FIELD)
#undef PARVEL_VIPS_FIELD
  std::string failure;  // why it could not be loaded; empty when it was
};

#ifdef PARVEL_VIPS_SONAME
// The soname of the library the program is built against (read from it at
// configure time).
constexpr const char* kVipsSoname = PARVEL_VIPS_SONAME;
#else
// Built without it (the fuzz targets, which link the library): the
// functions are looked up among the program's own.
constexpr const char* kVipsSoname = "the program";
#endif

// Returns at the first function that cannot be found, which leaves the pointers after it null.
// Callers therefore test failure before they touch the table.
VipsLibrary load_vips() {
  VipsLibrary lib;
#ifdef PARVEL_VIPS_SONAME
  // RTLD_NOW binds every symbol at once, so a broken installation fails here with a message and
  // not at some later call. RTLD_GLOBAL lets libraries loaded afterwards use these symbols.
  void* handle = open_shared_library(kVipsSoname, RTLD_NOW | RTLD_GLOBAL, lib.failure);
  if (handle == nullptr) return lib;
#else
  // With this handle the lookup searches what is already loaded into the process.
  void* handle = RTLD_DEFAULT;
#endif
// Expands to one lookup per listed function, with the symbol's name as a string and the field of
// the same name as its target.
#define PARVEL_VIPS_LOAD(name) \
  if (!find_function(handle, kVipsSoname, #name, lib.name, lib.failure)) return lib;
  PARVEL_VIPS_FUNCTIONS(PARVEL_VIPS_LOAD)
#undef PARVEL_VIPS_LOAD
  return lib;
}

// The first call loads the library, and the language makes concurrent first calls wait for it. A
// failed load is kept too, so it is not tried again.
const VipsLibrary& vips_library() {
  // Never destroyed: close_picture_library may run among the destructors at exit.
  static const VipsLibrary* lib = new VipsLibrary(load_vips());
  return *lib;
}

// The preprocessor does not expand a macro again inside its own expansion, so vips_init(x) becomes
// vips_library().vips_init(x) and stops there. These macros must stay below the table and the
// loader, which need the plain names.
#define PARVEL_VIPS_CALL(name) vips_library().name
// A function needs an entry both in the list above and here. One that is missing here would be
// referenced directly and would need the library at link time.
#define vips_block_untrusted_set PARVEL_VIPS_CALL(vips_block_untrusted_set)
#define vips_cache_set_max PARVEL_VIPS_CALL(vips_cache_set_max)
#define vips_cast_uchar PARVEL_VIPS_CALL(vips_cast_uchar)
#define vips_colourspace PARVEL_VIPS_CALL(vips_colourspace)
#define vips_concurrency_set PARVEL_VIPS_CALL(vips_concurrency_set)
#define vips_error PARVEL_VIPS_CALL(vips_error)
#define vips_error_buffer PARVEL_VIPS_CALL(vips_error_buffer)
#define vips_error_clear PARVEL_VIPS_CALL(vips_error_clear)
#define vips_extract_band PARVEL_VIPS_CALL(vips_extract_band)
#define vips_format_sizeof PARVEL_VIPS_CALL(vips_format_sizeof)
#define vips_gifload PARVEL_VIPS_CALL(vips_gifload)
#define vips_gifload_buffer PARVEL_VIPS_CALL(vips_gifload_buffer)
#define vips_gravity PARVEL_VIPS_CALL(vips_gravity)
#define vips_image_copy_memory PARVEL_VIPS_CALL(vips_image_copy_memory)
#define vips_image_get_bands PARVEL_VIPS_CALL(vips_image_get_bands)
#define vips_image_get_format PARVEL_VIPS_CALL(vips_image_get_format)
#define vips_image_get_height PARVEL_VIPS_CALL(vips_image_get_height)
#define vips_image_get_width PARVEL_VIPS_CALL(vips_image_get_width)
#define vips_image_hasalpha PARVEL_VIPS_CALL(vips_image_hasalpha)
#define vips_image_new_from_memory_copy PARVEL_VIPS_CALL(vips_image_new_from_memory_copy)
#define vips_image_write_to_memory PARVEL_VIPS_CALL(vips_image_write_to_memory)
#define vips_init PARVEL_VIPS_CALL(vips_init)
#define vips_jpegload PARVEL_VIPS_CALL(vips_jpegload)
#define vips_jpegload_buffer PARVEL_VIPS_CALL(vips_jpegload_buffer)
#define vips_jpegsave_buffer PARVEL_VIPS_CALL(vips_jpegsave_buffer)
#define vips_operation_block_set PARVEL_VIPS_CALL(vips_operation_block_set)
#define vips_pngload PARVEL_VIPS_CALL(vips_pngload)
#define vips_pngload_buffer PARVEL_VIPS_CALL(vips_pngload_buffer)
#define vips_pngsave_buffer PARVEL_VIPS_CALL(vips_pngsave_buffer)
#define vips_reduce PARVEL_VIPS_CALL(vips_reduce)
#define vips_resize PARVEL_VIPS_CALL(vips_resize)
#define vips_shrink PARVEL_VIPS_CALL(vips_shrink)
#define vips_shutdown PARVEL_VIPS_CALL(vips_shutdown)
#define vips_svgload_buffer PARVEL_VIPS_CALL(vips_svgload_buffer)
#define vips_tiffload PARVEL_VIPS_CALL(vips_tiffload)
#define vips_tiffload_buffer PARVEL_VIPS_CALL(vips_tiffload_buffer)
#define vips_version PARVEL_VIPS_CALL(vips_version)
#define vips_webpload PARVEL_VIPS_CALL(vips_webpload)
#define vips_webpload_buffer PARVEL_VIPS_CALL(vips_webpload_buffer)
#define vips_webpsave_buffer PARVEL_VIPS_CALL(vips_webpsave_buffer)

// True from the end of the setup until close_picture_library clears it. It is atomic because the
// setup and the closing may happen on different threads.
std::atomic<bool> g_started{false};

// Loads and sets up the library once; an error when it cannot be loaded.
Status init_once() {
  // Callers that arrive during the setup wait for its end, so none of them sees a library that is
  // only partly configured.
  static std::once_flag once;
  std::call_once(once, [] {
    if (!vips_library().failure.empty()) return;
    // VIPS_INIT is a macro of the library's header that itself uses vips_version, vips_error and
    // vips_init, which is why the table lists them.
    if (VIPS_INIT("parvel") != 0) vips_error_clear();
    // The general block has to come before the single exception below: the other way round it
    // would cover the SVG loader again. Both need the library initialised, since they work on its
    // registered operations.
    vips_block_untrusted_set(TRUE);
    // Drawings are drawn from bytes only, and only once they passed the
    // upload check (no script, nothing outside the drawing to fetch).
    vips_operation_block_set("VipsForeignLoadSvgBuffer", FALSE);
    // No operation cache: every picture is used once, and memory stays
    // flat from one build to the next.
    vips_cache_set_max(0);
    // One thread per operation: callers run pictures side by side.
    vips_concurrency_set(1);
    g_started = true;
  });
  // Tested outside the once block, so every later caller gets the same error and not only the
  // first.
  if (!vips_library().failure.empty())
    return Err("the picture library could not be loaded: " + vips_library().failure);
  return {};
}

// The decoder's message (its last line), and the error buffer cleared.
Err vips_failure(std::string_view fallback) {
  // The text is copied before the buffer is cleared, because the pointer refers to the library's
  // own storage. Clearing it keeps this message from turning up in the next failure.
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // The fallback stands in when the library failed without leaving a message.
  if (text.empty()) return Err(std::string(fallback));
  return Err(text);
}

Err too_large(uint64_t w, uint64_t h) {
  return Err("the picture is too large to open (" + std::to_string(w) + " x " + std::to_string(h) + ")");
}

// Takes over img at once, so each refusal below also releases it when p goes out of scope. Only
// header values are read here, which lets an oversized picture be refused before its pixels take
// memory. A max of 0 means no limit; 4000 x 3000 with three 8-bit bands counts as 36,000,000
// bytes.
Result<Picture> checked(VipsImage* img, uint64_t max, std::shared_ptr<const std::string> keep) {
  if (img == nullptr) return vips_failure("the picture could not be read");
  Picture p = Picture::adopt(img, std::move(keep));
  if (p.width() <= 0 || p.height() <= 0) return Err("the picture has no pixels");
  if (max != 0 && p.decoded_bytes() > max) return too_large(p.width(), p.height());
  return p;
}

// The readers below do not check bounds: the caller must know that the bytes exist. Each byte goes
// through uint8_t because char may be signed, and 0xFF would otherwise spread ones into the higher
// bits. The bytes 01 02 give 258 in big-endian order and 513 in little-endian order.
uint32_t be16(std::string_view b, size_t i) { return (uint32_t(uint8_t(b[i])) << 8) | uint8_t(b[i + 1]); }
uint32_t be32(std::string_view b, size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }
uint32_t le16(std::string_view b, size_t i) { return uint32_t(uint8_t(b[i])) | (uint32_t(uint8_t(b[i + 1])) << 8); }
uint32_t le24(std::string_view b, size_t i) { return le16(b, i) | (uint32_t(uint8_t(b[i + 2])) << 16); }
uint32_t le32(std::string_view b, size_t i) { return le16(b, i) | (le16(b, i + 2) << 16); }

using Size = std::optional<std::pair<uint32_t, uint32_t>>;
// A zero side counts as no size at all, so callers never get an empty area.
Size both(uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return std::nullopt;
  return std::make_pair(w, h);
}

}  // namespace

// The exchange reads and clears the flag in one step, so two callers cannot both shut the library
// down. The once block does not run again afterwards, so no picture may be opened after this call.
void close_picture_library() {
  if (g_started.exchange(false)) vips_shutdown();
}

// Walks the top-level boxes from the first byte to the last, each one's size giving the start of
// the next. Nothing inside a box is examined except the brand list of the first. Empty input never
// enters the loop and fails for want of meta and mdat.
bool is_whole_avif(std::string_view bytes) {
  // Reads at an offset into bytes without a bounds check; the length tests in the loop come before
  // each use.
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // Bounds the walk: without it, a long input made of 8-byte boxes would take one step for every 8
  // bytes.
  constexpr size_t kMaxBoxes = 4096;
  bool meta = false, mdat = false;
  size_t at = 0;
  for (size_t boxes = 0; at < bytes.size(); ++boxes) {
    // A box header takes 8 bytes, four of size and four of type, so one to seven bytes left over
    // at the end also fail here.
    if (boxes == kMaxBoxes || bytes.size() - at < 8) return false;
    uint64_t size = be32(at);
    const std::string_view type = bytes.substr(at + 4, 4);
    // Types must be printable ASCII. A byte of 0x80 or more is refused whether char is signed (it
    // is negative) or unsigned (it is above 0x7e).
    for (char c : type)
      if (c < 0x20 || c > 0x7e) return false;
    size_t head = 8;
    // A size of 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
    if (size == 1) {
      if (bytes.size() - at < 16) return false;
      size = (uint64_t{be32(at + 8)} << 32) | be32(at + 12);
      head = 16;
    } else if (size == 0) {
      size = bytes.size() - at;  // the last box runs to the end
    }
    // The size counts the header too, so one below head is impossible, and refusing it also
    // guarantees that the walk moves forward. Comparing with the bytes that remain avoids an
    // overflow in at + size: at offset 100 of 120 bytes, a size of 24 exceeds the 20 left and
    // fails.
    if (size < head || size > bytes.size() - at) return false;
    // The first box must be ftyp with at least a major brand and a version, and whole four-byte
    // entries after them. With a size of 28 and an 8-byte header, brands are read at 8, 16, 20 and
    // 24, and the version at 12 is passed over.
    if (boxes == 0) {
      // The major brand, its version, then the compatible brands.
      if (type != "ftyp" || size < head + 8 || (size - head) % 4 != 0) return false;
      bool avif = false;
      for (size_t b = at + head; b + 4 <= at + size; b += 4) {
        if (b == at + head + 4) continue;  // the version
        const std::string_view brand = bytes.substr(b, 4);
        avif = avif || brand == "avif" || brand == "avis";
      }
      if (!avif) return false;
    }
    meta = meta || type == "meta";
    mdat = mdat || type == "mdat";
    // Cannot pass the end, because size was held to the remaining bytes; the loop ends exactly at
    // bytes.size().
    at += static_cast<size_t>(size);
  }
  return meta && mdat;
}

PictureFormat sniff_picture(std::string_view b) {
  // Tests the length first, so input shorter than a signature simply does not match.
  auto starts = [&](std::string_view p) { return b.size() >= p.size() && b.substr(0, p.size()) == p; };
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return PictureFormat::Png;
  if (starts("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return PictureFormat::Gif;
  // Bytes 4 to 7 hold the RIFF length and are not compared.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return PictureFormat::Webp;
  // The lengths are given because these signatures contain a zero byte, at which a view made from
  // the bare literal would end.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return PictureFormat::Tiff;
  if (starts("BM")) return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

// Each case tests the length before reading its fixed offsets. TIFF, BMP and unknown data give
// none, which means that no size was read, not that the picture is small.
std::optional<std::pair<uint32_t, uint32_t>> picture_header_size(std::string_view b) {
  switch (sniff_picture(b)) {
    case PictureFormat::Png:
      // The 8-byte signature and the first chunk's length and type fill bytes 0 to 15; width and
      // height follow as big-endian numbers up to byte 23.
      if (b.size() < 24) return std::nullopt;
      return both(be32(b, 16), be32(b, 20));
    case PictureFormat::Gif:
      if (b.size() < 10) return std::nullopt;
      return both(le16(b, 6), le16(b, 8));
    case PictureFormat::Webp: {
      if (b.size() < 30) return std::nullopt;
      std::string_view tag = b.substr(12, 4);
      // VP8X stores each side less one in 24 bits, so a stored 799 means 800 and the result can
      // never be zero.
      if (tag == "VP8X") return std::make_pair(1 + le24(b, 24), 1 + le24(b, 27));
      // The frame data starts at byte 20. A clear lowest bit marks a key frame, the only kind that
      // carries a size, and the three start code bytes come just before it.
      if (tag == "VP8 " && (uint8_t(b[20]) & 1) == 0 && uint8_t(b[23]) == 0x9D && uint8_t(b[24]) == 0x01 &&
          uint8_t(b[25]) == 0x2A)
        return both(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
      return std::nullopt;
    }
    case PictureFormat::Jpeg: {
      // Skips the two-byte start marker. From here i stands on the 0xFF of a segment, and the loop
      // condition keeps the marker and its length within the bytes.
      size_t i = 2;
      while (i + 3 < b.size()) {
        if (uint8_t(b[i]) != 0xFF) return std::nullopt;
        uint8_t marker = uint8_t(b[i + 1]);
        // Extra 0xFF bytes may pad the space before a marker, so the scan moves on by one and
        // looks again.
        if (marker == 0xFF) {
          ++i;
          continue;
        }
        uint32_t len = be16(b, i + 2);
        // C0 to CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditions). After the marker, the length and one precision byte, the
        // height is at i + 5 and the width at i + 7, so the pair is read in swapped order.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
            i + 8 < b.size()) {
          if (auto s = both(be16(b, i + 7), be16(b, i + 5))) return s;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next one at 20. Even a length of 0 moves the scan by two, so it always ends.
        i += 2 + len;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// A copy shares the image and its source bytes and adds one reference; no pixels are copied.
Picture::Picture(const Picture& o) : img_(o.img_), bytes_(o.bytes_) {
  if (img_ != nullptr) g_object_ref(img_);
}
// The source is left empty, so its destructor releases nothing.
Picture::Picture(Picture&& o) noexcept
    : img_(std::exchange(o.img_, nullptr)), bytes_(std::move(o.bytes_)) {}
// The parameter is taken by value, so this one operator serves both copying and moving. After the
// swaps o holds the old image and releases it at the end, which also makes self-assignment
// harmless.
Picture& Picture::operator=(Picture o) noexcept {
  std::swap(img_, o.img_);
  std::swap(bytes_, o.bytes_);
  return *this;
}
// The body runs before the members are destroyed, so this reference to the image is dropped before
// the hold on the bytes it may read.
Picture::~Picture() {
  if (img_ != nullptr) g_object_unref(img_);
}

Picture Picture::adopt(VipsImage* img, std::shared_ptr<const std::string> keep) {
  Picture p;
  p.img_ = img;
  p.bytes_ = std::move(keep);
  return p;
}

// An empty Picture answers 0 to the size queries, so they need no test for null first.
int Picture::width() const { return img_ ? vips_image_get_width(img_) : 0; }
int Picture::height() const { return img_ ? vips_image_get_height(img_) : 0; }
int Picture::bands() const { return img_ ? vips_image_get_bands(img_) : 0; }
bool Picture::has_alpha() const { return img_ && vips_image_hasalpha(img_); }
// The factors are widened before they are multiplied: 30000 x 30000 with four 8-bit bands is
// 3,600,000,000 bytes, too much for a 32-bit int.
uint64_t Picture::decoded_bytes() const {
  if (img_ == nullptr) return 0;
  return uint64_t(width()) * uint64_t(height()) * uint64_t(bands()) *
         uint64_t(vips_format_sizeof(vips_image_get_format(img_)));
}

Result<Picture> open_picture_bytes(std::string bytes, uint64_t max_decoded_bytes) {
  PARVEL_CHECK(init_once());
  const PictureFormat format = sniff_picture(bytes);
  // The BMP reader copies its samples into a new image, so these bytes need not outlive the call.
  if (format == PictureFormat::Bmp) return decode_bmp(bytes, max_decoded_bytes);
  if (format == PictureFormat::Unknown) return Err("unrecognised picture format");
  // The loaders refer to this buffer without copying it and read from it again when pixels are
  // wanted, so it has to live as long as the Picture. Passing the shared pointer on does not move
  // the string, and buf stays valid.
  auto keep = std::make_shared<const std::string>(std::move(bytes));
  void* buf = const_cast<char*>(keep->data());
  const size_t len = keep->size();
  VipsImage* out = nullptr;
  // Stays -1 if no loader ran, so the error path below covers that case too.
  int rc = -1;
  switch (format) {
    // With this fail_on level, errors in the data make the load fail instead of giving a partly
    // filled picture, while mere warnings pass. The nullptr ends the library's variable list of
    // options and must come last.
    case PictureFormat::Png: rc = vips_pngload_buffer(buf, len, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Jpeg: rc = vips_jpegload_buffer(buf, len, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Gif: rc = vips_gifload_buffer(buf, len, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Webp: rc = vips_webpload_buffer(buf, len, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Tiff: rc = vips_tiffload_buffer(buf, len, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    default: break;
  }
  if (rc != 0) {
    if (out != nullptr) g_object_unref(out);
    return vips_failure("the picture could not be read");
  }
  return checked(out, max_decoded_bytes, std::move(keep));
}

Result<Picture> render_svg(std::string_view svg, double scale, uint64_t max_decoded_bytes) {
  PARVEL_CHECK(init_once());
  // Written as a negated comparison so that NaN is refused along with zero and negative scales.
  if (!(scale > 0) || scale > 64) return Err("the drawing's scale is out of range");
  // The view's owner may be gone by the time the drawing is rendered, so the Picture keeps a copy
  // of its own.
  auto keep = std::make_shared<const std::string>(svg);
  VipsImage* out = nullptr;
  // Drawn at the first use of its pixels: the size is checked before then.
  const int rc = vips_svgload_buffer(const_cast<char*>(keep->data()), keep->size(), &out, "scale", scale, "fail_on",
                                     VIPS_FAIL_ON_ERROR, nullptr);
  if (rc != 0) {
    if (out != nullptr) g_object_unref(out);
    return vips_failure("the drawing could not be read");
  }
  return checked(out, max_decoded_bytes, std::move(keep));
}

Result<Picture> open_picture_file(const std::filesystem::path& path, uint64_t max_decoded_bytes) {
  PARVEL_CHECK(init_once());
  // Sniff the first bytes so only our own set of loaders ever sees the file.
  char head[16] = {};
  // The sniffer looks at 12 bytes at most (for WebP), so 16 are enough. A shorter file gives
  // fewer, and got keeps the view to the bytes really read.
  size_t got = 0;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  } else {
    return Err("the picture could not be read: " + std::string(std::strerror(errno)));
  }
  const PictureFormat format = sniff_picture(std::string_view(head, got));
  const char* name = path.c_str();
  VipsImage* out = nullptr;
  int rc = -1;
  switch (format) {
    case PictureFormat::Png: rc = vips_pngload(name, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Jpeg: rc = vips_jpegload(name, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Gif: rc = vips_gifload(name, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Webp: rc = vips_webpload(name, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Tiff: rc = vips_tiffload(name, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr); break;
    case PictureFormat::Bmp: {
      // Uncompressed: the file is no larger than its pixels and headers.
      const size_t cap = max_decoded_bytes == 0 ? SIZE_MAX : static_cast<size_t>(max_decoded_bytes + (uint64_t{1} << 20));
      PARVEL_TRY(std::string bytes, read_file(path, cap));
      return decode_bmp(bytes, max_decoded_bytes);
    }
    case PictureFormat::Unknown: return Err("unrecognised picture format");
  }
  if (rc != 0) {
    if (out != nullptr) g_object_unref(out);
    return vips_failure("the picture could not be read");
  }
  // There are no bytes to keep, as the loader works from the file itself. The file should stay in
  // place until the pixels have been used.
  return checked(out, max_decoded_bytes, nullptr);
}

Result<Picture> decode_picture(std::string_view bytes, uint64_t max_decoded_bytes) {
  PARVEL_TRY(Picture lazy, open_picture_bytes(std::string(bytes), max_decoded_bytes));
  // Forces every pixel through the decoder into memory the new image owns, so the lazy picture and
  // its bytes can go when this returns.
  VipsImage* mem = vips_image_copy_memory(lazy.raw());
  if (mem == nullptr) return vips_failure("the picture could not be decoded");
  return Picture::adopt(mem, nullptr);
}

// Checks every size against the bytes before the pixel loop, which then reads without further
// tests. The output is RGB, or RGBA for 32-bit input, with the top row first.
Result<Picture> decode_bmp(std::string_view b, uint64_t max_decoded_bytes) {
  PARVEL_CHECK(init_once());
  // File header (14 bytes), then an info header of at least 40 bytes.
  if (b.size() < 54 || b.substr(0, 2) != "BM") return Err("not a BMP picture");
  // The fixed fields read below end at byte 49, within the 54 bytes just checked.
  const uint32_t data_offset = le32(b, 10);
  const uint32_t header_size = le32(b, 14);
  // The sum is done in 64 bits, since a header size near the 32-bit maximum would otherwise wrap
  // round to a small number.
  if (header_size < 40 || 14 + uint64_t{header_size} > b.size()) return Err("BMP header is damaged");
  const int32_t raw_w = static_cast<int32_t>(le32(b, 18));
  const int32_t raw_h = static_cast<int32_t>(le32(b, 22));
  const uint32_t planes = le16(b, 26);
  const uint32_t bpp = le16(b, 28);
  const uint32_t compression = le32(b, 30);
  uint32_t colors_used = le32(b, 46);
  if (planes != 1 || raw_w <= 0 || raw_h == 0 || raw_h == INT32_MIN) return Err("BMP header is damaged");
  // A negative height means that the rows are stored from the top down; a positive one means from
  // the bottom up.
  const bool top_down = raw_h < 0;
  const uint64_t w = static_cast<uint64_t>(raw_w);
  const uint64_t h = static_cast<uint64_t>(top_down ? -int64_t{raw_h} : raw_h);
  // BI_RGB for every depth; BI_BITFIELDS only with the usual 32-bit masks.
  const bool bitfields = compression == 3 && bpp == 32;
  if (compression != 0 && !bitfields) return Err("BMP compression is not supported");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Err("BMP depth is not supported");
  const uint32_t bands = bpp == 32 ? 4 : 3;
  // The sides are limited first: with both at most INT32_MAX, the product with four bands still
  // fits in 64 bits. A limit of 0 switches off only the memory test.
  if (w > INT32_MAX || h > INT32_MAX || (max_decoded_bytes != 0 && w * h * bands > max_decoded_bytes))
    return too_large(w, h);

  std::vector<uint8_t> palette;  // BGRx entries
  if (bpp <= 8) {
    const uint64_t max_colors = uint64_t{1} << bpp;
    // A count of 0 stands for the full table, 16 entries at 4 bits for example, and a larger count
    // is cut to that. At least one entry therefore always exists.
    if (colors_used == 0 || colors_used > max_colors) colors_used = static_cast<uint32_t>(max_colors);
    // The palette follows the info header, whose declared size may be more than 40.
    const uint64_t pal_at = 14 + uint64_t{header_size};
    if (pal_at + uint64_t{colors_used} * 4 > b.size()) return Err("BMP palette is damaged");
    palette.assign(b.begin() + static_cast<long>(pal_at), b.begin() + static_cast<long>(pal_at + colors_used * 4));
  }
  // Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
  // units, so 32 bytes of which 30 are used.
  const uint64_t row_bytes = ((w * bpp + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap. Passing both tests puts every
  // row the loop reads inside b.
  if (data_offset > b.size() || row_bytes * h > b.size() - data_offset) return Err("BMP pixel data is truncated");

  std::vector<uint8_t> out(static_cast<size_t>(w * h * bands));
  bool any_alpha = false;
  for (uint64_t y = 0; y < h; ++y) {
    // For a bottom-up picture of three rows, output row 0 comes from stored row 2.
    const uint64_t src_row = top_down ? y : h - 1 - y;
    const auto* row = reinterpret_cast<const uint8_t*>(b.data() + data_offset + src_row * row_bytes);
    uint8_t* dst = out.data() + y * w * bands;
    for (uint64_t x = 0; x < w; ++x, dst += bands) {
      if (bpp <= 8) {
        uint32_t index;
        if (bpp == 8) {
          index = row[x];
        } else if (bpp == 4) {
          // The left pixel of a pair is in the high half of the byte: 0xA3 gives index 10, then 3.
          index = (row[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
        } else {
          // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
          index = (row[x / 8] >> (7 - x % 8)) & 1;
        }
        // An index past the palette takes the first colour, which keeps the reads below inside the
        // vector.
        if (index >= colors_used) index = 0;
        // Stored as blue, green, red and written as red, green, blue, here and in the branch
        // below.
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
  // The library copies the samples, so the vector may be freed on return.
  VipsImage* im = vips_image_new_from_memory_copy(out.data(), out.size(), static_cast<int>(w), static_cast<int>(h),
                                                  static_cast<int>(bands), VIPS_FORMAT_UCHAR);
  if (im == nullptr) return vips_failure("the picture could not be decoded");
  // The samples alone do not say what colours they mean; this tag is what a later colour
  // conversion goes by.
  im->Type = VIPS_INTERPRETATION_sRGB;
  return Picture::adopt(im, nullptr);
}

Result<Picture> resize_box(const Picture& in, int width, int height) {
  if (in.raw() == nullptr || width < 1 || height < 1) return Err("nothing to resize");
  // The result shares the input's image; no pixels are touched.
  if (width == in.width() && height == in.height()) return in;
  VipsImage* out = nullptr;
  // These are input over output: 800 pixels reduced to 300 give 2.67, and a value below 1 means
  // that the side grows.
  const double hs = double(in.width()) / width, vs = double(in.height()) / height;
  int rc;
  // Averaging boxes only works when neither side grows. If either does, both sides go through the
  // linear resize, which takes output over input instead, hence the reciprocals.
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
    // The top left corner stays fixed. With 300 columns wanted, a result of 301 loses its last
    // column and one of 299 gets its edge column repeated.
    if (vips_gravity(p.raw(), &fitted, VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                     "extend", VIPS_EXTEND_COPY, nullptr) != 0)
      return vips_failure("the picture could not be resized");
    p = Picture::adopt(fitted, nullptr);
  }
  return p;
}

Result<Picture> reduce_lanczos3(const Picture& in, int width, int height) {
  if (in.raw() == nullptr || width < 1 || height < 1) return Err("nothing to resize");
  // Keeps both factors below at 1 or more, as a reduction requires.
  if (width > in.width() || height > in.height()) return Err("a reduction cannot enlarge the picture");
  if (width == in.width() && height == in.height()) return in;
  const double hs = double(in.width()) / width, vs = double(in.height()) / height;
  VipsImage* out = nullptr;
  if (vips_reduce(in.raw(), &out, hs, vs, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0)
    return vips_failure("the picture could not be resized");
  Picture p = Picture::adopt(out, nullptr);
  // The reducer rounds its output size itself: fit exactly.
  if (p.width() != width || p.height() != height) {
    VipsImage* fitted = nullptr;
    // Fitted as in resize_box: the top left corner stays, extra pixels are cut and missing ones
    // repeat the edge.
    if (vips_gravity(p.raw(), &fitted, VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height, "extend",
                     VIPS_EXTEND_COPY, nullptr) != 0)
      return vips_failure("the picture could not be resized");
    p = Picture::adopt(fitted, nullptr);
  }
  return p;
}

Result<Picture> picture_from_pixels(uint32_t width, uint32_t height, int bands, std::string_view pixels) {
  PARVEL_CHECK(init_once());
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return Err("the picture has no pixels");
  if (bands < 1 || bands > 4) return Err("the picture has no pixels");
  // 640 x 480 with three bands needs 921,600 bytes. Longer input is accepted, but only this many
  // bytes are copied.
  const uint64_t need = uint64_t{width} * height * static_cast<uint64_t>(bands);
  if (need / static_cast<uint64_t>(bands) / height != width || pixels.size() < need)
    return Err("the pixels do not fill the picture");
  VipsImage* img = vips_image_new_from_memory_copy(pixels.data(), need, static_cast<int>(width),
                                                   static_cast<int>(height), bands, VIPS_FORMAT_UCHAR);
  if (img == nullptr) return vips_failure("the picture could not be made");
  // One or two bands are tagged as grey and three or four as sRGB, so that later conversions read
  // them rightly.
  img->Type = bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return Picture::adopt(img, nullptr);
}

Result<std::string> encode_png(const Picture& in, int compression, bool adaptive_filters) {
  if (in.raw() == nullptr) return Err("no picture");
  void* buf = nullptr;
  size_t len = 0;
  // The level is clamped, so 12 is taken as 9. For a picture opened lazily the pixels are decoded
  // during this call, so damaged data can first show up here as an encoding error.
  const int rc = vips_pngsave_buffer(in.raw(), &buf, &len, "strip", TRUE, "compression", std::clamp(compression, 0, 9),
                                     "filter",
                                     adaptive_filters ? VIPS_FOREIGN_PNG_FILTER_ALL : VIPS_FOREIGN_PNG_FILTER_NONE,
                                     nullptr);
  if (rc != 0 || buf == nullptr) {
    if (buf != nullptr) g_free(buf);
    return vips_failure("the picture could not be encoded");
  }
  // The buffer was allocated by the library through GLib, so it is copied out and then released
  // with g_free, not free or delete.
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

Result<Picture> to_srgb8(const Picture& in) {
  if (in.raw() == nullptr) return Err("no picture");
  VipsImage* rgb = nullptr;
  if (vips_colourspace(in.raw(), &rgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return vips_failure("the picture could not be converted");
  Picture p = Picture::adopt(rgb, nullptr);
  // The conversion may leave samples wider than 8 bits. The cast clips and does not rescale: 300
  // becomes 255.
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
  // Only a fourth band or more needs removing; the first three are taken as they stand, so
  // transparent pixels show their stored colour.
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
  // Quality reaches only JPEG and WebP, and lossless only WebP; PNG ignores both. Metadata is
  // stripped in all three.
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
    default:
      return Err("pictures are not written in that format");
  }
  if (rc != 0 || buf == nullptr) {
    if (buf != nullptr) g_free(buf);
    return vips_failure("the picture could not be encoded");
  }
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

Result<std::string> picture_pixels(const Picture& in) {
  if (in.raw() == nullptr) return Err("no picture");
  size_t len = 0;
  // Runs any decoding and conversion still pending and returns one block of width x height x bands
  // x sample size bytes, which is ours to free.
  void* mem = vips_image_write_to_memory(in.raw(), &len);
  if (mem == nullptr) return vips_failure("the picture could not be decoded");
  std::string out(static_cast<const char*>(mem), len);
  g_free(mem);
  return out;
}

Result<std::string> encode_rgba_png(uint32_t width, uint32_t height, std::string_view rgba) {
  PARVEL_CHECK(init_once());
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return Err("the picture has no pixels");
  // Four bytes a pixel: a 2 x 2 picture needs 16.
  const uint64_t need = uint64_t{width} * height * 4;
  if (need / 4 / height != width || rgba.size() < need) return Err("the pixels do not fill the picture");
  VipsImage* img = vips_image_new_from_memory_copy(rgba.data(), need, static_cast<int>(width),
                                                   static_cast<int>(height), 4, VIPS_FORMAT_UCHAR);
  if (img == nullptr) return vips_failure("the picture could not be made");
  Picture p = Picture::adopt(img, nullptr);
  return encode_picture(p, PictureFormat::Png);
}

// None means either that the picture fits or that its header gave no size, so the limit in the
// opening functions is still needed.
std::optional<std::string> oversized_picture_refusal(std::string_view bytes) {
  const auto size = picture_header_size(bytes);
  if (!size) return std::nullopt;
  // Counts four bytes a pixel whatever the real layout: 20000 x 10000 needs 800,000,000 bytes and
  // is refused, while 10000 x 10000 needs 400,000,000 and passes. The limit of 536,870,912 bytes
  // is shown to the reader as 134 million pixels.
  const uint64_t need = uint64_t{size->first} * size->second * 4;
  if (need <= kMaxDecodedPictureBytes) return std::nullopt;
  return "This picture is " + std::to_string(size->first) + " \u00D7 " + std::to_string(size->second) +
         " pixels, more than Parvel can open (" + std::to_string(kMaxDecodedPictureBytes / 4 / 1000000) +
         " million pixels at most). Make it smaller and add it again.";
}

}  // namespace parvel::platform
