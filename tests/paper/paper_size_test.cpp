#include "paper/paper_size.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"

using namespace parvel;
using paper::PaperSize;

TEST(PaperSize, NamesRoundTripAndRefuseOthers) {
  EXPECT_EQ(*paper::paper_size_from_name("letter"), PaperSize::Letter);
  EXPECT_EQ(*paper::paper_size_from_name("a4"), PaperSize::A4);
  for (const char* bad : {"Letter", "A4", "legal", "", "letter "}) {
    auto r = paper::paper_size_from_name(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().find(std::string("`") + bad + "`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("letter"), std::string::npos);
    EXPECT_NE(r.error().find("a4"), std::string::npos);
  }
  EXPECT_EQ(paper::paper_size_to_json(PaperSize::Letter), json::Value("letter"));
  EXPECT_EQ(paper::paper_size_to_json(PaperSize::A4), json::Value("a4"));
}

TEST(PaperSize, JsonFormsAndContentMustBeEmpty) {
  EXPECT_EQ(*paper::paper_size_from_json(json::Value("a4")), PaperSize::A4);
  json::Object unit;
  unit.set("letter", json::Value());
  EXPECT_EQ(*paper::paper_size_from_json(json::Value(unit)), PaperSize::Letter);
  json::Object with_content;
  with_content.set("letter", json::Value(1));
  EXPECT_FALSE(paper::paper_size_from_json(json::Value(with_content)).ok());
  EXPECT_FALSE(paper::paper_size_from_json(json::Value(3)).ok());
  EXPECT_FALSE(paper::paper_size_from_json(json::Value(json::Object{})).ok());
}

TEST(PaperSize, TwipsOfEachPaper) {
  EXPECT_EQ(paper::paper_twips(PaperSize::Letter).width, 12240u);
  EXPECT_EQ(paper::paper_twips(PaperSize::Letter).height, 15840u);
  EXPECT_EQ(paper::paper_twips(PaperSize::A4).width, 11906u);
  EXPECT_EQ(paper::paper_twips(PaperSize::A4).height, 16838u);
}

TEST(PaperSize, RegionPaperFromDimensions) {
  struct Case {
    int w, h;
    PaperSize want;
  } cases[] = {
      {216, 279, PaperSize::Letter},  // US Letter
      {216, 356, PaperSize::Letter},  // US Legal
      {210, 297, PaperSize::A4},      // A4
      {297, 420, PaperSize::A4},      // A3
      {0, 0, PaperSize::A4},
  };
  for (const auto& c : cases) EXPECT_EQ(paper::paper_size_from_millimetres(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(PaperSize, LocalePaper) {
  // The C locale states A4 paper; a locale the system lacks gives none.
  EXPECT_EQ(paper::paper_size_for_locale("C"), PaperSize::A4);
  EXPECT_FALSE(paper::paper_size_for_locale("xx_NOWHERE.UTF-8").has_value());
  // With an unusable environment the default is still an answer.
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  EXPECT_EQ(paper::default_paper_size(), PaperSize::A4);
  unsetenv("LC_ALL");
  if (auto us = paper::paper_size_for_locale("en_US.UTF-8")) {
    EXPECT_EQ(*us, PaperSize::Letter);
  }
}
