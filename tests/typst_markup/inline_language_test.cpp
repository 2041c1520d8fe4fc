// Inline text with its marks, language tags and heading entries.
#include <gtest/gtest.h>

#include "tiptap/model.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/inline.hpp"
#include "typst_engine/markup/language.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using tiptap::TiptapMark;
using tiptap::TiptapNode;

namespace {

// Checks how marks on inline text become nested markup calls, how language tags are read and how
// headings get their entries. Two small builders make marks and text nodes, so that a case fits
// into one row of a table. The link cases depend on a label table that is set before the rows run
// and emptied afterwards. The heading test ends with a whole document, because an entry's id comes
// from the place of its node.
TiptapMark mark(const char* type, std::initializer_list<std::pair<const char*, const char*>> attrs = {}) {
  TiptapMark m(type);
  for (const auto& [k, v] : attrs) m.set_attr(k, json::Value(v));
  return m;
}

TiptapNode text(const char* t, std::vector<TiptapMark> marks = {}) { return TiptapNode::text_with_marks(t, marks); }

}  // namespace

TEST(InlineText, TextNodesWithMarks) {
  // Internal links look up their docId here, so the table has to be filled before typst_text runs.
  // The id "elsewhere" has no label, and its text is written without a link, since Typst refuses a
  // link to a label that does not exist.
  typst_tls_set_link_labels({{"doc-1", "sec-doc-1"}});
  // Marks wrap from first to last, so bold then italic puts strong inside emph. A mark without a
  // usable attribute adds nothing, and an internal link does not fall back to its href. The
  // language "none" turns hyphenation off instead of naming a language. Code replaces the
  // innermost text call: it gives a backtick run, or a raw call when the text itself holds a
  // backtick.
  struct Case {
    TiptapNode node;
    const char* out;
  } cases[] = {
      {text("He said \"hi\" \\ #[x]"), "#text(\"He said \\\"hi\\\" \\\\ #[x]\")"},
      {text(""), "#text(\"\")"},
      {TiptapNode("text"), "#text(\"\")"},
      {text("t", {mark("bold"), mark("italic")}), "#emph[#strong[#text(\"t\")]]"},
      {text("t", {mark("bold"), mark("link", {{"href", "h"}})}), "#link(\"h\")[#strong[#text(\"t\")]]"},
      {text("t", {mark("link", {{"href", "a\"b"}})}), "#link(\"a\\\"b\")[#text(\"t\")]"},
      {text("t", {mark("link")}), "#text(\"t\")"},
      {text("t", {mark("link", {{"linkType", "internal"}, {"docId", "doc-1"}})}), "#link(<sec-doc-1>)[#text(\"t\")]"},
      {text("t", {mark("link", {{"linkType", "internal"}, {"docId", "elsewhere"}})}), "#text(\"t\")"},
      {text("t", {mark("link", {{"linkType", "internal"}, {"href", "h"}})}), "#text(\"t\")"},
      {text("t", {mark("lang", {{"lang", "de-CH"}})}), "#text(lang: \"de\", region: \"CH\")[#text(\"t\")]"},
      {text("t", {mark("lang", {{"lang", "fr"}})}), "#text(lang: \"fr\")[#text(\"t\")]"},
      {text("t", {mark("lang", {{"lang", "none"}})}), "#text(hyphenate: false)[#text(\"t\")]"},
      {text("t", {mark("lang", {{"lang", "english"}})}), "#text(\"t\")"},
      {text("t", {mark("lang")}), "#text(\"t\")"},
      {text("t", {mark("underline"), mark("strike"), mark("subscript"), mark("superscript")}),
       "#super[#sub[#strike[#underline[#text(\"t\")]]]]"},
      {text("t", {mark("comment", {{"commentId", "c"}}), mark("color")}), "#text(\"t\")"},
      {text("x = 1", {mark("code"), mark("bold")}), "#strong[`x = 1`]"},
      {text("a `b` c", {mark("code")}), "#raw(\"a `b` c\")"},
      {text("a`\\\"", {mark("code")}), "#raw(\"a`\\\\\\\"\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(typst_text(c.node), c.out) << c.out;
  // Keeps doc-1 from resolving in tests that run later.
  typst_tls_set_link_labels({});
}

TEST(InlineText, ApplyMarksLeavesAnEmptyBody) {
  // An empty body stays empty and gets no strong call around it. An empty text node is different
  // and still writes a text call.
  EXPECT_EQ(apply_marks("", {mark("bold")}), "");
  EXPECT_EQ(apply_marks("x", {}), "x");
}

// Both the hyphen and the underscore separate parts, the language is lowercased and a region of
// letters is uppercased. The region is taken from the second part alone: en-Latn-US has Latn
// there, so US is not used. An empty region is dropped, as in "zh-", but an empty language makes
// the whole tag fail.
TEST(LanguageTags, Parsing) {
  struct Case {
    const char* in;
    std::optional<LanguageTag> tag;
  } cases[] = {
      {"en-us", LanguageTag{"en", "US"}},
      {"pt_BR", LanguageTag{"pt", "BR"}},
      {"es-419", LanguageTag{"es", "419"}},
      {"en-Latn-US", LanguageTag{"en", std::nullopt}},
      {"zh-", LanguageTag{"zh", std::nullopt}},
      {"FIL", LanguageTag{"fil", std::nullopt}},
      {"de-CH-1901", LanguageTag{"de", "CH"}},
      {"-US", std::nullopt},
      {"NONE", std::nullopt},
      {"None", std::nullopt},
      {"english", std::nullopt},
      {"e1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_language_tag(c.in), c.tag) << c.in;
  // The text is rebuilt from the parsed tag, which evens out case and separator. A tag that does
  // not parse gives no text.
  EXPECT_EQ(language_tag_display("pt_br"), "pt-BR");
  EXPECT_EQ(language_tag_display("fr"), "fr");
  EXPECT_EQ(language_tag_display("x"), std::nullopt);
}

// Unlike the parser, this function gives a code for each of these inputs and falls back to "en".
// Blanks around the tag are ignored and two letters are kept, so "  fil " gives "fi" where the
// parser keeps "fil".
TEST(LanguageTags, LanguageCode) {
  EXPECT_EQ(language_code("pt_BR"), "pt");
  EXPECT_EQ(language_code("EN"), "en");
  EXPECT_EQ(language_code(""), "en");
  EXPECT_EQ(language_code("x"), "en");
  EXPECT_EQ(language_code("  fil "), "fi");
  EXPECT_EQ(language_code("1a"), "en");
}

TEST(HeadingEntries, LevelsAndIds) {
  auto heading_with = [](json::Value level) {
    TiptapNode h("heading");
    h.set_attr("level", std::move(level));
    return h;
  };
  // Levels are held between 2 and 3: 0 and 1 rise to 2, and 4 drops to 3. A string, a fraction or
  // a missing level counts as 2, and a node that is no heading has no level at all.
  EXPECT_EQ(heading_with(json::Value(1)).heading_level(), 2);
  EXPECT_EQ(heading_with(json::Value(0)).heading_level(), 2);
  EXPECT_EQ(heading_with(json::Value(4)).heading_level(), 3);
  EXPECT_EQ(heading_with(json::Value("3")).heading_level(), 2);
  EXPECT_EQ(heading_with(json::Value(2.5)).heading_level(), 2);
  EXPECT_EQ(TiptapNode("heading").heading_level(), 2);
  EXPECT_EQ(TiptapNode("subheading").heading_level(), 2);
  TiptapNode sub3("subheading");
  sub3.set_attr("level", json::Value(3));
  EXPECT_EQ(sub3.heading_level(), 3);
  EXPECT_EQ(TiptapNode("paragraph").heading_level(), std::nullopt);

  tiptap::TiptapDoc doc;
  // Ids count the nodes of the document from one, paragraphs and blank headings included. Intro is
  // the second node and gets h-2. The blank heading has no entry but still uses up the third
  // place, so Next gets h-4.
  doc.content = {TiptapNode::paragraph({text("p")}), TiptapNode::heading(2, {text(" Intro ")}),
                 TiptapNode::heading(2, {text("  ")}), TiptapNode::heading(1, {text("Next")})};
  auto entries = collect_heading_entries(doc);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (HeadingEntry{"Intro", "h-2", 2}));
  EXPECT_EQ(entries[1], (HeadingEntry{"Next", "h-4", 2}));
}
