// The book style: every book-design setting of a project, with its nested
// records and enumerations, declared once for every reader and writer.
//
// Key order is declaration order everywhere (writers, array form, the order in
// which missing keys are reported). Per-key defaults are the values a key
// takes when it is missing from a present object; the builders default_*()
// give the values of the default book style, which differ in a few places
// (`doc_image_size`, `print_in_colour`, `book_metadata`).
//
// Reading and writing use the record engine (json/record.hpp):
//   json::from_text_a<ProjectStyleConfig>(text)   stored style (text reader A)
//   json::from_text_b<ProjectStyleConfig>(bytes)  presets (UTF-8 checked)
//   json::from_value<ProjectStyleConfig>(value)   command arguments, kits
//   json::to_value / to_compact / to_pretty       the three writer forms
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace parvel::theme_config {

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

// The built-in book fonts, in table order ("amiri" stands after "crimsonpro").
enum class BodyFont : uint8_t {
  AtkinsonHyperlegible, BebasNeue, BioRhyme, BodoniModa, Cardo, Chivo, Cinzel,
  CormorantGaramond, CrimsonPro, Amiri, EbGaramond, GentiumBookPlus, IbarraRealNova,
  Inter, JetBrainsMono, LeagueSpartan, LibreBaskerville, Lora, Marcellus, Montserrat,
  OpenDyslexic, Oswald, PlayfairDisplay, SourceSerif4, Spectral, Tinos, Unna, WorkSans,
  ZillaSlab,
};
PARVEL_JSON_ENUM(BodyFont,
    variant(BodyFont::AtkinsonHyperlegible, "atkinsonhyperlegible"),
    variant(BodyFont::BebasNeue, "bebasneue"),
    variant(BodyFont::BioRhyme, "biorhyme"),
    variant(BodyFont::BodoniModa, "bodonimoda"),
    variant(BodyFont::Cardo, "cardo"),
    variant(BodyFont::Chivo, "chivo"),
    variant(BodyFont::Cinzel, "cinzel"),
    variant(BodyFont::CormorantGaramond, "cormorantgaramond"),
    variant(BodyFont::CrimsonPro, "crimsonpro"),
    variant(BodyFont::Amiri, "amiri"),
    variant(BodyFont::EbGaramond, "ebgaramond"),
    variant(BodyFont::GentiumBookPlus, "gentiumbookplus"),
    variant(BodyFont::IbarraRealNova, "ibarrarealnova"),
    variant(BodyFont::Inter, "inter"),
    variant(BodyFont::JetBrainsMono, "jetbrainsmono"),
    variant(BodyFont::LeagueSpartan, "leaguespartan"),
    variant(BodyFont::LibreBaskerville, "librebaskerville"),
    variant(BodyFont::Lora, "lora"),
    variant(BodyFont::Marcellus, "marcellus"),
    variant(BodyFont::Montserrat, "montserrat"),
    variant(BodyFont::OpenDyslexic, "opendyslexic"),
    variant(BodyFont::Oswald, "oswald"),
    variant(BodyFont::PlayfairDisplay, "playfairdisplay"),
    variant(BodyFont::SourceSerif4, "sourceserif4"),
    variant(BodyFont::Spectral, "spectral"),
    variant(BodyFont::Tinos, "tinos"),
    variant(BodyFont::Unna, "unna"),
    variant(BodyFont::WorkSans, "worksans"),
    variant(BodyFont::ZillaSlab, "zillaslab"))

// "none" (headings in the body font) and then the BodyFont ids: HeaderFont
// k is BodyFont k-1.
enum class HeaderFont : uint8_t {
  None, AtkinsonHyperlegible, BebasNeue, BioRhyme, BodoniModa, Cardo, Chivo, Cinzel,
  CormorantGaramond, CrimsonPro, Amiri, EbGaramond, GentiumBookPlus, IbarraRealNova,
  Inter, JetBrainsMono, LeagueSpartan, LibreBaskerville, Lora, Marcellus, Montserrat,
  OpenDyslexic, Oswald, PlayfairDisplay, SourceSerif4, Spectral, Tinos, Unna, WorkSans,
  ZillaSlab,
};
PARVEL_JSON_ENUM(HeaderFont,
    variant(HeaderFont::None, "none"),
    variant(HeaderFont::AtkinsonHyperlegible, "atkinsonhyperlegible"),
    variant(HeaderFont::BebasNeue, "bebasneue"),
    variant(HeaderFont::BioRhyme, "biorhyme"),
    variant(HeaderFont::BodoniModa, "bodonimoda"),
    variant(HeaderFont::Cardo, "cardo"),
    variant(HeaderFont::Chivo, "chivo"),
    variant(HeaderFont::Cinzel, "cinzel"),
    variant(HeaderFont::CormorantGaramond, "cormorantgaramond"),
    variant(HeaderFont::CrimsonPro, "crimsonpro"),
    variant(HeaderFont::Amiri, "amiri"),
    variant(HeaderFont::EbGaramond, "ebgaramond"),
    variant(HeaderFont::GentiumBookPlus, "gentiumbookplus"),
    variant(HeaderFont::IbarraRealNova, "ibarrarealnova"),
    variant(HeaderFont::Inter, "inter"),
    variant(HeaderFont::JetBrainsMono, "jetbrainsmono"),
    variant(HeaderFont::LeagueSpartan, "leaguespartan"),
    variant(HeaderFont::LibreBaskerville, "librebaskerville"),
    variant(HeaderFont::Lora, "lora"),
    variant(HeaderFont::Marcellus, "marcellus"),
    variant(HeaderFont::Montserrat, "montserrat"),
    variant(HeaderFont::OpenDyslexic, "opendyslexic"),
    variant(HeaderFont::Oswald, "oswald"),
    variant(HeaderFont::PlayfairDisplay, "playfairdisplay"),
    variant(HeaderFont::SourceSerif4, "sourceserif4"),
    variant(HeaderFont::Spectral, "spectral"),
    variant(HeaderFont::Tinos, "tinos"),
    variant(HeaderFont::Unna, "unna"),
    variant(HeaderFont::WorkSans, "worksans"),
    variant(HeaderFont::ZillaSlab, "zillaslab"))

// The body font a header font names; none for "none".
std::optional<BodyFont> header_font_body(HeaderFont f);

// A user-supplied font family.
struct CustomFontSpec {
  std::string stem;
  std::string display;
  bool operator==(const CustomFontSpec&) const = default;
};
PARVEL_JSON_RECORD(CustomFontSpec, "CustomFontSpec",
    field("stem", &CustomFontSpec::stem),
    field("display", &CustomFontSpec::display))

// ---------------------------------------------------------------------------
// Chapter headings
// ---------------------------------------------------------------------------

enum class ChapterNumberFormat : uint8_t { Hidden, Arabic, SpelledOut, Roman, Uppercase };
PARVEL_JSON_ENUM(ChapterNumberFormat,
    variant(ChapterNumberFormat::Hidden, "hidden"),
    variant(ChapterNumberFormat::Arabic, "arabic"),
    variant(ChapterNumberFormat::SpelledOut, "spelled_out"),
    variant(ChapterNumberFormat::Roman, "roman"),
    variant(ChapterNumberFormat::Uppercase, "uppercase"))

enum class ChapterAbove : uint8_t { Nothing, ChapterLabel, OrnamentalRule, DecorativeNumeral };
PARVEL_JSON_ENUM(ChapterAbove,
    variant(ChapterAbove::Nothing, "nothing"),
    variant(ChapterAbove::ChapterLabel, "chapter_label"),
    variant(ChapterAbove::OrnamentalRule, "ornamental_rule"),
    variant(ChapterAbove::DecorativeNumeral, "decorative_numeral"))

struct ChapterHeaderTypography {
  float label_size_pt = 7;
  float number_size_pt = 9;
  float number_tracking_em = 0.15f;
  float label_tracking_em = 0.3f;
  float ornament_size_em = 1.5f;
  float ornament_rule_length_cm = 3;
  float post_header_space_em = 1.65f;
  float post_header_space_pt = 33;
  float image_gap_em = 0.5f;
  float number_size_em = 0.8f;
  std::optional<std::string> ornament_source;
};
PARVEL_JSON_RECORD(ChapterHeaderTypography, "ChapterHeaderTypography",
    field("label_size_pt", &ChapterHeaderTypography::label_size_pt, Default(7.0f)),
    field("number_size_pt", &ChapterHeaderTypography::number_size_pt, Default(9.0f)),
    field("number_tracking_em", &ChapterHeaderTypography::number_tracking_em, Default(0.15f)),
    field("label_tracking_em", &ChapterHeaderTypography::label_tracking_em, Default(0.3f)),
    field("ornament_size_em", &ChapterHeaderTypography::ornament_size_em, Default(1.5f)),
    field("ornament_rule_length_cm", &ChapterHeaderTypography::ornament_rule_length_cm, Default(3.0f)),
    field("post_header_space_em", &ChapterHeaderTypography::post_header_space_em, Default(1.65f)),
    field("post_header_space_pt", &ChapterHeaderTypography::post_header_space_pt, Default(33.0f)),
    field("image_gap_em", &ChapterHeaderTypography::image_gap_em, Default(0.5f)),
    field("number_size_em", &ChapterHeaderTypography::number_size_em, Default(0.8f)),
    // None when absent from an object, but the array form must reach it.
    field("ornament_source", &ChapterHeaderTypography::ornament_source, Optional))

// The chapter label is kept as text but read leniently: a string is the
// label, true means "Chapter" and false no label; anything else fails.
struct LabelRepr {
  static bool read(json::TextSource& s, std::string& out);
  static bool read(json::ValueSource& s, std::string& out);
  static json::Value to_value(const std::string& v) { return json::Value(v); }
  static void write(json::TextWriter& w, const std::string& v) { w.string(v); }
  static bool empty(const std::string& v) { return v.empty(); }
};

std::string default_chapter_image_position();  // "Above Title"
std::string default_white_text_color();        // "#FFFFFF"

struct ChapterHeaderConfig {
  ChapterNumberFormat number_format = ChapterNumberFormat::Arabic;
  std::string title_align;
  bool number_above_title = true;
  std::string chapter_label;
  bool label_number_one_line = false;
  std::string ornament;
  std::string ornament_image;
  ChapterAbove above = ChapterAbove::DecorativeNumeral;
  uint8_t sink_pct = 25;
  std::string chapter_image_position = "Above Title";
  float bg_cover_title_padding_pct = 15;
  float bg_cover_content_gap_pct = 5;
  std::string bg_cover_text_color = "#FFFFFF";
  uint8_t bg_cover_image_opacity = 100;
  ChapterHeaderTypography typography;
  bool title_bold = true;
  bool hide_title_with_image = false;
};
PARVEL_JSON_RECORD(ChapterHeaderConfig, "ChapterHeaderConfig",
    field("number_format", &ChapterHeaderConfig::number_format),
    field("title_align", &ChapterHeaderConfig::title_align),
    field("number_above_title", &ChapterHeaderConfig::number_above_title),
    field_via<LabelRepr>("chapter_label", &ChapterHeaderConfig::chapter_label, Default()),
    field("label_number_one_line", &ChapterHeaderConfig::label_number_one_line, Default(false)),
    field("ornament", &ChapterHeaderConfig::ornament),
    field("ornament_image", &ChapterHeaderConfig::ornament_image),
    field("above", &ChapterHeaderConfig::above),
    field("sink_pct", &ChapterHeaderConfig::sink_pct),
    field("chapter_image_position", &ChapterHeaderConfig::chapter_image_position,
          DefaultFn(default_chapter_image_position)),
    field("bg_cover_title_padding_pct", &ChapterHeaderConfig::bg_cover_title_padding_pct, Default(15.0f)),
    field("bg_cover_content_gap_pct", &ChapterHeaderConfig::bg_cover_content_gap_pct, Default(5.0f)),
    field("bg_cover_text_color", &ChapterHeaderConfig::bg_cover_text_color, DefaultFn(default_white_text_color)),
    field("bg_cover_image_opacity", &ChapterHeaderConfig::bg_cover_image_opacity, Default(100)),
    field("typography", &ChapterHeaderConfig::typography, Default()),
    field("title_bold", &ChapterHeaderConfig::title_bold, Default(true)),
    field("hide_title_with_image", &ChapterHeaderConfig::hide_title_with_image, Default(false)))

// ---------------------------------------------------------------------------
// Opening paragraph and body text
// ---------------------------------------------------------------------------

enum class FirstPara : uint8_t { Plain, DropCap, RaisedCap, SmallCaps };
PARVEL_JSON_ENUM(FirstPara,
    variant(FirstPara::Plain, "plain"),
    variant(FirstPara::DropCap, "drop_cap"),
    variant(FirstPara::RaisedCap, "raised_cap"),
    variant(FirstPara::SmallCaps, "small_caps"))

struct DropCapConfig {
  uint8_t lines = 3;
  std::string color;
  bool use_heading_font = true;
  float letter_spacing_multiplier = 0.3f;
  float right_margin_em = 0.05f;
  std::optional<float> drop_cap_padding_top_em;
  float cap_height_ratio = 1.0f;
  bool bold = true;
};
PARVEL_JSON_RECORD(DropCapConfig, "DropCapConfig",
    field("lines", &DropCapConfig::lines),
    field("color", &DropCapConfig::color),
    field("use_heading_font", &DropCapConfig::use_heading_font),
    field("letter_spacing_multiplier", &DropCapConfig::letter_spacing_multiplier, Default(0.3f)),
    field("right_margin_em", &DropCapConfig::right_margin_em, Default(0.05f)),
    field("drop_cap_padding_top_em", &DropCapConfig::drop_cap_padding_top_em, Optional),
    field("cap_height_ratio", &DropCapConfig::cap_height_ratio, Default(1.0f)),
    field("bold", &DropCapConfig::bold, Default(true)))

struct SmallCapsConfig {
  bool enabled = false;
  uint8_t word_count = 4;
  float font_size_em = 0.95f;
  float letter_spacing_em = 0.04f;
};
PARVEL_JSON_RECORD(SmallCapsConfig, "SmallCapsConfig",
    field("enabled", &SmallCapsConfig::enabled, Default(false)),
    field("word_count", &SmallCapsConfig::word_count),
    field("font_size_em", &SmallCapsConfig::font_size_em, Default(0.95f)),
    field("letter_spacing_em", &SmallCapsConfig::letter_spacing_em, Default(0.04f)))

enum class ParaStyle : uint8_t { Indented, Block };
PARVEL_JSON_ENUM(ParaStyle, variant(ParaStyle::Indented, "indented"), variant(ParaStyle::Block, "block"))

struct BodyTextConfig {
  ParaStyle para_style = ParaStyle::Indented;
  float indent_em = 1.5f;
  float spacing_em = 0;
  float line_height = 1.72f;
  bool hyphenate = true;
  std::string text_align = "justify";
};
PARVEL_JSON_RECORD(BodyTextConfig, "BodyTextConfig",
    field("para_style", &BodyTextConfig::para_style),
    field("indent_em", &BodyTextConfig::indent_em),
    field("spacing_em", &BodyTextConfig::spacing_em),
    field("line_height", &BodyTextConfig::line_height),
    field("hyphenate", &BodyTextConfig::hyphenate),
    field("text_align", &BodyTextConfig::text_align))

enum class SceneBreakStyle : uint8_t { Whitespace, Asterisks, Asterism, Fleuron, EmDashes, Custom };
PARVEL_JSON_ENUM(SceneBreakStyle,
    variant(SceneBreakStyle::Whitespace, "whitespace"),
    variant(SceneBreakStyle::Asterisks, "asterisks"),
    variant(SceneBreakStyle::Asterism, "asterism"),
    variant(SceneBreakStyle::Fleuron, "fleuron"),
    variant(SceneBreakStyle::EmDashes, "em_dashes"),
    variant(SceneBreakStyle::Custom, "custom"))

struct SceneBreakConfig {
  SceneBreakStyle style = SceneBreakStyle::Fleuron;
  std::string custom_path;
  std::string custom_glyph;
  float spacing_em = 1.72f;
  std::string break_glyph;
  float tracking_em = 0.3f;
  float ornament_size_em = 1.0f;
};
PARVEL_JSON_RECORD(SceneBreakConfig, "SceneBreakConfig",
    field("style", &SceneBreakConfig::style),
    field("custom_path", &SceneBreakConfig::custom_path),
    field("custom_glyph", &SceneBreakConfig::custom_glyph),
    field("spacing_em", &SceneBreakConfig::spacing_em),
    field("break_glyph", &SceneBreakConfig::break_glyph),
    field("tracking_em", &SceneBreakConfig::tracking_em, Default(0.3f)),
    field("ornament_size_em", &SceneBreakConfig::ornament_size_em, Default(1.0f)))

struct HeadingScaleConfig {
  float h2_scale = 0.78f;
  float h3_scale = 0.65f;
  float h2_space_above_em = 1.5f;
  float h2_space_below_em = 0.5f;
  float h3_space_above_em = 0.8f;
  float h3_space_below_em = 0.2f;
};
PARVEL_JSON_RECORD(HeadingScaleConfig, "HeadingScaleConfig",
    field("h2_scale", &HeadingScaleConfig::h2_scale, Default(0.78f)),
    field("h3_scale", &HeadingScaleConfig::h3_scale, Default(0.65f)),
    field("h2_space_above_em", &HeadingScaleConfig::h2_space_above_em, Default(1.5f)),
    field("h2_space_below_em", &HeadingScaleConfig::h2_space_below_em, Default(0.5f)),
    field("h3_space_above_em", &HeadingScaleConfig::h3_space_above_em, Default(0.8f)),
    field("h3_space_below_em", &HeadingScaleConfig::h3_space_below_em, Default(0.2f)))

// ---------------------------------------------------------------------------
// Page and print
// ---------------------------------------------------------------------------

enum class PageSize : uint8_t {
  Us5x8, Us5_25x8, Us5_5x8_5, Us6x9, Kdp6_14x9_21, Bod135x215, A5, UsLetter, A4,
};
PARVEL_JSON_ENUM(PageSize,
    variant(PageSize::Us5x8, "us5x8"),
    variant(PageSize::Us5_25x8, "us5_25x8"),
    variant(PageSize::Us5_5x8_5, "us5_5x8_5"),
    variant(PageSize::Us6x9, "us6x9"),
    variant(PageSize::Kdp6_14x9_21, "kdp6_14x9_21"),
    variant(PageSize::Bod135x215, "bod135x215"),
    variant(PageSize::A5, "a5148x210"),
    variant(PageSize::UsLetter, "us_letter"),
    variant(PageSize::A4, "a4210x297"))

// Trim size in inches (width, height).
struct TrimSize {
  double width_in;
  double height_in;
};
TrimSize trim_size(PageSize s);

enum class RunningHeaderContent : uint8_t { TitleChapter, BothTitle, AuthorTitle, TitleOnly, Custom };
PARVEL_JSON_ENUM(RunningHeaderContent,
    variant(RunningHeaderContent::TitleChapter, "title_chapter"),
    variant(RunningHeaderContent::BothTitle, "both_title"),
    variant(RunningHeaderContent::AuthorTitle, "author_title"),
    variant(RunningHeaderContent::TitleOnly, "title_only"),
    variant(RunningHeaderContent::Custom, "custom"))

enum class RunningHeaderAlign : uint8_t { Auto, Center, Outside, Inside };
PARVEL_JSON_ENUM(RunningHeaderAlign,
    variant(RunningHeaderAlign::Auto, "auto"),
    variant(RunningHeaderAlign::Center, "center"),
    variant(RunningHeaderAlign::Outside, "outside"),
    variant(RunningHeaderAlign::Inside, "inside"))

// Page numbers always sit in the page foot; "top_outer" is read as outer.
enum class PageNumberPosition : uint8_t { Outer, Center, Inner };
PARVEL_JSON_ENUM(PageNumberPosition,
    variant(PageNumberPosition::Outer, "outer", {"bottom_outer", "top_outer"}),
    variant(PageNumberPosition::Center, "center", {"bottom_center"}),
    variant(PageNumberPosition::Inner, "inner"),
    listed_as({"bottom_outer", "outer", "top_outer", "bottom_center", "center", "inner"}))

struct PrintSpecsConfig {
  PageSize page_size = PageSize::Us6x9;
  float margin_top_in = 0.875f;
  float margin_bottom_in = 1.25f;
  float margin_inner_in = 1.25f;
  float margin_outer_in = 0.75f;
  bool running_headers = true;
  RunningHeaderContent running_header_content = RunningHeaderContent::TitleChapter;
  RunningHeaderAlign running_header_align = RunningHeaderAlign::Auto;
  float header_font_size_pt = 9;
  bool header_italic = true;
  bool header_small_caps = false;
  bool header_separator = false;
  bool page_numbers = true;
  PageNumberPosition page_number_position = PageNumberPosition::Outer;
  bool chapter_opener_page_numbers = false;
  bool backmatter_page_numbers = true;
  std::string header_verso_text;
  std::string header_recto_text;
  std::string header_center_text;
  bool has_bleed = false;
  float bleed_size_in = 0.125f;
  bool widow_orphan_control = false;
  uint8_t widow_orphan_lines = 2;
  std::optional<BodyFont> running_header_font;
  std::optional<CustomFontSpec> running_header_custom_font;
  bool force_odd_chapter_start = true;
  bool restart_numbering_at_chapter_one = true;
  bool print_in_colour = true;
};
PARVEL_JSON_RECORD(PrintSpecsConfig, "PrintSpecsConfig",
    field("page_size", &PrintSpecsConfig::page_size),
    field("margin_top_in", &PrintSpecsConfig::margin_top_in),
    field("margin_bottom_in", &PrintSpecsConfig::margin_bottom_in),
    field("margin_inner_in", &PrintSpecsConfig::margin_inner_in),
    field("margin_outer_in", &PrintSpecsConfig::margin_outer_in),
    field("running_headers", &PrintSpecsConfig::running_headers),
    field("running_header_content", &PrintSpecsConfig::running_header_content),
    field("running_header_align", &PrintSpecsConfig::running_header_align, Default(RunningHeaderAlign::Auto)),
    field("header_font_size_pt", &PrintSpecsConfig::header_font_size_pt, Default(9.0f)),
    field("header_italic", &PrintSpecsConfig::header_italic, Default(true)),
    field("header_small_caps", &PrintSpecsConfig::header_small_caps, Default(false)),
    field("header_separator", &PrintSpecsConfig::header_separator, Default(false)),
    field("page_numbers", &PrintSpecsConfig::page_numbers),
    field("page_number_position", &PrintSpecsConfig::page_number_position),
    field("chapter_opener_page_numbers", &PrintSpecsConfig::chapter_opener_page_numbers, Default(false)),
    field("backmatter_page_numbers", &PrintSpecsConfig::backmatter_page_numbers, Default(true)),
    field("header_verso_text", &PrintSpecsConfig::header_verso_text, Default()),
    field("header_recto_text", &PrintSpecsConfig::header_recto_text, Default()),
    field("header_center_text", &PrintSpecsConfig::header_center_text, Default()),
    field("has_bleed", &PrintSpecsConfig::has_bleed, Default(false)),
    field("bleed_size_in", &PrintSpecsConfig::bleed_size_in, Default(0.125f)),
    field("widow_orphan_control", &PrintSpecsConfig::widow_orphan_control, Default(false)),
    field("widow_orphan_lines", &PrintSpecsConfig::widow_orphan_lines, Default(2)),
    field("running_header_font", &PrintSpecsConfig::running_header_font, Optional),
    field("running_header_custom_font", &PrintSpecsConfig::running_header_custom_font, Default()),
    field("force_odd_chapter_start", &PrintSpecsConfig::force_odd_chapter_start, Default(true)),
    field("restart_numbering_at_chapter_one", &PrintSpecsConfig::restart_numbering_at_chapter_one, Default(true)),
    field("print_in_colour", &PrintSpecsConfig::print_in_colour, Default(true)))

enum class PageBackgroundFit : uint8_t { Cover, Contain };
PARVEL_JSON_ENUM(PageBackgroundFit,
    variant(PageBackgroundFit::Cover, "cover"),
    variant(PageBackgroundFit::Contain, "contain"))

enum class PageBackgroundExtent : uint8_t { FullPage, MarginsOnly };
PARVEL_JSON_ENUM(PageBackgroundExtent,
    variant(PageBackgroundExtent::FullPage, "full_page"),
    variant(PageBackgroundExtent::MarginsOnly, "margins_only"))

struct PageBackgroundConfig {
  std::string image;
  PageBackgroundFit fit = PageBackgroundFit::Cover;
  PageBackgroundExtent extent = PageBackgroundExtent::FullPage;
  uint8_t presence = 100;
  std::optional<std::string> text_color;
};
PARVEL_JSON_RECORD(PageBackgroundConfig, "PageBackgroundConfig",
    field("image", &PageBackgroundConfig::image, Default()),
    field("fit", &PageBackgroundConfig::fit, Default(PageBackgroundFit::Cover)),
    field("extent", &PageBackgroundConfig::extent, Default(PageBackgroundExtent::FullPage)),
    field("presence", &PageBackgroundConfig::presence, Default(100)),
    field("text_color", &PageBackgroundConfig::text_color, Default()))

struct ForcedEdgeConfig {
  std::string image;
  float inset_in = 0.25f;
  bool reverse = false;
};
PARVEL_JSON_RECORD(ForcedEdgeConfig, "ForcedEdgeConfig",
    field("image", &ForcedEdgeConfig::image, Default()),
    field("inset_in", &ForcedEdgeConfig::inset_in, Default(0.25f)),
    field("reverse", &ForcedEdgeConfig::reverse, Default(false)))

// ---------------------------------------------------------------------------
// Element styles
// ---------------------------------------------------------------------------

enum class ElemBackground : uint8_t { None, Tinted, Filled };
PARVEL_JSON_ENUM(ElemBackground,
    variant(ElemBackground::None, "none"),
    variant(ElemBackground::Tinted, "tinted"),
    variant(ElemBackground::Filled, "filled"))

enum class ElemBorderStyle : uint8_t { None, Left, Solid, Dashed, Dotted };
PARVEL_JSON_ENUM(ElemBorderStyle,
    variant(ElemBorderStyle::None, "none"),
    variant(ElemBorderStyle::Left, "left"),
    variant(ElemBorderStyle::Solid, "solid"),
    variant(ElemBorderStyle::Dashed, "dashed"),
    variant(ElemBorderStyle::Dotted, "dotted"))

enum class ElemAlignment : uint8_t { Left, Center, Right, Justified, CenterBlock };
PARVEL_JSON_ENUM(ElemAlignment,
    variant(ElemAlignment::Left, "left"),
    variant(ElemAlignment::Center, "center"),
    variant(ElemAlignment::Right, "right"),
    variant(ElemAlignment::Justified, "justified"),
    variant(ElemAlignment::CenterBlock, "center_block"))

// "ornamental" is read as solid.
enum class SubheadingRuleStyle : uint8_t { Solid, Dashed };
PARVEL_JSON_ENUM(SubheadingRuleStyle,
    variant(SubheadingRuleStyle::Solid, "solid", {"ornamental"}),
    variant(SubheadingRuleStyle::Dashed, "dashed"),
    listed_as({"ornamental", "solid", "dashed"}))

std::string default_font_family();  // "body"

// The box style of special blocks and of the texts and titles of special pages.
struct ElementStyle {
  std::string font_family = "body";
  float font_size_multiplier = 1;
  bool italic = false;
  bool bold = false;
  bool small_caps = false;
  float line_height = 0;
  ElemBackground background_style = ElemBackground::None;
  std::string background_color;
  ElemBorderStyle border_style = ElemBorderStyle::None;
  float border_width = 1;
  std::string border_color;
  float border_radius = 0;
  ElemAlignment alignment = ElemAlignment::Left;
  float margin_top = 1.2f;
  float margin_bottom = 1.2f;
  float padding_internal = 0.5f;
  float width_percent = 75;
  float margin_left_em = 0;
  float margin_right_em = 0;
  std::optional<CustomFontSpec> custom_font;
};
PARVEL_JSON_RECORD(ElementStyle, "ElementStyle",
    field("font_family", &ElementStyle::font_family, DefaultFn(default_font_family)),
    field("font_size_multiplier", &ElementStyle::font_size_multiplier, Default(1.0f)),
    field("italic", &ElementStyle::italic, Default(false)),
    field("bold", &ElementStyle::bold, Default(false)),
    field("small_caps", &ElementStyle::small_caps, Default(false)),
    field("line_height", &ElementStyle::line_height, Default(0.0f)),
    field("background_style", &ElementStyle::background_style, Default(ElemBackground::None)),
    field("background_color", &ElementStyle::background_color, Default()),
    field("border_style", &ElementStyle::border_style, Default(ElemBorderStyle::None)),
    field("border_width", &ElementStyle::border_width, Default(1.0f)),
    field("border_color", &ElementStyle::border_color, Default()),
    field("border_radius", &ElementStyle::border_radius, Default(0.0f)),
    field("alignment", &ElementStyle::alignment, Default(ElemAlignment::Left)),
    field("margin_top", &ElementStyle::margin_top, Default(1.2f)),
    field("margin_bottom", &ElementStyle::margin_bottom, Default(1.2f)),
    field("padding_internal", &ElementStyle::padding_internal, Default(0.5f)),
    field("width_percent", &ElementStyle::width_percent, Default(75.0f)),
    field("margin_left_em", &ElementStyle::margin_left_em, Default(0.0f)),
    field("margin_right_em", &ElementStyle::margin_right_em, Default(0.0f)),
    field("custom_font", &ElementStyle::custom_font, Default()))

struct SubheadingConfig {
  std::string font_family;
  float font_size_pt = 13;
  bool italic = false;
  bool bold = true;
  bool small_caps = false;
  std::string alignment = "left";
  float space_above_em = 1.4f;
  float space_below_em = 0.4f;
  bool rule_above = false;
  bool rule_below = false;
  SubheadingRuleStyle rule_style = SubheadingRuleStyle::Solid;
  std::optional<CustomFontSpec> custom_font;
};
PARVEL_JSON_RECORD(SubheadingConfig, "SubheadingConfig",
    field("font_family", &SubheadingConfig::font_family),
    field("font_size_pt", &SubheadingConfig::font_size_pt),
    field("italic", &SubheadingConfig::italic),
    field("bold", &SubheadingConfig::bold),
    field("small_caps", &SubheadingConfig::small_caps),
    field("alignment", &SubheadingConfig::alignment),
    field("space_above_em", &SubheadingConfig::space_above_em),
    field("space_below_em", &SubheadingConfig::space_below_em),
    field("rule_above", &SubheadingConfig::rule_above),
    field("rule_below", &SubheadingConfig::rule_below),
    field("rule_style", &SubheadingConfig::rule_style),
    field("custom_font", &SubheadingConfig::custom_font, Default()))

ElementStyle default_element_style();
ElementStyle default_italic_element_style();
ElementStyle default_bold_title_style();
ElementStyle default_centered_element_style();
ElementStyle default_dedication_body_style();
ElementStyle default_blockquote_style();
ElementStyle default_attribution_style();
ElementStyle default_verse_element_style();
ElementStyle default_written_note_style();
ElementStyle default_conversation_element_style();
ElementStyle default_inset_block_style();
SubheadingConfig default_subheading_style();
SubheadingConfig default_heading3_style();

struct AdvancedElementStyles {
  SubheadingConfig subheading;
  SubheadingConfig heading3;
  ElementStyle blockquote;
  ElementStyle attribution;
  ElementStyle verse;
  ElementStyle written_note;
  ElementStyle conversation;
  ElementStyle inset_block;
};
PARVEL_JSON_RECORD(AdvancedElementStyles, "AdvancedElementStyles",
    field("subheading", &AdvancedElementStyles::subheading),
    field("heading3", &AdvancedElementStyles::heading3, DefaultFn(default_heading3_style)),
    field("blockquote", &AdvancedElementStyles::blockquote, DefaultFn(default_blockquote_style)),
    field("attribution", &AdvancedElementStyles::attribution, DefaultFn(default_attribution_style)),
    field("verse", &AdvancedElementStyles::verse, DefaultFn(default_verse_element_style)),
    field("written_note", &AdvancedElementStyles::written_note, DefaultFn(default_written_note_style)),
    field("conversation", &AdvancedElementStyles::conversation, DefaultFn(default_conversation_element_style)),
    field("inset_block", &AdvancedElementStyles::inset_block, DefaultFn(default_inset_block_style)))

AdvancedElementStyles default_advanced_elements();

// ---------------------------------------------------------------------------
// Special pages
// ---------------------------------------------------------------------------

enum class CopyrightPosition : uint8_t { Top, Center, Bottom };
PARVEL_JSON_ENUM(CopyrightPosition,
    variant(CopyrightPosition::Top, "top"),
    variant(CopyrightPosition::Center, "center"),
    variant(CopyrightPosition::Bottom, "bottom"))

enum class CopyrightPreset : uint8_t { Simple, FullLegal, CreativeCommons, None };
PARVEL_JSON_ENUM(CopyrightPreset,
    variant(CopyrightPreset::Simple, "simple"),
    variant(CopyrightPreset::FullLegal, "full_legal"),
    variant(CopyrightPreset::CreativeCommons, "creative_commons"),
    variant(CopyrightPreset::None, "none"))

enum class VerticalPosition : uint8_t { Center, UpperThird, LowerThird };
PARVEL_JSON_ENUM(VerticalPosition,
    variant(VerticalPosition::Center, "center"),
    variant(VerticalPosition::UpperThird, "upper_third"),
    variant(VerticalPosition::LowerThird, "lower_third"))

enum class TocStyle : uint8_t { Plain, WithDots, Minimal };
PARVEL_JSON_ENUM(TocStyle,
    variant(TocStyle::Plain, "plain"),
    variant(TocStyle::WithDots, "with_dots"),
    variant(TocStyle::Minimal, "minimal"))

enum class TocHeadingDepth : uint8_t { None, Level2, Level3 };
PARVEL_JSON_ENUM(TocHeadingDepth,
    variant(TocHeadingDepth::None, "none"),
    variant(TocHeadingDepth::Level2, "level2"),
    variant(TocHeadingDepth::Level3, "level3"))

enum class AboutAuthorLayout : uint8_t { Prose, WithPhoto };
PARVEL_JSON_ENUM(AboutAuthorLayout,
    variant(AboutAuthorLayout::Prose, "prose"),
    variant(AboutAuthorLayout::WithPhoto, "with_photo"))

enum class PhotoPosition : uint8_t { Left, Right, Above };
PARVEL_JSON_ENUM(PhotoPosition,
    variant(PhotoPosition::Left, "left"),
    variant(PhotoPosition::Right, "right"),
    variant(PhotoPosition::Above, "above"))

enum class AlsoByLayout : uint8_t { Prose, List };
PARVEL_JSON_ENUM(AlsoByLayout, variant(AlsoByLayout::Prose, "prose"), variant(AlsoByLayout::List, "list"))

enum class PartTitlePosition : uint8_t { Top, Center, Bottom };
PARVEL_JSON_ENUM(PartTitlePosition,
    variant(PartTitlePosition::Top, "top"),
    variant(PartTitlePosition::Center, "center"),
    variant(PartTitlePosition::Bottom, "bottom"))

struct TitlePageConfig {
  ElementStyle body_style;
  ElementStyle title_style;
  std::string image_fit;
};
PARVEL_JSON_RECORD(TitlePageConfig, "TitlePageConfig",
    field("body_style", &TitlePageConfig::body_style, DefaultFn(default_element_style)),
    field("title_style", &TitlePageConfig::title_style, DefaultFn(default_element_style)),
    field("image_fit", &TitlePageConfig::image_fit, Default()))

struct CopyrightConfig {
  CopyrightPosition position = CopyrightPosition::Bottom;
  float font_size_pt = 8.5f;
  bool include_year = true;
  CopyrightPreset preset = CopyrightPreset::Simple;
  ElementStyle body_style;
  ElementStyle title_style;
};
PARVEL_JSON_RECORD(CopyrightConfig, "CopyrightConfig",
    field("position", &CopyrightConfig::position),
    field("font_size_pt", &CopyrightConfig::font_size_pt),
    field("include_year", &CopyrightConfig::include_year),
    field("preset", &CopyrightConfig::preset),
    field("body_style", &CopyrightConfig::body_style, DefaultFn(default_centered_element_style)),
    field("title_style", &CopyrightConfig::title_style, DefaultFn(default_element_style)))

struct DedicationConfig {
  VerticalPosition vertical_position = VerticalPosition::UpperThird;
  ElementStyle body_style;
  ElementStyle title_style;
};
PARVEL_JSON_RECORD(DedicationConfig, "DedicationConfig",
    field("vertical_position", &DedicationConfig::vertical_position),
    field("body_style", &DedicationConfig::body_style, DefaultFn(default_dedication_body_style)),
    field("title_style", &DedicationConfig::title_style, DefaultFn(default_element_style)))

struct EpigraphConfig {
  uint8_t quote_width_pct = 65;
  bool show_rule_above_attribution = false;
  ElementStyle body_style;
  ElementStyle title_style;
};
PARVEL_JSON_RECORD(EpigraphConfig, "EpigraphConfig",
    field("quote_width_pct", &EpigraphConfig::quote_width_pct),
    field("show_rule_above_attribution", &EpigraphConfig::show_rule_above_attribution),
    field("body_style", &EpigraphConfig::body_style, DefaultFn(default_italic_element_style)),
    field("title_style", &EpigraphConfig::title_style, DefaultFn(default_element_style)))

struct TocConfig {
  std::string title_text = "Contents";
  TocStyle style = TocStyle::WithDots;
  bool show_page_numbers = true;
  bool show_chapter_numbers = true;
  ElementStyle body_style;
  ElementStyle title_style;
  TocHeadingDepth heading_depth = TocHeadingDepth::None;
};
PARVEL_JSON_RECORD(TocConfig, "TocConfig",
    field("title_text", &TocConfig::title_text),
    field("style", &TocConfig::style),
    field("show_page_numbers", &TocConfig::show_page_numbers),
    field("show_chapter_numbers", &TocConfig::show_chapter_numbers),
    field("body_style", &TocConfig::body_style, DefaultFn(default_element_style)),
    field("title_style", &TocConfig::title_style, DefaultFn(default_element_style)),
    field("heading_depth", &TocConfig::heading_depth, Default(TocHeadingDepth::None)))

struct ForewordConfig {
  bool show_author_line = false;
  std::string byline_name;
  bool include_in_toc = false;
  ElementStyle body_style;
  ElementStyle title_style;
};
PARVEL_JSON_RECORD(ForewordConfig, "ForewordConfig",
    field("show_author_line", &ForewordConfig::show_author_line),
    field("byline_name", &ForewordConfig::byline_name, Default()),
    field("include_in_toc", &ForewordConfig::include_in_toc),
    field("body_style", &ForewordConfig::body_style, DefaultFn(default_element_style)),
    field("title_style", &ForewordConfig::title_style, DefaultFn(default_bold_title_style)))

struct AboutAuthorConfig {
  AboutAuthorLayout layout = AboutAuthorLayout::Prose;
  PhotoPosition photo_position = PhotoPosition::Left;
  uint8_t photo_size_pct = 32;
  ElementStyle body_style;
  ElementStyle title_style;
};
PARVEL_JSON_RECORD(AboutAuthorConfig, "AboutAuthorConfig",
    field("layout", &AboutAuthorConfig::layout),
    field("photo_position", &AboutAuthorConfig::photo_position, Default(PhotoPosition::Left)),
    field("photo_size_pct", &AboutAuthorConfig::photo_size_pct, Default(32)),
    field("body_style", &AboutAuthorConfig::body_style, DefaultFn(default_element_style)),
    field("title_style", &AboutAuthorConfig::title_style, DefaultFn(default_bold_title_style)))

struct AlsoByConfig {
  AlsoByLayout layout = AlsoByLayout::List;
  ElementStyle body_style;
  ElementStyle title_style;
};
PARVEL_JSON_RECORD(AlsoByConfig, "AlsoByConfig",
    field("layout", &AlsoByConfig::layout),
    field("body_style", &AlsoByConfig::body_style, DefaultFn(default_element_style)),
    field("title_style", &AlsoByConfig::title_style, DefaultFn(default_bold_title_style)))

struct GlossaryConfig {
  bool term_bold = true;
  bool alphabetical_headers = true;
  ElementStyle body_style;
  ElementStyle title_style;
};
PARVEL_JSON_RECORD(GlossaryConfig, "GlossaryConfig",
    field("term_bold", &GlossaryConfig::term_bold),
    field("alphabetical_headers", &GlossaryConfig::alphabetical_headers),
    field("body_style", &GlossaryConfig::body_style, DefaultFn(default_element_style)),
    field("title_style", &GlossaryConfig::title_style, DefaultFn(default_bold_title_style)))

struct PartPageConfig {
  bool title_over_image = true;
  std::string text_color = "#FFFFFF";
  uint8_t image_opacity = 100;
  float title_scale = 1.0f;
  PartTitlePosition title_position = PartTitlePosition::Top;
};
PARVEL_JSON_RECORD(PartPageConfig, "PartPageConfig",
    field("title_over_image", &PartPageConfig::title_over_image, Default(true)),
    field("text_color", &PartPageConfig::text_color, DefaultFn(default_white_text_color)),
    field("image_opacity", &PartPageConfig::image_opacity, Default(100)),
    field("title_scale", &PartPageConfig::title_scale, Default(1.0f)),
    field("title_position", &PartPageConfig::title_position, Default(PartTitlePosition::Top)))

struct SpecialPagesConfig {
  TitlePageConfig title_page;
  CopyrightConfig copyright;
  DedicationConfig dedication;
  EpigraphConfig epigraph;
  TocConfig toc;
  ForewordConfig foreword;
  AboutAuthorConfig about_author;
  AlsoByConfig also_by;
  GlossaryConfig glossary;
  PartPageConfig part;
};
PARVEL_JSON_RECORD(SpecialPagesConfig, "SpecialPagesConfig",
    field("title_page", &SpecialPagesConfig::title_page),
    field("copyright", &SpecialPagesConfig::copyright),
    field("dedication", &SpecialPagesConfig::dedication),
    field("epigraph", &SpecialPagesConfig::epigraph),
    field("toc", &SpecialPagesConfig::toc),
    field("foreword", &SpecialPagesConfig::foreword),
    field("about_author", &SpecialPagesConfig::about_author),
    field("also_by", &SpecialPagesConfig::also_by),
    field("glossary", &SpecialPagesConfig::glossary),
    field("part", &SpecialPagesConfig::part, Default()))

CopyrightConfig default_copyright_page();
DedicationConfig default_dedication_page();
EpigraphConfig default_epigraph_page();
TocConfig default_toc_page();
ForewordConfig default_foreword_page();
AboutAuthorConfig default_about_author_page();
AlsoByConfig default_also_by_page();
GlossaryConfig default_glossary_page();
SpecialPagesConfig default_special_pages();

// ---------------------------------------------------------------------------
// Blocks, images, conversations and colours
// ---------------------------------------------------------------------------

struct SpecializedBlocksConfig {
  float blockquote_margin_left_em = 2;
  float blockquote_margin_right_em = 2;
  float blockquote_font_size_scale = 0.95f;
  bool verse_centered = true;
  bool verse_preserve_breaks = true;
  bool epigraph_italic = true;
  std::string epigraph_align = "center";
};
PARVEL_JSON_RECORD(SpecializedBlocksConfig, "SpecializedBlocksConfig",
    field("blockquote_margin_left_em", &SpecializedBlocksConfig::blockquote_margin_left_em),
    field("blockquote_margin_right_em", &SpecializedBlocksConfig::blockquote_margin_right_em),
    field("blockquote_font_size_scale", &SpecializedBlocksConfig::blockquote_font_size_scale),
    field("verse_centered", &SpecializedBlocksConfig::verse_centered),
    field("verse_preserve_breaks", &SpecializedBlocksConfig::verse_preserve_breaks),
    field("epigraph_italic", &SpecializedBlocksConfig::epigraph_italic),
    field("epigraph_align", &SpecializedBlocksConfig::epigraph_align))

struct VerseStyle {
  float indent_em = 2;
  float line_height = 1.5f;
  bool centered = true;
  float block_spacing_em = 1.0f;
};
PARVEL_JSON_RECORD(VerseStyle, "VerseStyle",
    field("indent_em", &VerseStyle::indent_em),
    field("line_height", &VerseStyle::line_height),
    field("centered", &VerseStyle::centered),
    field("block_spacing_em", &VerseStyle::block_spacing_em, Default(1.0f)))

struct AttributionStyle {
  float font_size_scale = 0.9f;
  std::string align = "right";
  bool italic = false;
};
PARVEL_JSON_RECORD(AttributionStyle, "AttributionStyle",
    field("font_size_scale", &AttributionStyle::font_size_scale),
    field("align", &AttributionStyle::align),
    field("italic", &AttributionStyle::italic))

struct ImageConfig {
  float figcaption_size_em = 0.85f;
  float max_height_vh = 92;
  float body_image_margin_em = 1;
  uint8_t chapter_sink_min_em = 2;
};
PARVEL_JSON_RECORD(ImageConfig, "ImageConfig",
    field("figcaption_size_em", &ImageConfig::figcaption_size_em, Default(0.85f)),
    field("max_height_vh", &ImageConfig::max_height_vh, Default(92.0f)),
    field("body_image_margin_em", &ImageConfig::body_image_margin_em, Default(1.0f)),
    field("chapter_sink_min_em", &ImageConfig::chapter_sink_min_em, Default(2)))

std::string default_received_bubble_color();  // "#ebebeb"
std::string default_sent_bubble_color();      // "#d7d7d7"

struct ConversationStyleConfig {
  std::string received_bg = "#ebebeb";
  std::string sent_bg = "#d7d7d7";
  float bubble_padding_x_em = 1.1f;
  float bubble_padding_y_em = 0.45f;
  float bubble_radius_pt = 9;
  float width_pct = 80;
  float name_font_size_em = 0.8f;
};
PARVEL_JSON_RECORD(ConversationStyleConfig, "ConversationStyleConfig",
    field("received_bg", &ConversationStyleConfig::received_bg, DefaultFn(default_received_bubble_color)),
    field("sent_bg", &ConversationStyleConfig::sent_bg, DefaultFn(default_sent_bubble_color)),
    field("bubble_padding_x_em", &ConversationStyleConfig::bubble_padding_x_em, Default(1.1f)),
    field("bubble_padding_y_em", &ConversationStyleConfig::bubble_padding_y_em, Default(0.45f)),
    field("bubble_radius_pt", &ConversationStyleConfig::bubble_radius_pt, Default(9.0f)),
    field("width_pct", &ConversationStyleConfig::width_pct, Default(80.0f)),
    field("name_font_size_em", &ConversationStyleConfig::name_font_size_em, Default(0.8f)))

struct ColorConfig {
  std::string text = "#1c1007";
  std::string bg = "#fdf9f2";
  std::string heading = "#2b1800";
  std::string accent = "#7a3d00";
};
PARVEL_JSON_RECORD(ColorConfig, "ColorConfig",
    field("text", &ColorConfig::text),
    field("bg", &ColorConfig::bg),
    field("heading", &ColorConfig::heading),
    field("accent", &ColorConfig::accent))

// ---------------------------------------------------------------------------
// Metadata, digits, notes, citations
// ---------------------------------------------------------------------------

std::string default_book_language();  // "en"

struct BookMetadata {
  std::string title;
  std::string subtitle;
  std::string author;
  std::string publisher;
  std::string language;
  std::string year;
  bool is_fiction = false;
  std::string author_photo_path;
  std::string cover_image_path;
  std::string contact_info;
  std::string isbn;
};
PARVEL_JSON_RECORD(BookMetadata, "BookMetadata",
    field("title", &BookMetadata::title, Default()),
    field("subtitle", &BookMetadata::subtitle, Default()),
    field("author", &BookMetadata::author, Default()),
    field("publisher", &BookMetadata::publisher, Default()),
    field("language", &BookMetadata::language, DefaultFn(default_book_language)),
    field("year", &BookMetadata::year, Default()),
    field("is_fiction", &BookMetadata::is_fiction, Default(true)),
    field("author_photo_path", &BookMetadata::author_photo_path, Default()),
    field("cover_image_path", &BookMetadata::cover_image_path, Default()),
    field("contact_info", &BookMetadata::contact_info, Default()),
    field("isbn", &BookMetadata::isbn, Default()))

enum class NumberDigits : uint8_t { Auto, Western, Arabic, Persian };
PARVEL_JSON_ENUM(NumberDigits,
    variant(NumberDigits::Auto, "auto"),
    variant(NumberDigits::Western, "western"),
    variant(NumberDigits::Arabic, "arabic"),
    variant(NumberDigits::Persian, "persian"))

enum class NoteStyle : uint8_t { Footnote, Endnote };
PARVEL_JSON_ENUM(NoteStyle, variant(NoteStyle::Footnote, "footnote"), variant(NoteStyle::Endnote, "endnote"))

struct NotesConfig {
  NoteStyle style = NoteStyle::Footnote;
};
PARVEL_JSON_RECORD(NotesConfig, "NotesConfig", field("style", &NotesConfig::style, Default(NoteStyle::Footnote)))

enum class CitationStyleId : uint8_t {
  Apa, Mla, ChicagoNotes, ChicagoAuthorDate, Harvard, Ieee, Vancouver, Ama, Custom,
};
PARVEL_JSON_ENUM(CitationStyleId,
    variant(CitationStyleId::Apa, "apa"),
    variant(CitationStyleId::Mla, "mla"),
    variant(CitationStyleId::ChicagoNotes, "chicago_notes"),
    variant(CitationStyleId::ChicagoAuthorDate, "chicago_author_date"),
    variant(CitationStyleId::Harvard, "harvard"),
    variant(CitationStyleId::Ieee, "ieee"),
    variant(CitationStyleId::Vancouver, "vancouver"),
    variant(CitationStyleId::Ama, "ama"),
    variant(CitationStyleId::Custom, "custom"))

struct CitationsConfig {
  bool enabled = false;
  CitationStyleId style = CitationStyleId::Apa;
  std::string custom_csl_path;
  std::string bibliography_title;
};
PARVEL_JSON_RECORD(CitationsConfig, "CitationsConfig",
    field("enabled", &CitationsConfig::enabled, Default(false)),
    field("style", &CitationsConfig::style, Default(CitationStyleId::Apa)),
    field("custom_csl_path", &CitationsConfig::custom_csl_path, Default()),
    field("bibliography_title", &CitationsConfig::bibliography_title, Default()))

// ---------------------------------------------------------------------------
// The book style
// ---------------------------------------------------------------------------

// What a book style without a `book_metadata` key holds: every text empty,
// `language` too, and `is_fiction` false (unlike an empty object).
BookMetadata plain_book_metadata();

struct ProjectStyleConfig {
  BodyFont body_font = BodyFont::EbGaramond;
  float body_size_pt = 11;
  HeaderFont header_font = HeaderFont::None;
  float header_font_size = 20;
  std::optional<CustomFontSpec> custom_body_font;
  std::optional<CustomFontSpec> custom_header_font;
  ChapterHeaderConfig chapter_header;
  FirstPara first_para = FirstPara::DropCap;
  DropCapConfig drop_cap;
  SmallCapsConfig small_caps;
  BodyTextConfig body_text;
  SceneBreakConfig scene_break;
  SpecializedBlocksConfig special_blocks;
  PrintSpecsConfig print_specs;
  ColorConfig colors;
  VerseStyle verse_style;
  AttributionStyle attribution_style;
  uint8_t doc_image_size = 100;
  bool show_captions = true;
  SpecialPagesConfig special_pages;
  AdvancedElementStyles advanced_elements;
  HeadingScaleConfig heading_scale;
  ImageConfig image;
  ConversationStyleConfig conversation;
  BookMetadata book_metadata;
  NumberDigits number_digits = NumberDigits::Auto;
  NotesConfig notes;
  CitationsConfig citations;
  PageBackgroundConfig page_background;
  ForcedEdgeConfig forced_edge;
};
PARVEL_JSON_RECORD(ProjectStyleConfig, "ProjectStyleConfig",
    field("body_font", &ProjectStyleConfig::body_font),
    field("body_size_pt", &ProjectStyleConfig::body_size_pt),
    field("header_font", &ProjectStyleConfig::header_font, Default(HeaderFont::None)),
    field("header_font_size", &ProjectStyleConfig::header_font_size, Default(20.0f)),
    field("custom_body_font", &ProjectStyleConfig::custom_body_font, Default()),
    field("custom_header_font", &ProjectStyleConfig::custom_header_font, Default()),
    field("chapter_header", &ProjectStyleConfig::chapter_header),
    field("first_para", &ProjectStyleConfig::first_para),
    field("drop_cap", &ProjectStyleConfig::drop_cap),
    field("small_caps", &ProjectStyleConfig::small_caps),
    field("body_text", &ProjectStyleConfig::body_text),
    field("scene_break", &ProjectStyleConfig::scene_break),
    field("special_blocks", &ProjectStyleConfig::special_blocks),
    field("print_specs", &ProjectStyleConfig::print_specs),
    field("colors", &ProjectStyleConfig::colors),
    field("verse_style", &ProjectStyleConfig::verse_style),
    field("attribution_style", &ProjectStyleConfig::attribution_style),
    field("doc_image_size", &ProjectStyleConfig::doc_image_size, Default(100)),
    field("show_captions", &ProjectStyleConfig::show_captions, Default(true)),
    field("special_pages", &ProjectStyleConfig::special_pages, DefaultFn(default_special_pages)),
    field("advanced_elements", &ProjectStyleConfig::advanced_elements, DefaultFn(default_advanced_elements)),
    field("heading_scale", &ProjectStyleConfig::heading_scale, Default()),
    field("image", &ProjectStyleConfig::image, Default()),
    field("conversation", &ProjectStyleConfig::conversation, Default()),
    field("book_metadata", &ProjectStyleConfig::book_metadata, DefaultFn(plain_book_metadata)),
    field("number_digits", &ProjectStyleConfig::number_digits, Default(NumberDigits::Auto)),
    field("notes", &ProjectStyleConfig::notes, Default()),
    field("citations", &ProjectStyleConfig::citations, Default()),
    field("page_background", &ProjectStyleConfig::page_background, Default()),
    field("forced_edge", &ProjectStyleConfig::forced_edge, Default()))

// Nested default builders of the default book style.
ChapterHeaderConfig default_chapter_header();
DropCapConfig default_drop_cap();
SmallCapsConfig default_small_caps();
BodyTextConfig default_body_text();
SceneBreakConfig default_scene_break();
SpecializedBlocksConfig default_special_blocks();
PrintSpecsConfig default_print_specs();
ColorConfig default_colors();
VerseStyle default_verse_style();
AttributionStyle default_attribution_line_style();

// A fresh default book style.
ProjectStyleConfig default_project_style();

// The three writer forms of a book style.
json::Value style_to_value(const ProjectStyleConfig& s);
std::string style_to_compact(const ProjectStyleConfig& s);
std::string style_to_pretty(const ProjectStyleConfig& s);
// Writes `key: style` as a member of an open object (preset files).
void write_style_field(json::TextWriter& w, std::string_view key, const ProjectStyleConfig& s);

// The three readers of a whole style.
Result<ProjectStyleConfig> style_from_text_a(std::string_view text);
Result<ProjectStyleConfig> style_from_text_b(std::string_view bytes);
Result<ProjectStyleConfig> style_from_value(const json::Value& v);

}  // namespace parvel::theme_config
