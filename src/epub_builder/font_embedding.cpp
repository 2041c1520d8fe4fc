/*
 * Picks the font files a book needs and hands each one to a sink, keeping a list of what was
 * written and a set of the families with a bold face. An Embedder carries that state through
 * embed_epub_fonts. Its entries double as the record against which later steps test a path, so a
 * file asked for twice is written once, under the id of the first request. A failing write ends
 * the run with its error. bold_note_keys works from the style alone and uses none of this state.
 */
#include "epub_builder/font_embedding.hpp"

#include <array>

#include "epub_builder/text_helpers.hpp"
#include "fonts/builtin.hpp"
#include "fonts/font_table.hpp"
#include "fonts/style_fonts.hpp"
#include "platform/app_log.hpp"
#include "rtl/direction.hpp"

namespace parvel::epub_builder {

namespace fs = std::filesystem;
using theme_config::ProjectStyleConfig;

namespace {

// Turns "bold-italic" into "bold_italic" for manifest ids; file paths keep the hyphen.
std::string id_part(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '-') c = '_';
  return out;
}

std::string font_path(std::string_view stem, std::string_view variant) {
  return "OEBPS/fonts/" + std::string(stem) + "-" + std::string(variant) + ".ttf";
}

// The views own nothing and point at bytes held through `files`, so use the result while `files`
// is alive. A variant without bytes stays in the list with an empty view.
std::vector<FontFaceBytes> faces_of(const std::vector<fonts::BuiltinFontFile>& files) {
  std::vector<FontFaceBytes> out;
  for (const auto& f : files) out.push_back({f.variant, f.bytes ? std::string_view(*f.bytes) : std::string_view()});
  return out;
}

// A custom font's stem goes into file names, manifest ids and hrefs as it
// is: only letters and digits of any script, "-" and "_" may stand in it.
// Stems made by the program are of that kind; others are left out.
bool is_packable_custom_stem(std::string_view stem) {
  if (!fonts::is_safe_font_name_part(stem)) return false;
  for (unsigned char c : stem) {
    // Bytes from 0x80 up are parts of multi-byte UTF-8 characters, so they pass here and the test
    // below judges ASCII alone.
    if (c >= 0x80) continue;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') continue;
    return false;
  }
  return true;
}

class Embedder {
 public:
  // Keeps a reference to the sink, not a copy; the sink must outlive the Embedder.
  Embedder(const FontFileSink& write) : write_(write) {}

  Status add(const std::string& id, const std::string& path, std::string_view bytes) {
    PARVEL_CHECK(write_(path, bytes));
    // Recorded after the write, so a failed write leaves no entry behind.
    out.entries.push_back({id, path});
    return {};
  }

  // Every variant of a built-in family not yet packed, with ids "{prefix}{variant}".
  Status add_builtin(const std::vector<fonts::BuiltinFontFile>& files, const std::string& prefix,
                     const std::set<std::string_view>* only = nullptr) {
    for (const auto& f : files) {
      if (only && !only->count(f.variant)) continue;
      const std::string path = font_path(f.stem, f.variant);
      // An element style may name a family that is already packed; a second write would put two
      // entries with one path into the archive.
      if (out.has_path(path) || !f.bytes) continue;
      PARVEL_CHECK(add(prefix + id_part(f.variant), path, *f.bytes));
    }
    return {};
  }

  Status add_custom(const theme_config::CustomFontSpec& font, const fs::path& dir, const std::string& prefix) {
    if (!is_packable_custom_stem(font.stem)) {
      write_app_log("epub", "custom font \"" + font.stem + "\" left out: its name cannot stand in a file name");
      return {};
    }
    for (std::string_view variant : fonts::kVariantNames) {
      const std::string path = font_path(font.stem, variant);
      if (out.has_path(path)) continue;
      auto bytes = fonts::read_font_variant(dir, font.stem, variant);
      if (!bytes.ok()) continue;
      // Noted once the bold file has been read, so a custom family without a readable bold file
      // does not count as having one.
      if (variant == "bold") out.bold_face_families.insert(font.stem);
      PARVEL_CHECK(add(prefix + id_part(variant), path, *bytes));
    }
    return {};
  }

  EmbeddedFonts out;

 private:
  const FontFileSink& write_;
};

// The list is static, so a reference to it stays valid after the call.
const std::vector<fonts::BuiltinFontFile>& no_files() {
  static const std::vector<fonts::BuiltinFontFile> none;
  return none;
}

}  // namespace

std::set<std::string, std::less<>> EmbeddedFonts::file_names() const {
  std::set<std::string, std::less<>> names;
  for (const auto& e : entries) {
    const size_t slash = e.path.rfind('/');
    names.insert(slash == std::string::npos ? e.path : e.path.substr(slash + 1));
  }
  return names;
}

