// Block quotes nested past what the document reader takes: every writer gets
// them flat at a fixed depth, with their words, and the run says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile/deep_nesting.hpp"
#include "json/value.hpp"
#include "tiptap/model.hpp"
#include "tiptap/text.hpp"

namespace parvel::compile {
namespace {

std::string quoted(int levels, const std::string& words) {
  std::string inner = R"({"type":"paragraph","content":[{"type":"text","text":")" + words + R"("}]})";
  for (int i = 0; i < levels; ++i) inner = R"({"type":"blockquote","content":[)" + inner + "]}";
  return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Top."}]},)" + inner + "]}";
}

TEST(DeepNesting, QuotesPastTheLimitAreWrittenFlatWithTheirWords) {
  for (int levels : {10, 39, 63, 64, 200, 1000}) {
    std::string content = quoted(levels, "deep words");
    const bool readable_before = json::parse(content).ok();
    const bool changed = flatten_deep_nesting(content);
    EXPECT_EQ(changed, levels > kMaxWrittenNesting) << levels;
    ASSERT_TRUE(json::parse(content).ok()) << levels << " (readable before: " << readable_before << ")";
    const std::string text = tiptap::nodes_to_plain_text(tiptap::parse_doc_json(content).content);
    EXPECT_NE(text.find("deep words"), std::string::npos) << levels << ": " << text;
    EXPECT_NE(text.find("Top."), std::string::npos) << levels;
  }
}

TEST(DeepNesting, ARunWarnsOncePerDocumentChanged) {
  std::vector<CompileDocument> docs(3);
  docs[0].id = "a";
  docs[0].title = "Shallow";
  docs[0].content = quoted(3, "x");
  docs[1].id = "b";
  docs[1].title = "Deep";
  docs[1].content = quoted(80, "y");
  docs[2].id = "c";
  docs[2].title = "Not a document";
  docs[2].content = "plain text";
  auto warnings = flatten_deep_documents(docs);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].doc_id, std::optional<std::string>("b"));
  EXPECT_EQ(warnings[0].message,
            "In \"Deep\": block quotes or lists nested more than 40 levels deep are written at that level.");
  EXPECT_EQ(docs[0].content, quoted(3, "x"));
  EXPECT_EQ(docs[2].content, "plain text");
}

}  // namespace
}  // namespace parvel::compile
