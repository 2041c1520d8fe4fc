// Files shared with the interface's own tests: the document the editor
// saves with every node and mark, and the table of smart-quote cases that
// the editor's conversion must agree on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "json/value.hpp"
#include "tiptap/model.hpp"
#include "tiptap/smart_quotes.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::tiptap {
namespace {

std::string read_data(const std::string& name) {
  std::ifstream in(std::string(PARVEL_TEST_DIR) + "/data/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EditorSavedForm, StrictReaderReadsEveryNodeAndMark) {
  std::string text = read_data("editor_every_node.json");
  ASSERT_FALSE(text.empty());
  Result<TiptapDoc> doc = read_doc_json(text);
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_FALSE(doc->content.empty());
  // Every attribute is there, defaults included.
  const TiptapNode& first = doc->content.front();
  EXPECT_EQ(first.type, "paragraph");
  ASSERT_NE(first.attr("textAlign"), nullptr);
  EXPECT_TRUE(first.attr("textAlign")->is_null());
  // Pasted text beside bold text keeps both runs apart.
  bool pasted_then_bold = false;
  for (size_t i = 0; i + 1 < first.content.size(); ++i)
    if (first.content[i].has_mark("pasted") && !first.content[i].has_mark("bold") &&
        first.content[i + 1].has_mark("bold") && !first.content[i + 1].has_mark("pasted"))
      pasted_then_bold = true;
  EXPECT_TRUE(pasted_then_bold);
  // The strict reader's own writing reads back as the same document.
  Result<TiptapDoc> again = read_doc_json(doc_json_from_nodes(*doc));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *doc);
}

TEST(EditorSavedForm, SmartQuoteCasesSharedWithTheEditor) {
  Result<json::Value> table = json::parse(read_data("smart_quote_cases.json"));
  ASSERT_TRUE(table.ok()) << table.error();
  const json::Value* cases = table->find("cases");
  ASSERT_TRUE(cases && cases->is_array());
  ASSERT_GT(cases->as_array().size(), 10u);
  for (const auto& c : cases->as_array()) {
    const std::string& text = c.find("text")->as_string();
    std::optional<char32_t> before;
    if (const json::Value* b = c.find("before"); b && b->is_string()) {
      size_t i = 0;
      before = uni::next_cp(b->as_string(), i);
    }
    EXPECT_EQ(smart_quote_text(text, before).first, c.find("expected")->as_string()) << text;
  }
}

}  // namespace
}  // namespace parvel::tiptap
