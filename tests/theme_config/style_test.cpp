/*
 * Checks how a project style is written to JSON and read back, using the default style as the
 * starting point. Most tests change that style as a JSON tree, print it, and hand the same text to
 * `read_all`, which feeds the value reader and two text readers, so a rule is checked on more than
 * one route. Styles are compared by their compact text, which makes member order and number
 * spelling part of each check. Failing reads are compared by message; only the text readers add a
 * position, which `without_position` removes before the routes are compared. The later tests read
 * single nested records through `read_compact`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"
#include "theme_config/style.hpp"

namespace parvel::theme_config {
namespace {

// Keeps the object's own member order instead of sorting, so comparing the result with a list also
// checks the order in which members were written.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.as_object()) keys.push_back(m.first);
  return keys;
}

// The default style written compact, with one member replaced or removed.
json::Value default_value() { return style_to_value(default_project_style()); }

// Reads through the value reader and both text readers; all three must agree.
struct ReadAll {
  // `value` comes from the parsed tree, `a` and `b` straight from the text.
  Result<ProjectStyleConfig> value, a, b;
};
// The tree for the value reader is parsed from the very text the text readers get, so a difference
// between results comes from the readers and not from their input.
ReadAll read_all(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return {style_from_value(*parsed), style_from_text_a(text), style_from_text_b(text)};
}

std::string without_position(const std::string& e) {
  auto at = e.find(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

TEST(StyleDefault, CompactTextOfTheDefaultStyle) {
  std::string text = style_to_compact(default_project_style());
  // The order matters beyond looks: the array form of a style is read by position, so moving a key
  // here changes which element feeds which member. `ArrayFormOfTheWholeStyle` relies on the same
  // thirty places.
  const std::vector<std::string> expected_keys = {
      "body_font", "body_size_pt", "header_font", "header_font_size", "custom_body_font",
      "custom_header_font", "chapter_header", "first_para", "drop_cap", "small_caps", "body_text",
      "scene_break", "special_blocks", "print_specs", "colors", "verse_style", "attribution_style",
      "doc_image_size", "show_captions", "special_pages", "advanced_elements", "heading_scale", "image",
      "conversation", "book_metadata", "number_digits", "notes", "citations", "page_background",
      "forced_edge"};
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(keys_of(*parsed), expected_keys);
  // The comma after 1.72 is part of the check: it proves the number ends there and is not the
  // longer widened spelling. The null pieces show that unset optional members are written out, not
  // dropped.
  for (const char* piece : {"\"doc_image_size\":20", "\"print_in_colour\":false", "\"ornament\":\"\xE2\x9D\xA7\"",
                            "\"ornament_source\":null", "\"custom_body_font\":null", "\"line_height\":1.72,",
                            "\"chapter_label\":\"\"", "\"notes\":{\"style\":\"footnote\"}",
                            "\"citations\":{\"enabled\":false,\"style\":\"apa\",\"custom_csl_path\":\"\",\"bibliography_title\":\"\"}"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  EXPECT_EQ(text.find('\n'), std::string::npos);

  // The value form widens floats; printed, it shows the widened digits.
  json::Value v = default_value();
  // Exact equality is right here, because widening a float to a double loses nothing. The double
  // nearest to 1.72 is a different number and would not match.
  EXPECT_EQ(v.find("body_text")->find("line_height")->as_f64(), static_cast<double>(1.72f));
  EXPECT_NE(json::to_string(v).find("\"line_height\":1.7200000286102295"), std::string::npos);
  EXPECT_EQ(keys_of(v), expected_keys);
}

TEST(StyleDefault, EveryFormReadsBackToTheSameStyle) {
  ProjectStyleConfig d = default_project_style();
  const std::string compact = style_to_compact(d);
  // The third text carries widened digits such as 1.7200000286102295. It still has to end as 1.72
  // in compact form, so the readers must narrow back to the same float.
  for (const std::string& text : {compact, style_to_pretty(d), json::to_string(default_value())}) {
    auto r = read_all(text);
    ASSERT_TRUE(r.value.ok()) << r.value.error();
    ASSERT_TRUE(r.a.ok()) << r.a.error();
    ASSERT_TRUE(r.b.ok()) << r.b.error();
    EXPECT_EQ(style_to_compact(*r.value), compact);
    EXPECT_EQ(style_to_compact(*r.a), compact);
    EXPECT_EQ(style_to_compact(*r.b), compact);
  }
}

// Writes the style as one member of a larger object, to check that its indentation follows the
// nesting it is written into.
TEST(StyleDefault, PrettyStyleInsideAPreset) {
  std::string out;
  json::TextWriter w(out, true);
  w.begin_object();
  w.key("id");
  w.string("p1");
  // This call writes the key as well as the value, so no `w.key` goes before it, unlike the "id"
  // member above.
  write_style_field(w, "config", default_project_style());
  w.end_object();
  EXPECT_EQ(out.substr(0, 40), "{\n  \"id\": \"p1\",\n  \"config\": {\n    \"body_");
  // Each piece starts with a line break, so the number of spaces is checked exactly: four for a
  // member of "config", six one level further in.
  EXPECT_NE(out.find("\n    \"chapter_header\": {\n      \"number_format\": \"arabic\",\n"), std::string::npos);
  EXPECT_NE(out.find("\n      \"typography\": {\n        \"label_size_pt\": 7.0,"), std::string::npos);
  // The seven characters are the end of the style's last member, the closing brace of "config" at
  // two spaces, and the outer brace.
  EXPECT_EQ(out.substr(out.size() - 7), "}\n  }\n}");
  EXPECT_NE(out.back(), '\n');
}

TEST(StyleRead, MissingKeysTakeTheirOwnDefaults) {
  // Only the thirteen required keys.
  json::Value v = default_value();
  // Built up from nothing rather than by erasing from the default, so an optional key added to the
  // style later is missing here too.
  json::Object only;
  for (const char* k : {"body_font", "body_size_pt", "chapter_header", "first_para", "drop_cap", "small_caps",
                        "body_text", "scene_break", "special_blocks", "print_specs", "colors", "verse_style",
                        "attribution_style"})
    only.set(k, *v.find(k));
  // Removes a key inside a required object, so a nested record's default is tried along with those
  // of the top level.
  only["print_specs"].as_object().erase("print_in_colour");
  auto r = read_all(json::to_string(json::Value(only)));
  ASSERT_TRUE(r.value.ok()) << r.value.error();
  ASSERT_TRUE(r.a.ok()) << r.a.error();
  const ProjectStyleConfig& s = *r.value;
  // A missing key does not always give the default style's value: that style writes 20 here and
  // false for `print_in_colour`, while a missing key reads as 100 and true.
  EXPECT_EQ(s.doc_image_size, 100);
  EXPECT_TRUE(s.print_specs.print_in_colour);
  EXPECT_EQ(s.header_font, HeaderFont::None);
  EXPECT_EQ(s.header_font_size, 20.0f);
  EXPECT_FALSE(s.custom_body_font.has_value());
  EXPECT_EQ(s.book_metadata.language, "");
  EXPECT_FALSE(s.book_metadata.is_fiction);
  EXPECT_EQ(style_to_compact(*r.a), style_to_compact(s));
  // Apart from those three, the missing keys give the default style's values.
  ProjectStyleConfig d = default_project_style();
  // Starting from the default style and changing just these members states the whole difference,
  // and any other default that drifts apart makes the texts differ.
  d.doc_image_size = 100;
  d.print_specs.print_in_colour = true;
  EXPECT_EQ(style_to_compact(s), style_to_compact(d));

  // An empty book_metadata object takes the per-key defaults instead.
  only.set("book_metadata", json::Value::object());
  auto m = style_from_value(json::Value(only));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->book_metadata.language, "en");
  EXPECT_TRUE(m->book_metadata.is_fiction);
}

// One change to the default style and the outcome expected from it.
struct FailCase {
  std::string path;   // dotted path of the member to change ("" for the top)
  // "-" alone is not valid JSON, so the mark for removal cannot be confused with a real value.
  std::string json;   // new value ("-" removes the member)
  // An empty error means the changed style must be read successfully.
  std::string error;  // without position
  // Needed where the text readers stop at the token itself: for `header_font` set to 5 the value
  // reader names the wrong type, while the text readers report "expected value".
  std::string text_error = "";  // when the text readers say otherwise
};

// Each case starts from a fresh default style, so changes do not add up. The ASSERT checks return
// from this function, so a failed one also ends the cases after it.
void run_fail_cases(const std::vector<FailCase>& cases) {
  for (const auto& c : cases) {
    json::Value v = default_value();
    json::Value* target = &v;
    std::string last = c.path;
    // Walks down one object for each dot and leaves the final name in `last`. For
    // "chapter_header.chapter_label" the dot is at 14, so `target` moves to chapter_header and
    // `last` becomes "chapter_label". A path without a dot stays at the top.
    for (size_t dot; (dot = last.find('.')) != std::string::npos;) {
      target = target->find(last.substr(0, dot));
      ASSERT_NE(target, nullptr) << c.path;
      last = last.substr(dot + 1);
    }
    if (c.json == "-")
      target->as_object().erase(last);
    else
      target->as_object().set(last, *json::parse(c.json));
    // Printing the changed tree gives the text readers the same change. Where the member ends up
    // in the text depends on the rest of the style, so the table leaves positions out.
    std::string text = json::to_string(v);
    auto r = read_all(text);
    SCOPED_TRACE(c.path + " = " + c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(r.value.ok()) << r.value.error();
      EXPECT_TRUE(r.a.ok()) << r.a.error();
      continue;
    }
    ASSERT_FALSE(r.value.ok());
    EXPECT_EQ(r.value.error(), c.error);
    ASSERT_FALSE(r.a.ok());
    EXPECT_EQ(without_position(r.a.error()), c.text_error.empty() ? c.error : c.text_error);
    ASSERT_FALSE(r.b.ok());
    // Compared with the position still in place: the two text readers must agree on line and
    // column as well as on the wording.
    EXPECT_EQ(r.b.error(), r.a.error());
  }
}

TEST(StyleRead, FailuresNameTheFirstProblem) {
  // For a short array the length reported is the index of the first element that has no default,
  // not the number given: three elements of `chapter_header` give "invalid length 5", as places 3
  // and 4 are filled in and place 5 cannot be. Names are case-sensitive, so "Lora" is refused.
  // "none" is a header font but not a body font. A u8 ends at 255, so 256 is out of range, and
  // 100.0 is refused for being written as a floating point number, although its value is whole.
  run_fail_cases({
      {"attribution_style", "-", "missing field `attribution_style`"},
      {"body_font", "\"none\"", "unknown variant `none`, expected one of `atkinsonhyperlegible`, `bebasneue`, "
                                "`biorhyme`, `bodonimoda`, `cardo`, `chivo`, `cinzel`, `cormorantgaramond`, "
                                "`crimsonpro`, `amiri`, `ebgaramond`, `gentiumbookplus`, `ibarrarealnova`, `inter`, "
                                "`jetbrainsmono`, `leaguespartan`, `librebaskerville`, `lora`, `marcellus`, "
                                "`montserrat`, `opendyslexic`, `oswald`, `playfairdisplay`, `sourceserif4`, "
                                "`spectral`, `tinos`, `unna`, `worksans`, `zillaslab`"},
      {"header_font", "\"none\"", ""},
      {"header_font", "\"amiri\"", ""},
      {"body_font", "\"Lora\"", "unknown variant `Lora`, expected one of `atkinsonhyperlegible`, `bebasneue`, "
                                "`biorhyme`, `bodonimoda`, `cardo`, `chivo`, `cinzel`, `cormorantgaramond`, "
                                "`crimsonpro`, `amiri`, `ebgaramond`, `gentiumbookplus`, `ibarrarealnova`, `inter`, "
                                "`jetbrainsmono`, `leaguespartan`, `librebaskerville`, `lora`, `marcellus`, "
                                "`montserrat`, `opendyslexic`, `oswald`, `playfairdisplay`, `sourceserif4`, "
                                "`spectral`, `tinos`, `unna`, `worksans`, `zillaslab`"},
      {"chapter_header.chapter_label", "null", "data did not match any variant of untagged enum LabelRepr"},
      {"chapter_header.chapter_label", "1", "data did not match any variant of untagged enum LabelRepr"},
      {"chapter_header.ornament", "-", "missing field `ornament`"},
      {"chapter_header.sink_pct", "256", "invalid value: integer `256`, expected u8"},
      {"chapter_header.above", "\"Nothing\"", "unknown variant `Nothing`, expected one of `nothing`, "
                                              "`chapter_label`, `ornamental_rule`, `decorative_numeral`"},
      {"chapter_header", "[\"arabic\",\"center\",true]", "invalid length 5, expected struct ChapterHeaderConfig with 17 elements"},
      {"chapter_header", "[\"arabic\",\"center\",true,\"\",false,\"x\",\"\",\"nothing\",25]", ""},
      {"first_para", "\"Drop_cap\"", "unknown variant `Drop_cap`, expected one of `plain`, `drop_cap`, `raised_cap`, `small_caps`"},
      {"first_para", "3", "invalid type: integer `3`, expected string or map", "expected value"},
      {"drop_cap", "[3,\"#000\",true,0.3,0.05]", "invalid length 5, expected struct DropCapConfig with 8 elements"},
      {"drop_cap", "[3,\"#000\",true,0.3,0.05,null]", ""},
      {"drop_cap.lines", "2.5", "invalid type: floating point `2.5`, expected u8"},
      {"small_caps", "{}", "missing field `word_count`"},
      {"small_caps.enabled", "null", "invalid type: null, expected a boolean"},
      {"body_text.indent_em", "-", "missing field `indent_em`"},
      {"scene_break.style", "\"em-dashes\"", "unknown variant `em-dashes`, expected one of `whitespace`, "
                                             "`asterisks`, `asterism`, `fleuron`, `em_dashes`, `custom`"},
      {"print_specs.page_number_position", "\"left\"", "unknown variant `left`, expected one of `bottom_outer`, "
                                                       "`outer`, `top_outer`, `bottom_center`, `center`, `inner`"},
      {"colors", "[\"#000\",\"#fff\",\"#000\"]", "invalid length 3, expected struct ColorConfig with 4 elements"},
      {"colors.heading", "-", "missing field `heading`"},
      {"advanced_elements.subheading.rule_style", "\"dotted\"", "unknown variant `dotted`, expected one of "
                                                                "`ornamental`, `solid`, `dashed`"},
      {"advanced_elements.subheading", "-", "missing field `subheading`"},
      {"special_pages.copyright.font_size_pt", "-", "missing field `font_size_pt`"},
      {"special_pages.toc.style", "\"dots\"", "unknown variant `dots`, expected one of `plain`, `with_dots`, `minimal`"},
      {"image.chapter_sink_min_em", "300", "invalid value: integer `300`, expected u8"},
      {"conversation.received_bg", "null", "invalid type: null, expected a string"},
      {"notes.style", "\"Endnote\"", "unknown variant `Endnote`, expected `footnote` or `endnote`"},
      {"book_metadata.year", "2024", "invalid type: integer `2024`, expected a string"},
      {"doc_image_size", "100.0", "invalid type: floating point `100.0`, expected u8"},
      {"doc_image_size", "256", "invalid value: integer `256`, expected u8"},
      {"header_font", "5", "invalid type: integer `5`, expected string or map", "expected value"},
  });
}

TEST(StyleRead, LenientAndAliasedNames) {
  json::Value v = default_value();
  // A boolean label is read as text: true gives "Chapter" and false gives "". Other types, such as
  // the 1 and null in the failure table, are refused.
  v["chapter_header"].as_object().set("chapter_label", true);
  // A second name for the outer position. Reading accepts both, writing gives "outer", so text
  // that is read and written again changes here.
  v["print_specs"].as_object().set("page_number_position", "top_outer");
  v["advanced_elements"]["heading3"].as_object().set("rule_style", "ornamental");
  std::string text = json::to_string(v);
  auto r = read_all(text);
  ASSERT_TRUE(r.a.ok()) << r.a.error();
  ASSERT_TRUE(r.value.ok()) << r.value.error();
  EXPECT_EQ(r.a->chapter_header.chapter_label, "Chapter");
  EXPECT_EQ(r.a->print_specs.page_number_position, PageNumberPosition::Outer);
  std::string back = style_to_compact(*r.a);
  EXPECT_NE(back.find("\"chapter_label\":\"Chapter\""), std::string::npos);
  EXPECT_NE(back.find("\"page_number_position\":\"outer\""), std::string::npos);
  // The closing quote in the search matters: it finds the value "ornamental" but not
  // "ornamental_rule", which is a separate, valid name.
  EXPECT_EQ(back.find("ornamental\""), std::string::npos);
  EXPECT_EQ(style_to_compact(*r.value), back);
  v["chapter_header"].as_object().set("chapter_label", false);
  EXPECT_EQ(style_from_value(v)->chapter_header.chapter_label, "");
}

// A style may also be an array with its members in written order; a short one takes defaults for
// the places left out, as long as those have any.
TEST(StyleRead, ArrayFormOfTheWholeStyle) {
  json::Value v = default_value();
  json::Array all;
  for (const auto& m : v.as_object()) all.push_back(m.second);
  // The first `n` members as an array. The cast gives the iterator a signed offset.
  auto first = [&](size_t n) { return json::Value(json::Array(all.begin(), all.begin() + static_cast<long>(n))); };
  // Places 3 to 5 (header font size and the two custom fonts) have defaults, so reading gets as
  // far as place 6, `chapter_header`, and reports 6 rather than 3.
  EXPECT_EQ(style_from_value(first(3)).error(), "invalid length 6, expected struct ProjectStyleConfig with 30 elements");
  // Place 13 is `print_specs`, which is required, so here the reported length equals the number
  // given.
  EXPECT_EQ(style_from_value(first(13)).error(), "invalid length 13, expected struct ProjectStyleConfig with 30 elements");
  // Seventeen elements end with `attribution_style`, the last required member. Everything after it
  // can be filled in, and `doc_image_size` becomes 100 as it does for a missing key.
  auto seventeen = style_from_value(first(17));
  ASSERT_TRUE(seventeen.ok()) << seventeen.error();
  EXPECT_EQ(seventeen->doc_image_size, 100);
  json::Array longer = all;
  longer.push_back(json::Value(1));
  // The value reader knows the array's full size and names it. The text reader stops after the
  // thirtieth element and finds more text where the array should close, so the message differs.
  EXPECT_EQ(style_from_value(json::Value(longer)).error(), "invalid length 31, expected fewer elements in array");
  EXPECT_EQ(without_position(style_from_text_a(json::to_string(json::Value(longer))).error()), "trailing characters");
  auto whole = style_from_text_b(json::to_string(json::Value(all)));
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(style_to_compact(*whole), style_to_compact(default_project_style()));
}

TEST(StyleRead, TextPositions) {
  // A missing field is only known at the closing brace, hence column 2.
  EXPECT_EQ(style_from_text_a("{}").error(), "missing field `body_font` at line 1 column 2");
  EXPECT_EQ(style_from_text_b("\"lora\"").error(),
            "invalid type: string \"lora\", expected struct ProjectStyleConfig at line 1 column 6");
  // Repeated members are an error, not a case of the last one winning. The second key ends at
  // column 31 and the error is placed at 32, on the colon, before its value is read.
  EXPECT_EQ(style_from_text_a(R"({"body_font":"lora","body_font":"unna"})").error(),
            "duplicate field `body_font` at line 1 column 32");
  EXPECT_EQ(style_from_text_a(R"({"header_font":5})").error(), "expected value at line 1 column 16");
  // Nothing was read, so the column is 0, while the other positions in this test count from 1.
  EXPECT_EQ(style_from_text_a("").error(), "EOF while parsing a value at line 1 column 0");
  // The label failure takes its place once the enclosing object's end was looked at.
  json::Value v = default_value();
  v["chapter_header"].as_object().set("chapter_label", 1);
  std::string text = json::to_string(v);
  auto e = style_from_text_a(text).error();
  // `at` is the zero-based offset just past the 1. The text is a single line, so as a one-based
  // column `at` is the 1 itself and `at + 1` the character after it.
  size_t at = text.find("\"chapter_label\":1") + std::string("\"chapter_label\":1").size();
  EXPECT_EQ(e, "data did not match any variant of untagged enum LabelRepr at line 1 column " + std::to_string(at + 1));
}

TEST(StyleFonts, TableOrder) {
  // Amiri comes after crimsonpro, out of alphabetical order, so sorting the table would change its
  // number. Header fonts are one higher because their list has the extra `None`, and a plain cast
  // between the two enums would give the neighbouring font.
  EXPECT_EQ(static_cast<int>(*json::enum_from_name<BodyFont>("amiri")), 9);
  EXPECT_EQ(static_cast<int>(*json::enum_from_name<HeaderFont>("amiri")), 10);
  EXPECT_EQ(header_font_body(HeaderFont::Amiri), BodyFont::Amiri);
  // `None` has no body font to stand for, so callers must handle the empty result.
  EXPECT_EQ(header_font_body(HeaderFont::None), std::nullopt);
  EXPECT_EQ(json::enum_name(BodyFont::ZillaSlab), "zillaslab");
  // The width is the A5 sheet's 148 mm in inches, rounded to four places. The comparison is exact,
  // so a more precise figure in the table would fail.
  EXPECT_EQ(trim_size(PageSize::A5).width_in, 5.8268);
}

}  // namespace
}  // namespace parvel::theme_config

namespace parvel::theme_config {
namespace {

// Reads one record from the tree and from text and returns a single string, either its compact
// form or "error: " and the message, so that a test can expect success or failure in the same way.
template <class T>
std::string read_compact(const std::string& text) {
  auto v = json::from_value<T>(*json::parse(text));
  auto t = json::from_text_a<T>(text);
  // A failure returns here with the value reader's message, which has no position. The text reader
  // is checked only when the value reader succeeds.
  if (!v.ok()) return "error: " + v.error();
  EXPECT_TRUE(t.ok()) << t.error();
  if (t.ok()) {
    EXPECT_EQ(json::to_compact(*t), json::to_compact(*v));
  }
  return json::to_compact(*v);
}

TEST(StyleNested, RecordDefaults) {
  // Spells out every member, so the test also fixes what the keys left out of the short text below
  // must become.
  AboutAuthorConfig about{AboutAuthorLayout::WithPhoto, PhotoPosition::Left, 32, default_element_style(),
                          default_bold_title_style()};
  EXPECT_EQ(read_compact<AboutAuthorConfig>(R"({"layout":"with_photo"})"), json::to_compact(about));
  EXPECT_EQ(read_compact<CopyrightConfig>(R"({"position":"top","include_year":true})"),
            "error: missing field `font_size_pt`");
  // An empty array is enough when every member has a default. The result must match the title page
  // of the default special pages, so the two sources of defaults cannot drift apart.
  EXPECT_EQ(read_compact<TitlePageConfig>("[]"), json::to_compact(default_special_pages().title_page));
  EXPECT_EQ(read_compact<PartPageConfig>("[]"), json::to_compact(PartPageConfig{}));
  EXPECT_EQ(read_compact<HeadingScaleConfig>("[]"), json::to_compact(HeadingScaleConfig{}));
  // One given key does not disturb the defaults of the others, and the output follows the record's
  // order: `received_bg` comes first though only `sent_bg` was given.
  EXPECT_EQ(read_compact<ConversationStyleConfig>(R"({"sent_bg":"#000"})"),
            R"({"received_bg":"#ebebeb","sent_bg":"#000","bubble_padding_x_em":1.1,"bubble_padding_y_em":0.45,"bubble_radius_pt":9.0,"width_pct":80.0,"name_font_size_em":0.8})");
  EXPECT_EQ(read_compact<ChapterHeaderTypography>(R"({"ornament_source":null})"),
            json::to_compact(ChapterHeaderTypography{}));
  EXPECT_EQ(read_compact<VerseStyle>("[2,1.5,true]"), json::to_compact(VerseStyle{}));
  // The members not given are filled in around the given ones: 0.3 and 0.05 before the padding,
  // 1.0 and true after it.
  EXPECT_EQ(read_compact<DropCapConfig>(R"({"lines":3,"color":"#7a3d00","use_heading_font":true,"drop_cap_padding_top_em":0.25})"),
            R"({"lines":3,"color":"#7a3d00","use_heading_font":true,"letter_spacing_multiplier":0.3,"right_margin_em":0.05,"drop_cap_padding_top_em":0.25,"cap_height_ratio":1.0,"bold":true})");
}

TEST(StyleNested, PrintSpecsArrayFormNeedsTheRunningHeaderFont) {
  json::Value v = json::to_value(default_print_specs());
  json::Array all;
  for (const auto& m : v.as_object()) all.push_back(m.second);
  // Returns text, as `read_compact` needs, by cutting the array of values after `n` elements.
  auto first = [&](size_t n) {
    return json::to_string(json::Value(json::Array(all.begin(), all.begin() + static_cast<long>(n))));
  };
  // Place 12 has no default, so twelve elements are too few.
  EXPECT_EQ(read_compact<PrintSpecsConfig>(first(12)),
            "error: invalid length 12, expected struct PrintSpecsConfig with 28 elements");
  // Place 23 is required as well. One element more is enough, as the read of 24 below shows, so
  // the last four of the 28 have defaults.
  EXPECT_EQ(read_compact<PrintSpecsConfig>(first(23)),
            "error: invalid length 23, expected struct PrintSpecsConfig with 28 elements");
  PrintSpecsConfig expected = default_print_specs();
  expected.print_in_colour = true;  // missing key
  EXPECT_EQ(read_compact<PrintSpecsConfig>(first(24)), json::to_compact(expected));
}

}  // namespace
}  // namespace parvel::theme_config
