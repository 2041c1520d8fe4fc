#include <gtest/gtest.h>

#include "pasted_text/pasted_text.hpp"

namespace parvel::pasted_text {
namespace {

std::string para(const std::string& runs, const std::string& attrs = "") {
  return R"({"type":"doc","content":[{"type":"paragraph",)" + (attrs.empty() ? "" : R"("attrs":)" + attrs + ",") +
         R"("content":[)" + runs + "]}]}";
}

TEST(CollapseExpand, PlainThenPastedRun) {
  std::string in = para(R"({"type":"text","text":"Hello "},{"type":"text","text":"there","marks":[{"type":"pasted"}]})");
  std::string stored = collapse_pasted_text(in);
  EXPECT_EQ(stored, R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello "},)"
                    R"({"type":"text","text":"there"}],"attrs":{"pastedText":{"len":11,"at":[[6,11]]}}}]})");
  EXPECT_EQ(expand_pasted_text(stored),
            para(R"({"type":"text","text":"Hello "},{"type":"text","marks":[{"type":"pasted"}],"text":"there"})"));
}

TEST(CollapseExpand, PassThroughByteForByte) {
  const std::string cases[] = {
      "{ \"type\" : \"doc\" }",
      "not json \"pasted\"",
      "{\"type\": \"doc\", \"content\": [{\"type\": \"text\", \"text\": \"\\\"pasted\\\" as words\"}]}",
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_pasted_text(c), c);
  EXPECT_EQ(expand_pasted_text("{ \"type\" : \"doc\" }"), "{ \"type\" : \"doc\" }");
  EXPECT_EQ(expand_pasted_text("broken \"pastedText\""), "broken \"pastedText\"");
  // Mentioned only as text: rewritten compactly, nothing else changed.
  EXPECT_EQ(expand_pasted_text(R"({ "type": "doc", "content": [{"type":"text","text":"pastedText"}] })"),
            R"({"type":"doc","content":[{"type":"text","text":"pastedText"}]})");
}

struct RoundTrip {
  const char* name;
  std::string runs;
  std::string stored_attr;  // expected pastedText
  std::string expanded;     // expected content after expansion
};

TEST(CollapseExpand, Table) {
  const RoundTrip cases[] = {
      {"bold and italic neighbours join",
       R"({"type":"text","text":"ab","marks":[{"type":"bold"},{"type":"pasted"}]},{"type":"text","text":"cd","marks":[{"type":"italic"},{"type":"pasted"}]})",
       R"({"len":4,"at":[[0,4]]})",
       R"({"type":"text","marks":[{"type":"bold"},{"type":"pasted"}],"text":"ab"},{"type":"text","marks":[{"type":"italic"},{"type":"pasted"}],"text":"cd"})"},
      {"position kept when not last",
       R"({"type":"text","text":"xy","marks":[{"type":"pasted"},{"type":"bold"}]})",
       R"({"len":2,"at":[[0,2,0]]})",
       R"({"type":"text","marks":[{"type":"pasted"},{"type":"bold"}],"text":"xy"})"},
      {"different positions stay apart",
       R"({"type":"text","text":"a","marks":[{"type":"pasted"},{"type":"bold"}]},{"type":"text","text":"b","marks":[{"type":"bold"},{"type":"pasted"},{"type":"italic"}]})",
       R"({"len":2,"at":[[0,1,0],[1,2,1]]})",
       R"({"type":"text","marks":[{"type":"pasted"},{"type":"bold"}],"text":"a"},{"type":"text","marks":[{"type":"bold"},{"type":"pasted"},{"type":"italic"}],"text":"b"})"},
      {"astral characters count one",
       R"({"type":"text","text":"\ud83d\ude00x"},{"type":"text","text":"\u00e9","marks":[{"type":"pasted"}]})",
       R"({"len":3,"at":[[2,3]]})",
       "{\"type\":\"text\",\"text\":\"\xF0\x9F\x98\x80x\"},{\"type\":\"text\",\"marks\":[{\"type\":\"pasted\"}],\"text\":\"\xC3\xA9\"}"},
      {"hard break joins two pasted texts",
       R"({"type":"text","text":"ab","marks":[{"type":"pasted"}]},{"type":"hardBreak","marks":[{"type":"pasted"}]},{"type":"text","text":"c","marks":[{"type":"pasted"}]})",
       R"({"len":4,"at":[[0,4]]})",
       R"({"type":"text","marks":[{"type":"pasted"}],"text":"ab"},{"type":"hardBreak"},{"type":"text","marks":[{"type":"pasted"}],"text":"c"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored = collapse_pasted_text(para(c.runs));
    auto v = json::parse(stored);
    ASSERT_TRUE(v.ok());
    const json::Value& p = v->find("content")->as_array()[0];
    EXPECT_EQ(json::to_string(*p.find("attrs")->find("pastedText")), c.stored_attr);
    EXPECT_EQ(stored.find("\"pasted\""), std::string::npos);
    EXPECT_EQ(expand_pasted_text(stored), para(c.expanded));
  }
}

TEST(CollapseExpand, EmptyPastedTextChangesWithoutRange) {
  std::string in = para(R"({"type":"text","text":"","marks":[{"type":"pasted"}]},{"type":"text","text":"z"})");
  EXPECT_EQ(collapse_pasted_text(in), para(R"({"type":"text","text":""},{"type":"text","text":"z"})"));
}

TEST(CollapseExpand, AttrsReplacedInPlaceAndKeptFirst) {
  std::string in = para(R"({"type":"text","text":"q","marks":[{"type":"pasted"}]})",
                        R"({"textAlign":"center","pastedText":{"len":9,"at":[]}})");
  EXPECT_EQ(collapse_pasted_text(in),
            para(R"({"type":"text","text":"q"})", R"({"textAlign":"center","pastedText":{"len":1,"at":[[0,1]]}})"));
  EXPECT_EQ(expand_pasted_text(collapse_pasted_text(in)),
            para(R"({"type":"text","marks":[{"type":"pasted"}],"text":"q"})", R"({"textAlign":"center"})"));
}

TEST(Expand, SplitsAtRangeBoundaries) {
  std::string stored = para(R"({"type":"text","text":"abcdef","marks":[{"type":"bold"}]})",
                            R"({"pastedText":{"len":6,"at":[[2,4]]}})");
  EXPECT_EQ(expand_pasted_text(stored),
            para(R"({"type":"text","text":"ab","marks":[{"type":"bold"}]},)"
                 R"({"type":"text","marks":[{"type":"bold"},{"type":"pasted"}],"text":"cd"},)"
                 R"({"type":"text","text":"ef","marks":[{"type":"bold"}]})"));
}

TEST(Expand, StaleOrMalformedRangesAreDropped) {
  // Length changed since storing: text kept, no marks.
  EXPECT_EQ(expand_pasted_text(para(R"({"type":"text","text":"abcdefg"})", R"({"pastedText":{"len":6,"at":[[0,6]]}})")),
            para(R"({"type":"text","text":"abcdefg"})"));
  EXPECT_EQ(expand_pasted_text(para(R"({"type":"text","text":"ab"})", R"({"pastedText":{"len":2.0,"at":[[0,2]]}})")),
            para(R"({"type":"text","text":"ab"})"));
  // Bad entries skipped one by one.
  EXPECT_EQ(expand_pasted_text(para(R"({"type":"text","text":"abcd"})",
                                    R"({"k":1,"pastedText":{"len":4,"at":[[2,1],[0,9],"x",[-1,2],[0.0,1],[3,4,"p"]]}})")),
            para(R"({"type":"text","text":"abc"},{"type":"text","marks":[{"type":"pasted"}],"text":"d"})", R"({"k":1})"));
}

TEST(ParsePastedRanges, Rules) {
  auto at = json::parse(R"([[0,2],[1,3,5],[3,3],[2,9],[1],{"a":1},[1,2,-1]])");
  ASSERT_TRUE(at.ok());
  auto r = parse_pasted_ranges(&*at, 4);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], (PastedRange{0, 2, false, 0}));
  EXPECT_EQ(r[1], (PastedRange{1, 3, true, 5}));
  EXPECT_EQ(r[2], (PastedRange{1, 2, false, 0}));
  EXPECT_TRUE(parse_pasted_ranges(nullptr, 4).empty());
}

TEST(InlineLength, Kinds) {
  auto v = json::parse(R"([{"type":"text","text":"\ud83d\ude00ab"},{"type":"text"},{"type":"hardBreak"},{"type":"image"}])");
  ASSERT_TRUE(v.ok());
  const auto& a = v->as_array();
  EXPECT_EQ(inline_length(a[0]), 3u);
  EXPECT_EQ(inline_length(a[1]), 0u);
  EXPECT_EQ(inline_length(a[2]), 1u);
  EXPECT_EQ(inline_length(a[3]), 1u);
}

TEST(CollapseExpand, NestedBlocksAndDeepInputEnd) {
  std::string in = R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"p","marks":[{"type":"pasted"}]}]}]}]})";
  std::string stored = collapse_pasted_text(in);
  EXPECT_NE(stored.find(R"("pastedText":{"len":1,"at":[[0,1]]})"), std::string::npos);
  EXPECT_EQ(expand_pasted_text(stored),
            R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","marks":[{"type":"pasted"}],"text":"p"}]}]}]})");

  json::Value v = *json::parse(R"({"type":"text","text":"w","marks":[{"type":"pasted"}]})");
  for (int i = 0; i < 3000; ++i) {
    json::Object o;
    o.set("type", json::Value("b"));
    json::Array a;
    a.push_back(std::move(v));
    o.set("content", json::Value(std::move(a)));
    v = json::Value(std::move(o));
  }
  collapse_pasted_marks(v);
  expand_pasted_ranges(v);
  SUCCEED();
}

}  // namespace
}  // namespace parvel::pasted_text
