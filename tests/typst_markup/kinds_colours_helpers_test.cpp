// Chapter kinds, print colours and the shared text helpers.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_dir.hpp"
#include "db/documents.hpp"
#include "typst_engine/markup/chapter_kinds.hpp"
#include "typst_engine/markup/print_colours.hpp"
#include "typst_engine/markup/text_helpers.hpp"

using namespace parvel;
using namespace parvel::typst_markup;

// Checks lookups and small builders that need no engine: the grouping of chapter kinds, the
// colours a style gets for print, and the helpers for ids, selectors, title pages and images. The
// colour test changes one style step by step, so its parts have to stay in order. The image test
// works in a temporary directory on disk, and the other tests use values in memory.
TEST(ChapterKinds, ExactNames) {
  for (const char* k : {"toc", "preface", "epigraph", "foreword", "copyright", "title_page", "dedication"}) {
    EXPECT_TRUE(is_front_matter_kind(k)) << k;
    EXPECT_FALSE(is_back_matter_kind(k)) << k;
  }
  for (const char* k :
       {"index", "teaser", "also_by", "glossary", "book_club", "references", "about_author", "acknowledgments"}) {
    EXPECT_TRUE(is_back_matter_kind(k)) << k;
    EXPECT_FALSE(is_front_matter_kind(k)) << k;
  }
  // The names have to match exactly, so another case, a blank at the end or a missing plural
  // fails. A prologue belongs to neither group and has its own function, checked below.
  for (const char* k : {"TOC", "reference", "Preface", "preface ", "chapter", "", "prologue"}) {
    EXPECT_FALSE(is_front_matter_kind(k)) << k;
    EXPECT_FALSE(is_back_matter_kind(k)) << k;
  }
  db::Document d;
  EXPECT_EQ(prologue_epilogue_kind(d), std::nullopt);
  d.chapter_kind = "prologue";
  EXPECT_EQ(prologue_epilogue_kind(d), "prologue");
  d.chapter_kind = "epilogue";
  EXPECT_EQ(prologue_epilogue_kind(d), "epilogue");
  d.chapter_kind = "Prologue";
  EXPECT_EQ(prologue_epilogue_kind(d), std::nullopt);
}

TEST(PrintColours, BlackAndWhiteAndBackgroundText) {
  auto style = theme_config::default_project_style();
  style.print_specs.print_in_colour = true;
  // Colour printing without a page background leaves nothing to change, which the function reports
  // as nullopt.
  style.page_background = {};
  EXPECT_EQ(print_colour_style(style), std::nullopt);

  style.print_specs.print_in_colour = false;
  style.advanced_elements.blockquote.background_color = "#3366cc";  // red 51, green 102, blue 204
  style.advanced_elements.verse.border_color = "fff";
  style.advanced_elements.inset_block.border_color = "red";
  style.advanced_elements.attribution.background_color = "";
  auto bw = print_colour_style(style);
  ASSERT_TRUE(bw);
  // Weights of 0.299, 0.587 and 0.114 agree with this value: 15.2 + 59.9 + 23.3 is 98.4, and 98 is
  // 62 in hex. A plain average would give 119.
  EXPECT_EQ(bw->advanced_elements.blockquote.background_color, "#626262");
  // A short colour comes back with six digits and a hash sign. The colour name and the empty value
  // below are no hex colours and stay as they are.
  EXPECT_EQ(bw->advanced_elements.verse.border_color, "#ffffff");
  EXPECT_EQ(bw->advanced_elements.inset_block.border_color, "red");
  EXPECT_EQ(bw->advanced_elements.attribution.background_color, "");
  EXPECT_EQ(bw->colors.text, "#000000");
  EXPECT_EQ(bw->colors.bg, "#FFFFFF");
  EXPECT_EQ(bw->drop_cap.color, "#000000");

  // With a background image, its text colour takes the place of black for text, headings, accent
  // and drop cap. It is trimmed, gets a hash sign and is not turned grey. The white background and
  // the greys of the elements stay.
  style.page_background.image = "paper.png";
  style.page_background.text_color = " 334455 ";
  auto withbg = print_colour_style(style);
  ASSERT_TRUE(withbg);
  EXPECT_EQ(withbg->colors.text, "#334455");
  EXPECT_EQ(withbg->colors.heading, "#334455");
  EXPECT_EQ(withbg->colors.accent, "#334455");
  EXPECT_EQ(withbg->drop_cap.color, "#334455");
  EXPECT_EQ(withbg->colors.bg, "#FFFFFF");
  EXPECT_EQ(withbg->advanced_elements.blockquote.background_color, "#626262");

  style.print_specs.print_in_colour = true;
  // A blank text colour counts as none. With colour printing on again there is nothing to change,
  // although the image is still set.
  style.page_background.text_color = "  ";
  EXPECT_EQ(print_colour_style(style), std::nullopt);
}

