// Block quotes nested past what the document reader takes: every writer gets
// them flat at a fixed depth, with their words, and the run says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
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

// Every block that holds blocks takes a level: verse, written notes, insets,
// attributions, conversations and lists as well as quotes. Past the limit
// their words stay and the text reads again; within it nothing changes.
TEST(DeepNesting, EveryWrapperCountsAndKeepsItsWords) {
  using Wrap = std::string (*)(const std::string&);
  struct Wrapper {
    const char* name;
    Wrap wrap;
    int levels_each = 1;  // a list and its item, a conversation and its message: two
  };
  static const Wrapper wrappers[] = {
      {"blockquote", [](const std::string& in) { return R"({"type":"blockquote","content":[)" + in + "]}"; }},
      {"bulletList",
       [](const std::string& in) { return R"({"type":"bulletList","content":[{"type":"listItem","content":[)" + in + "]}]}"; }, 2},
      {"orderedList",
       [](const std::string& in) { return R"({"type":"orderedList","content":[{"type":"listItem","content":[)" + in + "]}]}"; }, 2},
      {"verseBlock", [](const std::string& in) { return R"({"type":"verseBlock","content":[)" + in + "]}"; }},
      {"writtenNote", [](const std::string& in) { return R"({"type":"writtenNote","content":[)" + in + "]}"; }},
      {"insetBlock", [](const std::string& in) { return R"({"type":"insetBlock","content":[)" + in + "]}"; }},
      {"attributionBlock", [](const std::string& in) { return R"({"type":"attributionBlock","content":[)" + in + "]}"; }},
      {"conversation", [](const std::string& in) {
         return R"({"type":"conversation","content":[{"type":"conversationMessage","content":[{"type":"text","text":"Hi"}]},)" +
                in + "]}";
       }},
      {"bulletList directly in bulletList",
       [](const std::string& in) { return R"({"type":"bulletList","content":[)" + in + "]}"; }},
  };
  for (const Wrapper& w : wrappers) {
    for (int levels : {12, 13, 17, 40, 41, 70, 300}) {
      for (int limit : {kMaxPrintedNesting, kMaxWrittenNesting}) {
        std::string inner = R"({"type":"paragraph","content":[{"type":"text","text":"deep words"}]})";
        for (int i = 0; i < levels; ++i) inner = w.wrap(inner);
        std::string content = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Top."}]},)" +
                              inner + "]}";
        const std::string before = content;
        const bool changed = flatten_deep_nesting(content, limit);
        const std::string where = std::string(w.name) + " " + std::to_string(levels) + "/" + std::to_string(limit);
        // Lists straight inside lists (no editor makes them) are no text of
        // a list for the writers; they are only kept readable.
        const bool items = std::string_view(w.name).find("directly") == std::string_view::npos;
        if (items) EXPECT_EQ(changed, levels * w.levels_each > limit) << where;
        if (!changed) {
          EXPECT_EQ(content, before) << where;
          if (json::parse(content).ok()) continue;
        }
        ASSERT_TRUE(json::parse(content).ok()) << where;
        const tiptap::TiptapDoc doc = tiptap::parse_doc_json(content);
        const std::string text = tiptap::nodes_to_plain_text(doc.content);
        EXPECT_NE((items ? text : content).find("deep words"), std::string::npos) << where << ": " << text;
        EXPECT_NE(text.find("Top."), std::string::npos) << where;
        // At most the limit of levels is left, and a list still holds items.
        int deepest = 0, depth = 0;
        for (char c : content) {
          if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
          else if (c == '}' || c == ']') --depth;
        }
        EXPECT_LE(deepest, 2 * limit + 12) << where;
        EXPECT_EQ(content.find(R"("type":"bulletList","content":[{"type":"paragraph")"), std::string::npos) << where;
      }
    }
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
            "In \"Deep\": quotes, lists and other blocks nested more than 40 levels deep are written at that "
            "level.");
  EXPECT_EQ(docs[0].content, quoted(3, "x"));
  EXPECT_EQ(docs[2].content, "plain text");
}

}  // namespace
}  // namespace parvel::compile
