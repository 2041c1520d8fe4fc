#include "fonts/builtin.hpp"

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fonts/font_table.hpp"
#include "platform/paths.hpp"

namespace parvel::fonts {
namespace fs = std::filesystem;

fs::path builtin_fonts_dir_from(const fs::path& base) {
  std::error_code ec;
  fs::path mac_like = base / "../Resources/assets/fonts";
  if (fs::exists(mac_like, ec)) {
    fs::path canon = fs::canonical(mac_like, ec);
    return ec ? mac_like : canon;
  }
  fs::path assets = base / "assets" / "fonts";
  if (fs::exists(assets, ec)) return assets;
  return base / "fonts";
}

fs::path builtin_fonts_dir() {
  fs::path base;
  if (auto exe = platform::executable_path(); exe.ok() && exe->has_parent_path()) base = exe->parent_path();
  return builtin_fonts_dir_from(base);
}

Result<std::string> read_font_variant(const fs::path& folder, std::string_view stem, std::string_view style) {
  fs::path p = folder / (std::string(stem) + "-" + std::string(style) + ".ttf");
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return Err(p.string() + ": " + std::error_code(errno, std::generic_category()).message());
  // Sized once from the file's length: font files are megabytes, and growing
  // the text as it is read copies each of them several times.
  std::string data;
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool failed = std::ferror(f);
  int err = errno;
  std::fclose(f);
  if (failed) return Err(p.string() + ": " + std::error_code(err, std::generic_category()).message());
  return data;
}

std::vector<std::string> font_variant_files(const fs::path& folder, std::string_view stem) {
  std::vector<std::string> out{"regular"};
  for (size_t i = 1; i < kVariantNames.size(); ++i) {
    std::error_code ec;
    fs::path p = folder / (std::string(stem) + "-" + std::string(kVariantNames[i]) + ".ttf");
    fs::file_status st = fs::status(p, ec);
    if (!ec && fs::exists(st)) out.emplace_back(kVariantNames[i]);
  }
  return out;
}

std::vector<std::string> missing_font_variant_warnings(size_t row, const fs::path& folder) {
  std::vector<std::string> out;
  if (row >= kBuiltinFonts.size()) return out;
  std::string_view stem = kBuiltinFonts[row].stem;
  for (size_t i = 1; i < kVariantNames.size(); ++i) {
    auto r = read_font_variant(folder, stem, kVariantNames[i]);
    if (!r.ok()) {
      out.push_back("Font variant '" + std::string(stem) + "-" + std::string(kVariantNames[i]) +
                    ".ttf' not found \xE2\x80\x94 will use fallback. (" + r.error() + ")");
    }
  }
  return out;
}

namespace {

// Appends the Base64 text of `bytes` to `out` without an intermediate copy.
void append_base64(std::string& out, std::string_view bytes) {
  size_t start = out.size();
  out.resize(start + 4 * ((bytes.size() + 2) / 3));
  // EVP_EncodeBlock takes an int length: encode in chunks of whole triples.
  size_t in_off = 0, out_off = start;
  constexpr size_t kChunk = 3 * (1u << 26);
  while (in_off < bytes.size()) {
    size_t n = std::min(kChunk, bytes.size() - in_off);
    int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + out_off),
                            reinterpret_cast<const unsigned char*>(bytes.data() + in_off), static_cast<int>(n));
    in_off += n;
    out_off += static_cast<size_t>(w);
  }
  out.resize(out_off);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

FontCssSource css_source(std::string_view stem, std::string_view variant, std::string_view bytes) {
  FontCssSource s;
  s.file_url = "url('../fonts/" + std::string(stem) + "-" + std::string(variant) + ".ttf')";
  static constexpr std::string_view kHead = "url('data:font/truetype;base64,";
  s.data_url.reserve(kHead.size() + 4 * ((bytes.size() + 2) / 3) + 2);
  s.data_url = kHead;
  append_base64(s.data_url, bytes);
  s.data_url += "')";
  return s;
}

std::vector<FontCssSource> format_font_entries(const std::vector<BuiltinFontFile>& files) {
  std::vector<FontCssSource> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(css_source(f.stem, f.variant, f.bytes ? *f.bytes : std::string()));
  return out;
}

std::string percent_encode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string asset_url_for_path(const fs::path& path) {
  return std::string(kAssetPrefix) + percent_encode(platform::path_to_text_lossy(path));
}

std::string epub_drop_cap_css(uint8_t lines, float line_height) {
  float l = static_cast<float>(std::max<uint8_t>(lines, 1));
  float lh = std::max(line_height, 1.0f);
  float s = l * lh / 0.9f;
  char size[64];
  std::snprintf(size, sizeof size, "%.2f", static_cast<double>(s));
  std::string L = std::to_string(lines);
  std::string S = size;
  std::string css;
  css += "\n";
  css += "/* \xE2\x94\x80\xE2\x94\x80 Drop cap \xE2\x94\x80\xE2\x94\x80\n";
  css += "   The float comes first: some e-book readers implement no form of\n";
  css += "   initial-letter and would otherwise leave the letter at body size.\n";
  css += "   Where initial-letter is supported, the @supports block below undoes\n";
  css += "   the float. A float occupies font-size \xC3\x97 line-height, so spanning " + L + " body lines\n";
  css += "   needs font-size = lines \xC3\x97 body_line_height \xC3\xB7 letter_line_height. */\n";
  css += "p.se-first-paragraph.se-drop-cap span.se-dc-letter {\n";
  css += "    float: left;\n";
  css += "    font-size: " + S + "em;\n";
  css += "    line-height: 0.9;\n";
  css += "    margin: 0 0.06em 0 0;\n";
  css += "    padding: 0;\n";
  css += "    /* Tracking belongs between letters; a drop cap is one letter. */\n";
  css += "    letter-spacing: 0;\n";
  css += "}\n";
  css += "/* A raised cap sits on the first baseline instead of sinking, and grows without floating. */\n";
  css += "p.se-first-paragraph.se-raised-cap span.se-dc-letter {\n";
  css += "    font-size: " + S + "em;\n";
  css += "    line-height: 1;\n";
  css += "    vertical-align: baseline;\n";
  css += "}\n";
  css += "@supports (initial-letter: " + L + ") or (-webkit-initial-letter: " + L + ") {\n";
  css += "    /* initial-letter on an inline first child wins over ::first-letter. */\n";
  css += "    p.se-first-paragraph.se-drop-cap span.se-dc-letter {\n";
  css += "        float: none;\n";
  css += "        font-size: inherit;\n";
  css += "        line-height: inherit;\n";
  css += "        margin: 0;\n";
  css += "        -webkit-initial-letter: " + L + ";\n";
  css += "        initial-letter: " + L + ";\n";
  css += "    }\n";
  css += "    p.se-first-paragraph.se-raised-cap span.se-dc-letter {\n";
  css += "        font-size: inherit;\n";
  css += "        line-height: inherit;\n";
  css += "        vertical-align: baseline;\n";
  css += "        -webkit-initial-letter: " + L + " 1;\n";
  css += "        initial-letter: " + L + " 1;\n";
  css += "    }\n";
  css += "}\n";
  css += "/* Fallback for the preview's renderer, which does not support initial-letter on inline elements. */\n";
  css += "p.se-first-paragraph.se-drop-cap::first-letter {\n";
  css += "    -webkit-initial-letter: " + L + ";\n";
  css += "    initial-letter: " + L + ";\n";
  css += "}\n";
  css += "p.se-first-paragraph.se-raised-cap::first-letter {\n";
  css += "    -webkit-initial-letter: " + L + " 1;\n";
  css += "    initial-letter: " + L + " 1;\n";
  css += "}\n";
  return css;
}

std::string font_stem_from_display(std::string_view display) {
  std::string out;
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(display.data());
  int32_t len = static_cast<int32_t>(display.size());
  while (i < len) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) continue;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK)) {
      if (c >= 'A' && c <= 'Z') {
        out.push_back(static_cast<char>(c - 'A' + 'a'));
      } else {
        out.append(display.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      }
    }
  }
  return out;
}

bool is_safe_font_name_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (part.find("..") != std::string_view::npos) return false;
  return true;
}

}  // namespace parvel::fonts
