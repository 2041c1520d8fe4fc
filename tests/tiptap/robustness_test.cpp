// Every entry point ends and answers on damaged input: mutated documents must
// never crash, hang or throw.
#include <gtest/gtest.h>

#include <random>

#include "tiptap/counting.hpp"
#include "tiptap/smart_quotes.hpp"
#include "tiptap/text.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::tiptap {
namespace {

const char* kSeed =
    R"({"type":"doc","content":[{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"'Twas \"so\""}]},)"
    R"({"type":"paragraph","content":[{"type":"text","text":"Keep ","marks":[{"type":"comment","attrs":{"commentId":"c"}}]},)"
    R"({"type":"text","text":"gone","marks":[{"type":"strike"}]},{"type":"hardBreak"},)"
    R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"n\"}]}]}"}},)"
    R"({"type":"text","text":"pasted","marks":[{"type":"pasted"}]}]},)"
    R"({"type":"conversation","content":[{"type":"conversationMessage","attrs":{"msgType":"name"},"content":[{"type":"text","text":"Ann"}]},)"
    R"({"type":"conversationMessage","content":[{"type":"text","text":"hi"}]}]},)"
    R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]}]},)"
    R"({"type":"image","attrs":{"src":"a.png","caption":"c"}}]})";

TEST(Robustness, MutatedDocumentsNeverBreakTheWalkers) {
  std::mt19937 rng(12345);
  const std::string seed = kSeed;
  const char alphabet[] = "{}[]\":,\\ntx0'\"";
  for (int round = 0; round < 1500; ++round) {
    std::string s = seed;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s.erase(at, 1 + rng() % 8); break;
        case 1: s.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
        default: s[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
      }
      if (s.empty()) s = "{";
    }
    testing::internal::CaptureStderr();
    TiptapDoc doc = parse_doc_json(s);
    std::string plain = nodes_to_plain_text(doc.content);
    auto md = doc_to_markdown_with_notes(doc, 0);
    std::vector<std::string> srcs;
    for (const auto& n : doc.content) collect_image_srcs(n, srcs);
    testing::internal::GetCapturedStderr();
    (void)strip_struck_text(s);
    if (auto v = json::parse(s); v.ok()) {
      json::Value copy = *v;
      (void)count_doc_value(copy);
      CommentIdMap map;
      remap_comment_ids(copy, map);
      (void)strip_struck_nodes(copy);
    }
    EXPECT_EQ(doc_json_from_nodes(doc).rfind("{\"type\":", 0), 0u);
  }
}

}  // namespace
}  // namespace parvel::tiptap
