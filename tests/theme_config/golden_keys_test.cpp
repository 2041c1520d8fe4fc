// Every record of the book style checked against its golden key table
// (tests/theme_config/golden/*.keys) through all three readers.
#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <filesystem>

#include "../support/record_golden.hpp"
#include "json/shared_records.hpp"
#include "theme_config/style.hpp"

namespace parvel::theme_config {
namespace {

golden::Registry style_registry() {
  golden::Registry r;
  r.add<CustomFontSpec>();
  r.add<ChapterHeaderTypography>();
  r.add<ChapterHeaderConfig>();
  r.add<DropCapConfig>();
  r.add<SmallCapsConfig>();
  r.add<BodyTextConfig>();
  r.add<SceneBreakConfig>();
  r.add<HeadingScaleConfig>();
  r.add<PrintSpecsConfig>();
  r.add<PageBackgroundConfig>();
  r.add<ForcedEdgeConfig>();
  r.add<ElementStyle>();
  r.add<SubheadingConfig>();
  r.add<AdvancedElementStyles>();
  r.add<TitlePageConfig>();
  r.add<CopyrightConfig>();
  r.add<DedicationConfig>();
  r.add<EpigraphConfig>();
  r.add<TocConfig>();
  r.add<ForewordConfig>();
  r.add<AboutAuthorConfig>();
  r.add<AlsoByConfig>();
  r.add<GlossaryConfig>();
  r.add<PartPageConfig>();
  r.add<SpecialPagesConfig>();
  r.add<SpecializedBlocksConfig>();
  r.add<VerseStyle>();
  r.add<AttributionStyle>();
  r.add<ImageConfig>();
  r.add<ConversationStyleConfig>();
  r.add<ColorConfig>();
  r.add<BookMetadata>();
  r.add<NotesConfig>();
  r.add<CitationsConfig>();
  r.add<ProjectStyleConfig>();
  r.add<shared::CompileMeta>();
  r.add<shared::SheetField>();
#define ENUM(E) r.add_enum<E>(#E)
  ENUM(BodyFont);
  ENUM(HeaderFont);
  ENUM(ChapterNumberFormat);
  ENUM(ChapterAbove);
  ENUM(FirstPara);
  ENUM(ParaStyle);
  ENUM(SceneBreakStyle);
  ENUM(PageSize);
  ENUM(RunningHeaderContent);
  ENUM(RunningHeaderAlign);
  ENUM(PageNumberPosition);
  ENUM(PageBackgroundFit);
  ENUM(PageBackgroundExtent);
  ENUM(ElemBackground);
  ENUM(ElemBorderStyle);
  ENUM(ElemAlignment);
  ENUM(SubheadingRuleStyle);
  ENUM(CopyrightPosition);
  ENUM(CopyrightPreset);
  ENUM(VerticalPosition);
  ENUM(TocStyle);
  ENUM(TocHeadingDepth);
  ENUM(AboutAuthorLayout);
  ENUM(PhotoPosition);
  ENUM(AlsoByLayout);
  ENUM(PartTitlePosition);
  ENUM(NumberDigits);
  ENUM(NoteStyle);
  ENUM(CitationStyleId);
#undef ENUM
  return r;
}

class GoldenKeys : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenKeys, RecordsReadAsTheirTablesSay) {
  static const golden::Registry reg = style_registry();
  golden::check_file(std::string(PARVEL_TEST_DIR) + "/golden/" + GetParam(), reg);
}

std::vector<std::string> key_files() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(PARVEL_TEST_DIR) + "/golden"))
    if (e.path().extension() == ".keys") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Tables, GoldenKeys, ::testing::ValuesIn(key_files()),
                         [](const auto& info) { return info.param.substr(0, info.param.size() - 5); });

// The harness itself: a table that disagrees with the declarations fails.
TEST(GoldenKeysHarness, CatchesAWrongTable) {
  static const golden::Registry reg = style_registry();
  golden::File f;
  f.records.push_back({"NotesConfig", 1, {{"style", "\"endnote\""}}});
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter rep(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                    &failures);
    golden::Checker(reg).run(f);
  }
  EXPECT_GT(failures.size(), 0);
  f.records[0].keys[0].absent = "\"footnote\"";
  golden::Checker(reg).run(f);
}

}  // namespace
}  // namespace parvel::theme_config
