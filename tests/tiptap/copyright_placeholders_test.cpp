#include <gtest/gtest.h>

#include "tiptap/copyright_placeholders.hpp"

namespace parvel::tiptap {
namespace {

theme_config::BookMetadata meta(std::string isbn, std::string publisher) {
  theme_config::BookMetadata m;
  m.isbn = std::move(isbn);
  m.publisher = std::move(publisher);
  return m;
}

TEST(CopyrightPlaceholders, FillsTextNodesOnly) {
  // Both occurrences in text nodes are filled; the link address in the mark's
  // attributes keeps its placeholder; member order ("text" before "type") and
  // number forms survive; the output is compact.
  const std::string in =
      R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":"center","indent":1.5},)"
      R"("content":[{"text":"ISBN [ISBN] and [ISBN]","type":"text"},)"
      R"({"type":"text","text":"see [ISBN]","marks":[{"type":"link","attrs":{"href":"https://x.test/[ISBN]"}}]}]},)"
      R"({"type":"paragraph", "content": [{"type":"text","text":"[Publisher Name], London"}]}]})";
  const std::string want =
      R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":"center","indent":1.5},)"
      R"("content":[{"text":"ISBN 978-3 and 978-3","type":"text"},)"
      R"({"type":"text","text":"see 978-3","marks":[{"type":"link","attrs":{"href":"https://x.test/[ISBN]"}}]}]},)"
      R"({"type":"paragraph","content":[{"type":"text","text":"Acme Press, London"}]}]})";
  EXPECT_EQ(fill_copyright_placeholders(in, meta(" 978-3\u00a0", "\u2003Acme Press ")), want);
}

TEST(CopyrightPlaceholders, TextPassesUnchanged) {
  const std::string doc = R"({"type":"doc", "content":[{"type":"text","text":"[ISBN] by [Publisher Name]"}]})";
  struct Case {
    const char* name;
    std::string text;
    theme_config::BookMetadata m;
  } cases[] = {
      {"blank ISBN and no publisher", doc, meta(" \t ", "")},
      {"no placeholder in the text", R"({"type":"doc", "content":[]})", meta("1", "P")},
      {"not JSON", "[ISBN] {not json", meta("1", "P")},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_copyright_placeholders(c.text, c.m), c.text) << c.name;
}

TEST(CopyrightPlaceholders, PlaceholdersOutsideTextNodesStay) {
  // An attribute and the text of a node that is not a text node keep theirs;
  // the document is still written back compactly.
  EXPECT_EQ(fill_copyright_placeholders(
                R"({"type":"doc", "attrs":{"x":"[ISBN]"}, "content":[{"type":"heading","text":"[ISBN]"}]})",
                meta("1", "P")),
            R"({"type":"doc","attrs":{"x":"[ISBN]"},"content":[{"type":"heading","text":"[ISBN]"}]})");
}

TEST(CopyrightPlaceholders, OnlyThePairsWithValues) {
  const std::string doc = R"({"type":"text","text":"[ISBN] by [Publisher Name]"})";
  EXPECT_EQ(fill_copyright_placeholders(doc, meta("", "P")), R"({"type":"text","text":"[ISBN] by P"})");
  // A value holding the other placeholder is not filled a second time the
  // other way round: pairs run in table order.
  EXPECT_EQ(fill_copyright_placeholders(doc, meta("[Publisher Name]", "P")), R"({"type":"text","text":"P by P"})");
}

TEST(TrimToFirstAlphanumeric, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"\u201c word", "word"},  {"\u201c word, more", "word, more"},
      {"...!?", ""},            {"", ""},
      {"\u00c9tude", "\u00c9tude"}, {"(\u0661\u0662)", "\u0661\u0662)"},
      {"- 42 pages", "42 pages"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_to_first_alphanumeric(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace parvel::tiptap
