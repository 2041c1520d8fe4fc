// The node counter reads document JSON without building the tree: on every
// text it must agree with the strict reader, counts when that reads and the
// same failure text when it does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tiptap/model.hpp"

namespace parvel::tiptap {
namespace {

// "paragraph" is listed twice on purpose: a node counts only under the first entry that matches,
// so the last count must stay 0.
const std::vector<std::string_view> kTypes = {"paragraph", "sceneBreak", "text", "paragraph"};

// The counts from the strict reader's tree, a node under the first type it has.
std::vector<uint32_t> tree_counts(const TiptapDoc& doc) {
  std::vector<uint32_t> counts(kTypes.size(), 0);
  // A lambda cannot call itself by name, so it receives itself as `self`. The walk starts at the
  // document's content, which means the document's own type is never counted.
  auto walk = [&](const auto& self, const std::vector<TiptapNode>& nodes) -> void {
    for (const auto& n : nodes) {
      for (size_t k = 0; k < kTypes.size(); ++k)
        if (n.type == kTypes[k]) {
          ++counts[k];
          // Without this, a paragraph would also be counted under the second "paragraph" entry.
          break;
        }
      self(self, n.content);
    }
  };
  walk(walk, doc.content);
  return counts;
}

// Whether the counter and the strict reader agree on the text.
::testing::AssertionResult agrees(const std::string& text) {
  auto strict = read_doc_json(text);
  auto counted = count_node_types(text, kTypes);
  if (strict.ok() != counted.ok())
    return ::testing::AssertionFailure() << "reader " << (strict.ok() ? "accepts" : "refuses: " + strict.error())
                                         << ", counter " << (counted.ok() ? "accepts" : "refuses: " + counted.error());
  if (!strict.ok()) {
    // The whole message is compared, position included, so the counter must notice a fault at the
    // same character as the strict reader.
    if (strict.error() != counted.error())
      return ::testing::AssertionFailure() << "reader: " << strict.error() << "\ncounter: " << counted.error();
    return ::testing::AssertionSuccess();
  }
  if (tree_counts(*strict) != *counted) return ::testing::AssertionFailure() << "counts differ";
  return ::testing::AssertionSuccess();
}

// The brackets sit inside four levels that are already open: document, content array, node and
// attrs. A depth of 123 therefore opens 127 levels and 124 opens 128, which puts the table's two
// cases on either side of the nesting limit.
std::string nested_attrs(int depth) {
  return R"({"type":"doc","content":[{"type":"p","attrs":{"x":)" + std::string(depth, '[') + "0" +
         std::string(depth, ']') + "}}]}";
}

// Each node opens two levels, its object and its content array, on top of the document's two. A
// depth of 62 opens 126 levels and 63 opens 128.
std::string nested_nodes(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += R"({"type":"paragraph","content":[)";
    close += "]}";
  }
  return R"({"type":"doc","content":[)" + open + close + "]}";
}

// The starting texts for the cut and changed cases: the object form, the array form, and one with
// white space around the tokens and `type` after the other members. Each must be readable as it
// stands. The first also serves the counting test, so a node added there changes the counts
// expected below.
const std::vector<std::string> kSeeds = {
    R"({"type":"doc","content":[{"type":"paragraph","attrs":{"align":"left","n":-1.5e3,"o":{"k":[true,false,null]}},)"
    R"("content":[{"type":"text","text":"Hi \"there\" \u00e9\ud83d\ude00","marks":[{"type":"bold"},)"
    R"({"type":"link","attrs":{"href":"x"}}]}]},{"type":"sceneBreak"},{"type":"x","extra":[1,{"a":2}]}]})",
    R"(["doc",[["paragraph",null,{"a":1},[["text","x",{},[],[["italic",{}]]]],[]],["sceneBreak",null]]])",
    " \n{\"content\" : [ {\"text\" : null, \"type\" : \"text\"} ] , \"type\" : \"doc\"}\t\r\n",
};

TEST(CountNodeTypes, AgreesWithTheStrictReaderOnATable) {
  // The headings only sort the cases; what is checked is that both readers agree. Repeated keys
  // are allowed inside attrs but not among a node's own members, and unknown members are skipped
  // yet must still be valid JSON. The texts with 100000 brackets make sure the counter stops at
  // the nesting limit instead of recursing until the stack runs out.
  const std::vector<std::string> cases = {
      // Read.
      R"({"type":"doc"})",
      R"({"type":"whatever","content":[]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"paragraph"}]},{"type":"sceneBreak"}]})",
      R"({"type":"doc","content":[{"type":"text","text":null,"attrs":{"k":1,"k":"last"}}]})",
      R"({"type":"doc","content":[{"type":"p","id":7,"unknown":{"a":[1,2,{"b":null}]}}]})",
      R"({"ty\u0070e":"doc","content":[{"type":"para\u0067raph"}]})",
      R"(["doc",[["paragraph"],["text","Hi"]]])",
      R"(["doc"])",
      "{\"type\":\"doc\",\"content\":[{\"type\":\"text\",\"text\":\"\xFF\xFE not UTF-8\"}]}",
      R"({"type":"doc","content":[{"type":"x","attrs":{"u":18446744073709551615,"i":-9223372036854775808,"f":1e308}}]})",
      nested_attrs(123),
      nested_nodes(40),
      // Refused.
      "", "  ", "null", "[]", "{}", "[1]", "\"doc\"", "{\"type\":\"doc\"}x", "\xEF\xBB\xBF{\"type\":\"doc\"}",
      R"({"content":[]})",
      R"({"type":"doc","type":"doc"})",
      R"({"type":"doc","content":null})",
      R"({"type":"doc","content":{}})",
      R"({"type":5})",
      R"({"type":"doc",})",
      R"({"type":"doc" "content":[]})",
      R"({"type":"doc","content":[],})",
      R"({"type":"doc","content":[{"type":"p"},]})",
      R"({"type":"doc","content":[{"text":"x"}]})",
      R"({"type":"doc","content":[{"type":"p","type":"q"}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":null}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":[]}]})",
      R"({"type":"doc","content":[{"type":"p","marks":null}]})",
      R"({"type":"doc","content":[{"type":"p","marks":[{"attrs":{}}]}]})",
      R"({"type":"doc","content":[{"type":"p","marks":[{"type":"b","type":"c"}]}]})",
      R"({"type":"doc","content":[{"type":"p","marks":[["b",{},1]]}]})",
      R"({"type":"doc","content":[{"type":"p","content":null}]})",
      R"({"type":"doc","content":[{"type":"p","text":5}]})",
      R"({"type":"doc","content":[{"type":"p","text":nul}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":1e400}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":01}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":1.}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":-}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":1e}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":[1,]}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":{"b":1,}}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":{"b" 1}}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":{1:1}}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":tru}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":"\ud800"}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":"\udc00"}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":"\ud800\u0041"}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":"\x"}}]})",
      R"({"type":"doc","content":[{"type":"p","attrs":{"a":"\u12G4"}}]})",
      "{\"type\":\"doc\",\"content\":[{\"type\":\"p\",\"attrs\":{\"a\":\"tab\tinside\"}}]}",
      R"({"type":"doc","content":[{"type":"p","unknown":[1 2]}]})",
      R"(["doc",[],1])",
      R"(["doc",[["text"]]])",
      R"(["doc",[["text",null,{},[],[],5]]])",
      R"([])",
      R"(["doc",[["p","x",{},[]]]])",
      nested_attrs(124),
      nested_attrs(100000),
      nested_nodes(62),
      nested_nodes(63),
      R"({"type":"doc","content":)" + std::string(100000, '['),
  };
  // Only the first 300 characters are shown, because some cases are 100000 brackets long.
  for (const auto& text : cases) EXPECT_TRUE(agrees(text)) << text.substr(0, 300);
}

