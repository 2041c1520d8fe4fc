#include "theme_config/style.hpp"
#include "theme_config/style_reads_back.hpp"

namespace parvel::theme_config {

namespace {

constexpr const char* kLabelMismatch = "data did not match any variant of untagged enum LabelRepr";

bool label_from(const json::Value& v, std::string& out) {
  if (v.is_string()) {
    out = v.as_string();
    return true;
  }
  if (v.is_bool()) {
    out = v.as_bool() ? "Chapter" : "";
    return true;
  }
  return false;
}

}  // namespace

bool LabelRepr::read(json::TextSource& s, std::string& out) {
  // The whole value is taken first, then matched against the two forms.
  json::Value v;
  if (!json::parse_value(s.c, v)) return false;
  if (label_from(v, out)) return true;
  return s.fail_record(kLabelMismatch);
}

bool LabelRepr::read(json::ValueSource& s, std::string& out) {
  if (label_from(*s.cur, out)) return true;
  return s.fail_record(kLabelMismatch);
}

std::optional<BodyFont> header_font_body(HeaderFont f) {
  if (f == HeaderFont::None) return std::nullopt;
  return static_cast<BodyFont>(static_cast<uint8_t>(f) - 1);
}

std::string default_chapter_image_position() { return "Above Title"; }
std::string default_white_text_color() { return "#FFFFFF"; }
std::string default_font_family() { return "body"; }
std::string default_received_bubble_color() { return "#ebebeb"; }
std::string default_sent_bubble_color() { return "#d7d7d7"; }
std::string default_book_language() { return "en"; }

TrimSize trim_size(PageSize s) {
  switch (s) {
    case PageSize::Us5x8: return {5.0, 8.0};
    case PageSize::Us5_25x8: return {5.25, 8.0};
    case PageSize::Us5_5x8_5: return {5.5, 8.5};
    case PageSize::Us6x9: return {6.0, 9.0};
    case PageSize::Kdp6_14x9_21: return {6.14, 9.21};
    case PageSize::Bod135x215: return {5.315, 8.4646};
    case PageSize::A5: return {5.8268, 8.2677};
    case PageSize::UsLetter: return {8.5, 11.0};
    case PageSize::A4: return {8.2677, 11.6929};
  }
  return {6.0, 9.0};
}

// ---- element styles ----

ElementStyle default_element_style() { return ElementStyle{}; }

ElementStyle default_italic_element_style() {
  ElementStyle e;
  e.italic = true;
  return e;
}

ElementStyle default_bold_title_style() {
  ElementStyle e;
  e.bold = true;
  return e;
}

ElementStyle default_centered_element_style() {
  ElementStyle e;
  e.alignment = ElemAlignment::Center;
  return e;
}

ElementStyle default_dedication_body_style() {
  ElementStyle e;
  e.italic = true;
  e.alignment = ElemAlignment::CenterBlock;
  return e;
}

ElementStyle default_blockquote_style() {
  ElementStyle e;
  e.font_size_multiplier = 0.95f;
  e.italic = true;
  e.border_style = ElemBorderStyle::Left;
  e.border_width = 3;
  e.margin_top = 1.4f;
  e.margin_bottom = 1.4f;
  e.padding_internal = 0.7f;
  return e;
}

ElementStyle default_attribution_style() {
  ElementStyle e;
  e.font_size_multiplier = 0.9f;
  e.alignment = ElemAlignment::Right;
  e.margin_top = 0;
  e.padding_internal = 0;
  return e;
}

ElementStyle default_verse_element_style() {
  ElementStyle e;
  e.line_height = 1.6f;
  e.alignment = ElemAlignment::CenterBlock;
  e.margin_top = 1.4f;
  e.margin_bottom = 1.4f;
  return e;
}

ElementStyle default_written_note_style() {
  ElementStyle e;
  e.font_family = "display";
  e.italic = true;
  e.background_style = ElemBackground::Tinted;
  e.border_style = ElemBorderStyle::Left;
  e.border_width = 3;
  e.border_radius = 4;
  e.padding_internal = 0.8f;
  return e;
}

ElementStyle default_conversation_element_style() {
  ElementStyle e;
  e.font_size_multiplier = 0.95f;
  e.padding_internal = 0.4f;
  return e;
}

ElementStyle default_inset_block_style() {
  ElementStyle e;
  e.background_style = ElemBackground::Tinted;
  e.border_style = ElemBorderStyle::Solid;
  e.border_radius = 4;
  e.padding_internal = 1;
  return e;
}

SubheadingConfig default_subheading_style() {
  SubheadingConfig s;
  s.font_family = "display";
  s.font_size_pt = 13;
  s.italic = false;
  s.bold = true;
  s.small_caps = false;
  s.alignment = "left";
  s.space_above_em = 1.4f;
  s.space_below_em = 0.4f;
  return s;
}

SubheadingConfig default_heading3_style() {
  SubheadingConfig s;
  s.font_family = "body";
  s.font_size_pt = 11.5f;
  s.italic = true;
  s.bold = false;
  s.small_caps = false;
  s.alignment = "left";
  s.space_above_em = 1;
  s.space_below_em = 0.3f;
  return s;
}

AdvancedElementStyles default_advanced_elements() {
  AdvancedElementStyles a;
  a.subheading = default_subheading_style();
  a.heading3 = default_heading3_style();
  a.blockquote = default_blockquote_style();
  a.attribution = default_attribution_style();
  a.verse = default_verse_element_style();
  a.written_note = default_written_note_style();
  a.conversation = default_conversation_element_style();
  a.inset_block = default_inset_block_style();
  return a;
}

// ---- special pages ----

CopyrightConfig default_copyright_page() {
  return {CopyrightPosition::Bottom, 8.5f, true, CopyrightPreset::Simple, default_centered_element_style(),
          default_element_style()};
}

DedicationConfig default_dedication_page() {
  return {VerticalPosition::UpperThird, default_dedication_body_style(), default_element_style()};
}

EpigraphConfig default_epigraph_page() {
  return {65, false, default_italic_element_style(), default_element_style()};
}

TocConfig default_toc_page() {
  return {"Contents", TocStyle::WithDots, true, true, default_element_style(), default_element_style(),
          TocHeadingDepth::None};
}

ForewordConfig default_foreword_page() {
  return {false, "", false, default_element_style(), default_bold_title_style()};
}

AboutAuthorConfig default_about_author_page() {
  return {AboutAuthorLayout::Prose, PhotoPosition::Left, 32, default_element_style(), default_bold_title_style()};
}

AlsoByConfig default_also_by_page() {
  return {AlsoByLayout::List, default_element_style(), default_bold_title_style()};
}

GlossaryConfig default_glossary_page() {
  return {true, true, default_element_style(), default_bold_title_style()};
}

SpecialPagesConfig default_special_pages() {
  SpecialPagesConfig p;
  p.title_page = {default_element_style(), default_element_style(), ""};
  p.copyright = default_copyright_page();
  p.dedication = default_dedication_page();
  p.epigraph = default_epigraph_page();
  p.toc = default_toc_page();
  p.foreword = default_foreword_page();
  p.about_author = default_about_author_page();
  p.also_by = default_also_by_page();
  p.glossary = default_glossary_page();
  p.part = PartPageConfig{};
  return p;
}

// ---- the book style ----

BookMetadata plain_book_metadata() { return BookMetadata{}; }

ChapterHeaderConfig default_chapter_header() {
  ChapterHeaderConfig c;
  c.number_format = ChapterNumberFormat::Arabic;
  c.title_align = "center";
  c.number_above_title = true;
  c.chapter_label = "";
  c.label_number_one_line = false;
  c.ornament = "\xE2\x9D\xA7";  // U+2767 rotated floral heart bullet
  c.ornament_image = "";
  c.above = ChapterAbove::DecorativeNumeral;
  c.sink_pct = 25;
  c.chapter_image_position = default_chapter_image_position();
  c.bg_cover_title_padding_pct = 15;
  c.bg_cover_content_gap_pct = 5;
  c.bg_cover_text_color = default_white_text_color();
  c.bg_cover_image_opacity = 100;
  c.typography = ChapterHeaderTypography{};
  c.title_bold = true;
  c.hide_title_with_image = false;
  return c;
}

DropCapConfig default_drop_cap() {
  DropCapConfig d;
  d.lines = 3;
  d.color = "#7a3d00";
  d.use_heading_font = true;
  return d;
}

SmallCapsConfig default_small_caps() { return SmallCapsConfig{}; }
BodyTextConfig default_body_text() { return BodyTextConfig{}; }
SceneBreakConfig default_scene_break() { return SceneBreakConfig{}; }
SpecializedBlocksConfig default_special_blocks() { return SpecializedBlocksConfig{}; }

PrintSpecsConfig default_print_specs() {
  PrintSpecsConfig p;
  p.print_in_colour = false;
  return p;
}

ColorConfig default_colors() { return ColorConfig{}; }
VerseStyle default_verse_style() { return VerseStyle{}; }
AttributionStyle default_attribution_line_style() { return AttributionStyle{}; }

ProjectStyleConfig default_project_style() {
  ProjectStyleConfig s;
  s.body_font = BodyFont::EbGaramond;
  s.body_size_pt = 11;
  s.header_font = HeaderFont::None;
  s.header_font_size = 20;
  s.chapter_header = default_chapter_header();
  s.first_para = FirstPara::DropCap;
  s.drop_cap = default_drop_cap();
  s.small_caps = default_small_caps();
  s.body_text = default_body_text();
  s.scene_break = default_scene_break();
  s.special_blocks = default_special_blocks();
  s.print_specs = default_print_specs();
  s.colors = default_colors();
  s.verse_style = default_verse_style();
  s.attribution_style = default_attribution_line_style();
  s.doc_image_size = 20;
  s.show_captions = true;
  s.special_pages = default_special_pages();
  s.advanced_elements = default_advanced_elements();
  s.heading_scale = HeadingScaleConfig{};
  s.image = ImageConfig{};
  s.conversation = ConversationStyleConfig{};
  s.book_metadata = plain_book_metadata();
  s.number_digits = NumberDigits::Auto;
  s.notes = NotesConfig{};
  s.citations = CitationsConfig{};
  s.page_background = PageBackgroundConfig{};
  s.forced_edge = ForcedEdgeConfig{};
  return s;
}

json::Value style_to_value(const ProjectStyleConfig& s) { return json::to_value(s); }
std::string style_to_compact(const ProjectStyleConfig& s) { return json::to_compact(s); }
std::string style_to_pretty(const ProjectStyleConfig& s) { return json::to_pretty(s); }

void write_style_field(json::TextWriter& w, std::string_view key, const ProjectStyleConfig& s) {
  w.key(key);
  json::write_text(w, s);
}

Result<ProjectStyleConfig> style_from_text_a(std::string_view text) {
  return json::from_text_a<ProjectStyleConfig>(text);
}
Result<ProjectStyleConfig> style_from_text_b(std::string_view bytes) {
  return json::from_text_b<ProjectStyleConfig>(bytes);
}
Result<ProjectStyleConfig> style_from_value(const json::Value& v) { return json::from_value<ProjectStyleConfig>(v); }

Status check_style_reads_back(const ProjectStyleConfig& s) {
  auto read = style_from_text_a(style_to_compact(s));
  if (!read.ok()) return std::move(read).take_error();
  return {};
}

}  // namespace parvel::theme_config