TEST(TextHelpers, IdsLabelsAndKeys) {
  std::string slug, label, key, lower;
  // The slug and the label differ in the underscore, which only the label keeps. Other signs
  // become one hyphen each and are not merged, so the colon and the blank after it give two.
  // Accented letters stay.
  push_slug_chars("Chapter 1: Été_x", slug);
  push_label_chars("Chapter 1: Été_x", label);
  push_lowercase_alphanumerics("Smith, J. (2020)", key);
  // Characters are lowercased one by one, so the sigma at the end of the word does not take its
  // final form.
  lowercase_chars("ÉTÉ ΣΑΣ", lower);
  EXPECT_EQ(slug, "Chapter-1--Été-x");
  EXPECT_EQ(label, "Chapter-1--Été_x");
  EXPECT_EQ(key, "smithj2020");
  EXPECT_EQ(lower, "été σασ");

  // A local type with nothing but an id is enough for build_link_labels.
  struct Doc {
    std::string id;
  };
  std::map<std::string, std::string> labels;
  build_link_labels(std::vector<Doc>{{"a b"}, {"c_1"}}, labels);
  EXPECT_EQ(labels.at("a b"), "sec-a-b");
  EXPECT_EQ(labels.at("c_1"), "sec-c_1");

  std::string digits;
  // Digits are counted up from the given zero, so 1 becomes U+0661 and 2 becomes U+0662. Other
  // characters pass through.
  push_localized_digits("Ch 12", U'\u0660', digits);
  EXPECT_EQ(digits, "Ch \u0661\u0662");
}

TEST(TextHelpers, MarkupPiecesAndSelectors) {
  EXPECT_EQ(typst_string_literals({"a\"b"}), std::vector<std::string>{"#\"a\\\"b\""});
  // The comma at the end matters for a single item: without it Typst reads the parentheses as
  // grouping and not as an array.
  EXPECT_EQ(typst_content_arrays({{"A"}, {"A", "B"}}), (std::vector<std::string>{"([A],)", "([A], [B],)"}));
  // The two numbers are a range of siblings to skip, with the end left out: 0 to 3 gives selectors
  // that skip none, one and two. The paragraph form writes two selectors for each step.
  EXPECT_EQ(sibling_selectors_blank("h2", 0, 3),
            (std::vector<std::string>{"h2 + p.se-blank", "h2 + * + p.se-blank", "h2 + * + * + p.se-blank"}));
  EXPECT_EQ(sibling_selectors_paragraph("h1", 1, 2),
            (std::vector<std::string>{"h1 + * + p.se-indent", "h1 + * + p.se-block-paragraph"}));
  EXPECT_EQ(sibling_selectors_any("p", 0, 1), std::vector<std::string>{"p + *"});
  auto nodes = paragraph_nodes_json({"Hi"});
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].as_object().find("type")->as_string(), "paragraph");
  // A missing number is left out and not written as null, so the first array has two items.
  auto arrays = number_arrays_json({{1, 2, std::nullopt}, {3, 4, 5}});
  EXPECT_EQ(arrays[0].as_array().size(), 2u);
  EXPECT_EQ(arrays[1].as_array().size(), 3u);
}

TEST(TextHelpers, TitlePageOfAPart) {
  auto doc = [](const char* id, const char* parent, const char* type, int32_t pos) {
    db::Document d;
    d.id = id;
    d.parent_id = parent;
    d.doc_type = type;
    d.position = pos;
    return d;
  };
  // Each row tests one rule. t3 has a later position, t1 and t1b tie so that list order decides,
  // c0 has the wrong type and x0 another parent. t0 would win by position but is marked as trash
  // below.
  std::vector<db::Document> docs = {doc("t3", "p", "title_page", 3), doc("t1", "p", "title_page", 1),
                                    doc("t1b", "p", "title_page", 1), doc("c0", "p", "chapter", 0),
                                    doc("x0", "q", "title_page", 0),  doc("t0", "p", "title_page", 0)};
  docs.back().system_role = "trash";
  const db::Document* found = find_title_page_document(docs, "p", {}, {}, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, "t1");
  // Ids in either set are passed over, which leaves t3 despite its later position.
  found = find_title_page_document(docs, "p", {"t1"}, {"t1b"}, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, "t3");
  db::Document earlier = doc("given", "p", "title_page", 1);
  // The document passed in ties with t1 at position 1 and wins over it.
  EXPECT_EQ(find_title_page_document(docs, "p", {}, {}, &earlier)->id, "given");
  EXPECT_EQ(find_title_page_document(docs, "none", {}, {}, nullptr), nullptr);
}

TEST(TextHelpers, ImagesExist) {
  parvel::test_support::TempDir dir;
  std::filesystem::create_directories(dir.path / ".parvel-assets");
  std::ofstream(dir.path / ".parvel-assets" / "a.png") << "x";
  // Only the last part of a path counts, and it is looked up in the assets folder. So the path
  // under /elsewhere is found through a.png, while an empty name is not.
  EXPECT_EQ(images_exist({"a.png", "", "b.png", "/elsewhere/a.png"}, dir.path),
            (std::vector<bool>{true, false, false, true}));
  // Without a project folder there is nowhere to look, and the answer is false.
  EXPECT_EQ(images_exist({"a.png"}, std::nullopt), std::vector<bool>{false});
}