// Every prefix of the seeds, and each byte of them replaced by one that often
// matters to the grammar or left out.
TEST(CountNodeTypes, AgreesWithTheStrictReaderOnCutAndChangedTexts) {
  // Quotes, brackets, separators, and the characters that numbers, literals and escapes are made
  // of. Each one replaces each byte of every seed in turn.
  const std::string replacements = "\"\\{}[],: 0-1eEnt.x\n";
  size_t refused = 0, tried = 0;
  for (const auto& seed : kSeeds) {
    ASSERT_TRUE(read_doc_json(seed).ok()) << seed;
    // Runs from the empty text up to and including the whole seed, so at least one text per seed
    // is accepted.
    for (size_t n = 0; n <= seed.size(); ++n) {
      ++tried;
      refused += !read_doc_json(seed.substr(0, n)).ok();
      EXPECT_TRUE(agrees(seed.substr(0, n))) << seed.substr(0, n);
    }
    for (size_t at = 0; at < seed.size(); ++at) {
      std::string cut = seed;
      // Leaving a byte out moves the rest forward, which tests faults that a replacement of the
      // same length cannot produce. These texts are not part of `tried`.
      cut.erase(at, 1);
      EXPECT_TRUE(agrees(cut)) << cut;
      for (char r : replacements) {
        std::string changed = seed;
        changed[at] = r;
        ++tried;
        refused += !read_doc_json(changed).ok();
        EXPECT_TRUE(agrees(changed)) << changed;
      }
    }
  }
  // Both sides of the reader were exercised.
  EXPECT_GT(refused, tried / 4);
  // If nearly everything were accepted, or everything refused, agreement would prove little. The
  // first bound asks for more than a quarter refused, the second for at least one accepted.
  EXPECT_LT(refused, tried);
}

TEST(CountNodeTypes, CountsTheWholeTreeAndEachNodeOnce) {
  auto counts = count_node_types(kSeeds[0], kTypes);
  ASSERT_TRUE(counts.ok()) << counts.error();
  // The counts follow the order of `kTypes`: one paragraph, one sceneBreak, one text, and 0 for
  // the repeated entry. The node of type "x" is in no list entry and is counted nowhere.
  EXPECT_EQ(*counts, (std::vector<uint32_t>{1, 1, 1, 0}));
  counts = count_node_types(nested_nodes(5), {"paragraph", "doc"});
  ASSERT_TRUE(counts.ok());
  // All five nested paragraphs are found, at every depth. "doc" gives 0 because the document
  // itself is not one of its nodes.
  EXPECT_EQ(*counts, (std::vector<uint32_t>{5, 0}));
}

}  // namespace
}  // namespace parvel::tiptap