bool EmbeddedFonts::has_path(std::string_view path) const {
  for (const auto& e : entries)
    if (e.path == path) return true;
  return false;
}

Result<EmbeddedFonts> embed_epub_fonts(const ProjectStyleConfig& style, const std::optional<fs::path>& custom_fonts_dir,
                                       const fonts::SharedFontCache* table, const FontFileSink& write) {
  Embedder e(write);
  const std::string body_stem(fonts::body_font_stem(style.body_font));
  const auto& body_files =
      table ? table->embedded_font_for_body_font(static_cast<size_t>(style.body_font)) : no_files();
  // Noted under the stem, the same key the heading and element families use below.
  if (has_distinct_bold_face(faces_of(body_files))) e.out.bold_face_families.insert(body_stem);
  PARVEL_CHECK(e.add_builtin(body_files, "font-body-"));

  const auto heading = theme_config::header_font_body(style.header_font);
  std::string heading_stem;
  if (heading) {
    heading_stem = std::string(fonts::body_font_stem(*heading));
    const auto& files =
        table ? table->embedded_font_for_header_font(static_cast<size_t>(style.header_font)) : no_files();
    if (has_distinct_bold_face(faces_of(files))) e.out.bold_face_families.insert(heading_stem);
    // A heading in the body's family needs no files of its own; they are already packed under the
    // "font-body-" ids.
    if (heading_stem != body_stem) PARVEL_CHECK(e.add_builtin(files, "font-hdr-"));
  }

  // Starts with the body and heading stems, so an element style that names one of them is passed
  // over below.
  std::set<std::string> seen{body_stem};
  if (heading) seen.insert(heading_stem);
  const auto& a = style.advanced_elements;
  const std::array<const std::string*, 7> families = {&a.subheading.font_family, &a.blockquote.font_family,
                                                      &a.attribution.font_family, &a.verse.font_family,
                                                      &a.written_note.font_family, &a.conversation.font_family,
                                                      &a.inset_block.font_family};
  for (const std::string* family : families) {
    const std::string& f = *family;
    // The three keywords name no file of their own. The insert comes last, so it runs for real
    // family names alone, and a family used by several styles is handled once.
    if (f.empty() || f == "display" || f == "body" || f == "sans" || !seen.insert(f).second) continue;
    const auto font = fonts::body_font_from_stem(f);
    if (!font) continue;
    const auto& files = table ? table->embedded_font_for_body_font(static_cast<size_t>(*font)) : no_files();
    if (has_distinct_bold_face(faces_of(files))) e.out.bold_face_families.insert(f);
    PARVEL_CHECK(e.add_builtin(files, "font-elem-" + f + "-"));
  }

  if (custom_fonts_dir) {
    if (style.custom_body_font) PARVEL_CHECK(e.add_custom(*style.custom_body_font, *custom_fonts_dir, "font-custom-body-"));
    if (style.custom_header_font)
      PARVEL_CHECK(e.add_custom(*style.custom_header_font, *custom_fonts_dir, "font-custom-hdr-"));
    const std::string custom_body = style.custom_body_font ? style.custom_body_font->stem : std::string();
    const std::string custom_heading = style.custom_header_font ? style.custom_header_font->stem : std::string();
    for (const theme_config::CustomFontSpec* font : fonts::collect_element_custom_fonts(style)) {
      // These two were handled just above under their own id prefixes.
      if (font->stem == custom_body || font->stem == custom_heading) continue;
      PARVEL_CHECK(e.add_custom(*font, *custom_fonts_dir, "font-custom-block-" + id_part(font->stem) + "-"));
    }
  }

  if (rtl::rtl_layout_cell() && table) {
    // The right-to-left font goes in with two faces only. If its family was already packed above,
    // add_builtin finds the paths and writes nothing new.
    static const std::set<std::string_view> kRtlFaces = {"regular", "bold"};
    const auto amiri = fonts::body_font_from_stem("amiri");
    if (amiri)
      PARVEL_CHECK(e.add_builtin(table->embedded_font_for_body_font(static_cast<size_t>(*amiri)), "font-rtl-",
                                 &kRtlFaces));
  }
  // `e.out` is a member, not a local variable, so without the move it would be copied.
  return std::move(e.out);
}

// Without a heading font of its own, the heading key is the body key, and the drop cap gets that
// key whichever way use_heading_font is set.
std::pair<std::string, std::string> bold_note_keys(const ProjectStyleConfig& style) {
  const std::string body_key(fonts::style_body_font_stem(style));
  std::string heading_key = body_key;
  if (auto h = fonts::header_font_display_and_stem(style)) heading_key = h->first;
  return {heading_key, style.drop_cap.use_heading_font ? heading_key : body_key};
}

}  // namespace parvel::epub_builder
