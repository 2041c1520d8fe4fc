#include "fonts/style_fonts.hpp"

#include "fonts/font_table.hpp"

namespace parvel::fonts {

using theme_config::BodyFont;
using theme_config::CustomFontSpec;
using theme_config::HeaderFont;
using theme_config::ProjectStyleConfig;

namespace {

const BuiltinFont& row_of(BodyFont f) { return kBuiltinFonts[static_cast<size_t>(f) % kBuiltinFonts.size()]; }

std::string custom_stack(const CustomFontSpec& c) { return "'" + c.display + "', serif"; }

}  // namespace

std::string_view body_font_stem(BodyFont f) { return row_of(f).stem; }
std::string_view body_font_display(BodyFont f) { return row_of(f).display; }
std::string_view body_font_stack(BodyFont f) { return row_of(f).css; }

std::optional<BodyFont> body_font_from_stem(std::string_view stem) {
  // The stems run from 4 ("lora") to 20 ("atkinsonhyperlegible") characters.
  if (stem.size() < 4 || stem.size() > 20) return std::nullopt;
  if (auto row = builtin_font_index(stem)) return static_cast<BodyFont>(*row);
  return std::nullopt;
}

std::string body_font_css_stack(const ProjectStyleConfig& s) {
  if (s.custom_body_font) return custom_stack(*s.custom_body_font);
  return std::string(row_of(s.body_font).css);
}

std::string_view style_body_font_stem(const ProjectStyleConfig& s) {
  if (s.custom_body_font) return s.custom_body_font->stem;
  return row_of(s.body_font).stem;
}

std::string header_font_css_stack(const ProjectStyleConfig& s) {
  if (s.custom_header_font) return custom_stack(*s.custom_header_font);
  if (auto body = theme_config::header_font_body(s.header_font)) return std::string(row_of(*body).css);
  return body_font_css_stack(s);
}

std::string_view header_font_family_name(const ProjectStyleConfig& s) {
  if (s.custom_header_font) return s.custom_header_font->display;
  if (auto body = theme_config::header_font_body(s.header_font)) return row_of(*body).display;
  if (s.custom_body_font) return s.custom_body_font->display;
  return row_of(s.body_font).display;
}

std::optional<std::pair<std::string, std::string>> header_font_display_and_stem(const ProjectStyleConfig& s) {
  if (s.custom_header_font) return std::make_pair(s.custom_header_font->stem, s.custom_header_font->display);
  if (auto body = theme_config::header_font_body(s.header_font))
    return std::make_pair(std::string(row_of(*body).stem), std::string(row_of(*body).display));
  return std::nullopt;
}

std::string epub_drop_cap_css(const ProjectStyleConfig& s) {
  return epub_drop_cap_css(s.drop_cap.lines, s.body_text.line_height);
}

std::vector<std::string> missing_font_variant_warnings(BodyFont f) {
  return missing_font_variant_warnings(static_cast<size_t>(f), builtin_fonts_dir());
}

std::vector<const CustomFontSpec*> collect_element_custom_fonts(const ProjectStyleConfig& s) {
  std::string body = s.custom_body_font ? s.custom_body_font->stem : "";
  std::string heading = s.custom_header_font ? s.custom_header_font->stem : "";
  const auto& a = s.advanced_elements;
  const std::optional<CustomFontSpec>* candidates[] = {
      &a.subheading.custom_font,   &a.heading3.custom_font,     &a.blockquote.custom_font, &a.attribution.custom_font,
      &a.verse.custom_font,        &a.written_note.custom_font, &a.conversation.custom_font,
      &a.inset_block.custom_font};
  std::vector<const CustomFontSpec*> out;
  for (const auto* c : candidates) {
    if (!*c) continue;
    const CustomFontSpec& f = **c;
    if (f.stem == body || f.stem == heading) continue;
    bool taken = false;
    for (const auto* o : out)
      if (o->stem == f.stem) taken = true;
    if (!taken) out.push_back(&f);
  }
  return out;
}

std::vector<const CustomFontSpec*> collect_custom_fonts_in_use(const ProjectStyleConfig& s) {
  auto out = collect_element_custom_fonts(s);
  if (const auto& rh = s.print_specs.running_header_custom_font) {
    bool same_as_body = s.custom_body_font && s.custom_body_font->stem == rh->stem;
    bool same_as_heading = s.custom_header_font && s.custom_header_font->stem == rh->stem;
    bool listed = false;
    for (const auto* o : out)
      if (o->stem == rh->stem) listed = true;
    if (!same_as_body && !same_as_heading && !listed) out.push_back(&*rh);
  }
  return out;
}

}  // namespace parvel::fonts
