#include "typst_engine/body/images.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

#include "fonts/image_dirs.hpp"
#include "json/value.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/picture/picture.hpp"
#include "platform/unicode.hpp"
#include "tiptap/text.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/body/notes.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"

namespace parvel::typst_markup {

namespace fs = std::filesystem;
namespace uni = tiptap::uni;

namespace {

// Picture files larger than this are not read for the check.
constexpr size_t kMaxPictureFileBytes = size_t{256} << 20;

std::string read_head(const fs::path& path, size_t n, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  if (in.bad()) {
    ok = false;
    return {};
  }
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The answer of a full decode, remembered per (path, size, modification time).
struct DecodeKey {
  std::string path;
  uint64_t size;
  int64_t mtime_ns;
  bool operator<(const DecodeKey& o) const {
    return std::tie(path, size, mtime_ns) < std::tie(o.path, o.size, o.mtime_ns);
  }
};

std::mutex g_decode_mutex;
std::map<DecodeKey, bool>& decode_cache() {
  static std::map<DecodeKey, bool> cache;
  return cache;
}

bool decodes_completely(const fs::path& path) {
  auto bytes = platform::read_file(path, kMaxPictureFileBytes);
  if (!bytes.ok()) return false;
  return platform::decode_picture(*bytes).ok();
}

bool cached_decode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  DecodeKey key{path.string(), static_cast<uint64_t>(st.st_size),
                int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  {
    std::lock_guard<std::mutex> lock(g_decode_mutex);
    auto it = decode_cache().find(key);
    if (it != decode_cache().end()) return it->second;
  }
  const bool usable = decodes_completely(path);  // outside the lock
  std::lock_guard<std::mutex> lock(g_decode_mutex);
  decode_cache().insert_or_assign(std::move(key), usable);
  return usable;
}

std::string number(float v) { return typst_number(v); }

bool is_remote(std::string_view src) { return src.starts_with("http://") || src.starts_with("https://"); }

}  // namespace

bool sniff_image_file_format(const fs::path& path) {
  if (!is_file(path)) return false;
  bool ok = false;
  const std::string head = read_head(path, 12, ok);
  if (!ok) return false;
  switch (platform::sniff_picture(head)) {
    // A GIF is decoded too: the engine fails the whole book on one that its
    // first bytes named but that ends early.
    case platform::PictureFormat::Png:
    case platform::PictureFormat::Jpeg:
    case platform::PictureFormat::Webp:
    case platform::PictureFormat::Gif:
      return cached_decode(path);
    default:
      return looks_like_svg(path);
  }
}

bool looks_like_svg(const fs::path& path) {
  bool ok = false;
  const std::string head = read_head(path, 1024, ok);
  if (!ok) return false;
  std::string text = platform::to_valid_utf8(head);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string_view rest(text);
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  rest = uni::trim_start(rest);
  return rest.starts_with("<") && rest.find("<svg") != std::string_view::npos;
}

void set_image_root(const fs::path& path) { typst_tls_set_file_root(path.string()); }

void warn_unreadable_image(std::string_view source) { typst_tls_warn_missing_image(source); }

std::string typst_path_literal(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\')
      out += '/';
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> typst_image_or_skip(std::string_view path, ImageBase image_base) {
  if (image_base == nullptr || image_base->empty()) {
    if (file_exists(fs::path(path)) && sniff_image_file_format(fs::path(path))) return std::string(path);
    return std::nullopt;
  }
  fs::path candidate;
  if (path.find('/') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    candidate = *image_base / fs::path(path);  // an absolute path stays as it is
    if (file_exists(candidate) && sniff_image_file_format(candidate)) {
      set_image_root(candidate);
      return candidate.string();
    }
  } else {
    if (auto file = fonts::resolve_project_image_path(*image_base, path)) {
      if (sniff_image_file_format(*file)) {
        set_image_root(*file);
        return file->string();
      }
    }
    candidate = *image_base / fonts::kAssetsDirName / fs::path(path);
  }
  std::fprintf(stderr, "[typst] image not found or undecodable (skipping): %s\n", candidate.c_str());
  write_app_log("compile", "image not found or undecodable (skipping): " + candidate.string());
  return std::nullopt;
}

std::string typst_image_node(const tiptap::TiptapNode& image, const theme_config::ProjectStyleConfig& style,
                             ImageBase image_base) {
  const std::optional<std::string> src = tiptap::attr_src(image);
  if (!src) return {};
  if (is_remote(*src)) {
    typst_tls_warn_external_image();
    return {};
  }
  std::string path;
  if (image_base != nullptr) {
    auto file = fonts::resolve_project_image_path(*image_base, *src);
    if (!file || !sniff_image_file_format(*file)) {
      warn_unreadable_image(*src);
      return {};
    }
    set_image_root(*file);
    path = file->string();
  } else {
    if (!file_exists(fs::path(*src)) || !sniff_image_file_format(fs::path(*src))) return {};
    path = *src;
  }
  const std::string p = typst_path_literal(path);

  if (tiptap::is_full_page_bleed_image(image)) {
    if (style.print_specs.has_bleed) {
      std::string rule;
      for (int i = 0; i < 37; ++i) rule += "\u2500";
      return "\n// \u2500\u2500 Full-page-bleed inline image " + rule + "\n#page(margin: 0in, background: none)[#image(\"" +
             p + "\", width: 100%, height: 100%, fit: \"cover\")]\n";
    }
    return "\n#page(header: none, footer: none)[#align(center + horizon, image(\"" + p +
           "\", width: 100%, height: 100%, fit: \"contain\"))]\n";
  }

  const std::string width = std::to_string(tiptap::size_variant_percent(image));
  const std::string margin = number(style.image.body_image_margin_em);
  std::string figure = "#figure(image(\"" + p + "\", width: 100%, fit: \"contain\")";
  if (style.show_captions && tiptap::image_has_caption(image)) {
    figure += ", caption: [" + typst_inline_doc(tiptap::image_caption_doc_json(image), style, image_base) + "]";
  }
  figure += ")";
  return "\n#v(" + margin + "em)\n#align(center)[#block(width: " + width + "%)[" + figure + "]]\n#v(" + margin +
         "em)\n";
}

FullPageImageSettings full_page_image_flags(std::string_view content_json) {
  FullPageImageSettings s;
  auto parsed = json::parse(content_json);
  if (!parsed.ok()) return s;
  const json::Value* fpi = parsed->find("fullPageImage");
  if (fpi == nullptr) return s;
  auto text = [&](std::string_view key) -> std::string {
    const json::Value* v = fpi->find(key);
    const std::string* t = v ? v->if_string() : nullptr;
    return t ? *t : std::string();
  };
  s.spread = text("span") == "spread";
  const std::string begin = text("beginOn");
  s.begin_on = begin == "left" ? BeginOn::Left : begin == "next" ? BeginOn::Next : BeginOn::Right;
  const json::Value* bleed = fpi->find("bleed");
  s.bleed = (bleed != nullptr && bleed->is_bool()) ? bleed->as_bool() : true;
  if (s.spread) {
    s.begin_on = BeginOn::Left;
    s.bleed = true;
  }
  return s;
}

}  // namespace parvel::typst_markup
