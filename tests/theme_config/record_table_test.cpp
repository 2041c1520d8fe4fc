// One row per record of the book style: what an empty object and an empty
// array read as, and what a value of the wrong kind says, through all three
// readers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/record.hpp"
#include "theme_config/style.hpp"

namespace parvel::theme_config {
namespace {

struct Row {
  std::string name;
  std::function<std::string(const std::string&, int)> read;  // 0 value, 1 text A, 2 text B
  std::string empty_object;  // "" when it reads
  std::string empty_array;   // "" when it reads
};

template <class T>
Row row(std::string name, std::string empty_object, std::string empty_array) {
  auto read = [](const std::string& text, int path) -> std::string {
    Result<T> r = path == 0 ? json::from_value<T>(*json::parse(text))
                            : path == 1 ? json::from_text_a<T>(text) : json::from_text_b<T>(text);
    if (r.ok()) return "";
    std::string e = r.error();
    auto at = e.find(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
  };
  return {std::move(name), read, std::move(empty_object), std::move(empty_array)};
}

std::string len(int n, const std::string& name, int count) {
  return "invalid length " + std::to_string(n) + ", expected struct " + name + " with " + std::to_string(count) +
         " elements";
}

TEST(StyleRecordTable, EmptyFormsAndWrongKinds) {
  const Row rows[] = {
      row<ProjectStyleConfig>("ProjectStyleConfig", "missing field `body_font`", len(0, "ProjectStyleConfig", 30)),
      row<ChapterHeaderConfig>("ChapterHeaderConfig", "missing field `number_format`", len(0, "ChapterHeaderConfig", 17)),
      row<ChapterHeaderTypography>("ChapterHeaderTypography", "", len(10, "ChapterHeaderTypography", 11)),
      row<DropCapConfig>("DropCapConfig", "missing field `lines`", len(0, "DropCapConfig", 8)),
      row<SmallCapsConfig>("SmallCapsConfig", "missing field `word_count`", len(1, "SmallCapsConfig", 4)),
      row<BodyTextConfig>("BodyTextConfig", "missing field `para_style`", len(0, "BodyTextConfig", 6)),
      row<SceneBreakConfig>("SceneBreakConfig", "missing field `style`", len(0, "SceneBreakConfig", 7)),
      row<HeadingScaleConfig>("HeadingScaleConfig", "", ""),
      row<PrintSpecsConfig>("PrintSpecsConfig", "missing field `page_size`", len(0, "PrintSpecsConfig", 28)),
      row<PageBackgroundConfig>("PageBackgroundConfig", "", ""),
      row<ForcedEdgeConfig>("ForcedEdgeConfig", "", ""),
      row<ElementStyle>("ElementStyle", "", ""),
      row<SubheadingConfig>("SubheadingConfig", "missing field `font_family`", len(0, "SubheadingConfig", 12)),
      row<AdvancedElementStyles>("AdvancedElementStyles", "missing field `subheading`", len(0, "AdvancedElementStyles", 8)),
      row<TitlePageConfig>("TitlePageConfig", "", ""),
      row<CopyrightConfig>("CopyrightConfig", "missing field `position`", len(0, "CopyrightConfig", 6)),
      row<DedicationConfig>("DedicationConfig", "missing field `vertical_position`", len(0, "DedicationConfig", 3)),
      row<EpigraphConfig>("EpigraphConfig", "missing field `quote_width_pct`", len(0, "EpigraphConfig", 4)),
      row<TocConfig>("TocConfig", "missing field `title_text`", len(0, "TocConfig", 7)),
      row<ForewordConfig>("ForewordConfig", "missing field `show_author_line`", len(0, "ForewordConfig", 5)),
      row<AboutAuthorConfig>("AboutAuthorConfig", "missing field `layout`", len(0, "AboutAuthorConfig", 5)),
      row<AlsoByConfig>("AlsoByConfig", "missing field `layout`", len(0, "AlsoByConfig", 3)),
      row<GlossaryConfig>("GlossaryConfig", "missing field `term_bold`", len(0, "GlossaryConfig", 4)),
      row<PartPageConfig>("PartPageConfig", "", ""),
      row<SpecialPagesConfig>("SpecialPagesConfig", "missing field `title_page`", len(0, "SpecialPagesConfig", 10)),
      row<SpecializedBlocksConfig>("SpecializedBlocksConfig", "missing field `blockquote_margin_left_em`",
                                   len(0, "SpecializedBlocksConfig", 7)),
      row<VerseStyle>("VerseStyle", "missing field `indent_em`", len(0, "VerseStyle", 4)),
      row<AttributionStyle>("AttributionStyle", "missing field `font_size_scale`", len(0, "AttributionStyle", 3)),
      row<ImageConfig>("ImageConfig", "", ""),
      row<ConversationStyleConfig>("ConversationStyleConfig", "", ""),
      row<ColorConfig>("ColorConfig", "missing field `text`", len(0, "ColorConfig", 4)),
      row<BookMetadata>("BookMetadata", "", ""),
      row<NotesConfig>("NotesConfig", "", ""),
      row<CitationsConfig>("CitationsConfig", "", ""),
      row<CustomFontSpec>("CustomFontSpec", "missing field `stem`", len(0, "CustomFontSpec", 2)),
  };
  for (const auto& r : rows) {
    for (int path = 0; path < 3; ++path) {
      SCOPED_TRACE(r.name + " path " + std::to_string(path));
      EXPECT_EQ(r.read("{}", path), r.empty_object);
      EXPECT_EQ(r.read("[]", path), r.empty_array);
      EXPECT_EQ(r.read("5", path), "invalid type: integer `5`, expected struct " + r.name);
      EXPECT_EQ(r.read("null", path), "invalid type: null, expected struct " + r.name);
    }
  }
}

}  // namespace
}  // namespace parvel::theme_config
