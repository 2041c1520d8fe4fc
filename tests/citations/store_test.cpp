// The stored list, the keeping of an unreadable stored text, and the count
// of citations in the project's documents.
#include <gtest/gtest.h>

#include "citations/usage.hpp"
#include "db/citation_sources.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"

using namespace parvel;
using namespace parvel::db;
using parvel::citations::CitationReference;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_project_db();
    ASSERT_TRUE(c.ok()) << c.error();
    conn_ = std::move(c).value();
  }
  std::optional<std::string> row(const char* key) {
    auto r = read_setting(conn_, key);
    return r.ok() ? *r : std::nullopt;
  }
  Connection conn_;
};

shared::CitationSource store_source(std::string id) {
  shared::CitationSource s;
  s.id = std::move(id);
  return s;
}

}  // namespace

TEST_F(StoreTest, StoredTextsThatReadAsEmpty) {
  EXPECT_TRUE(load_citation_sources(conn_).empty());  // no row
  for (const char* text : {"[]", R"({"id":"a"})", R"([{"id":"a"},{"title":"x"}])", R"([{"id":"a"}] x)",
                           R"([{"id":"a","id":"b"}])", "not json"}) {
    ASSERT_TRUE(write_setting(conn_, "citation_sources", text).ok());
    EXPECT_TRUE(load_citation_sources(conn_).empty()) << text;
  }
  ASSERT_TRUE(write_setting(conn_, "citation_sources", "  [{\"id\":\"a\"}, [\"b\"]]\n").ok());
  EXPECT_EQ(load_citation_sources(conn_).size(), 2u);
}

TEST_F(StoreTest, SaveReplacesWholeAndKeepsOrderAndDuplicates) {
  ASSERT_TRUE(write_citation_sources(conn_, {store_source("a"), store_source("a"), store_source("")}).ok());
  auto back = load_citation_sources(conn_);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].id, "");
  EXPECT_EQ(row("citation_sources")->rfind(R"([{"id":"a","source_type":"","title":"","authors":[],"editors":[],)", 0),
            0u);
  ASSERT_TRUE(write_citation_sources(conn_, {}).ok());
  EXPECT_EQ(*row("citation_sources"), "[]");
  EXPECT_FALSE(row("citation_sources_unreadable"));  // nothing unreadable was replaced
}

TEST_F(StoreTest, UnreadableTextIsKeptBeforeASave) {
  ASSERT_TRUE(write_setting(conn_, "citation_sources", R"({"id":"a"})").ok());
  ASSERT_TRUE(write_citation_sources(conn_, {}).ok());
  EXPECT_EQ(*row("citation_sources_unreadable"), R"({"id":"a"})");
  EXPECT_EQ(*row("citation_sources"), "[]");
  // A later unreadable text replaces the earlier copy; a readable one is not copied.
  ASSERT_TRUE(write_setting(conn_, "citation_sources", "[oops").ok());
  ASSERT_TRUE(write_citation_sources(conn_, {store_source("b")}).ok());
  EXPECT_EQ(*row("citation_sources_unreadable"), "[oops");
  ASSERT_TRUE(write_citation_sources(conn_, {}).ok());
  EXPECT_EQ(*row("citation_sources_unreadable"), "[oops");
}

TEST(CitationWalk, CollectsInDocumentOrder) {
  auto doc = tiptap::parse_doc_json(R"({"type":"doc","content":[
    {"type":"paragraph","content":[
      {"type":"text","text":"a"},
      {"type":"citationRef","attrs":{"sourceId":"A","locator":"  12 "}},
      {"type":"citationRef","attrs":{"sourceId":""}},
      {"type":"citationRef","attrs":{"sourceId":7}},
      {"type":"citationRef"},
      {"type":"citationRef","attrs":{"sourceId":"B","locator":5},
       "content":[{"type":"citationRef","attrs":{"sourceId":"inner"}}]},
      {"type":"footnote","attrs":{"noteContent":{"type":"doc","content":[
        {"type":"citationRef","attrs":{"sourceId":"note"}}]}}}
    ]},
    {"type":"blockquote","content":[{"type":"paragraph","content":[
      {"type":"citationRef","attrs":{"sourceId":" C "}}]}]}
  ]})");
  std::vector<CitationReference> refs;
  for (const auto& n : doc.content) citations::collect_citation_refs(n, refs);
  std::vector<CitationReference> want = {{"A", "  12 "}, {"B", ""}, {" C ", ""}};
  EXPECT_EQ(refs, want);
}

TEST_F(StoreTest, UsageCountsLeaveOutTheTrashesDirectChildren) {
  auto sys = ensure_system_folders(conn_);
  ASSERT_TRUE(sys.ok()) << sys.error();
  const std::string two = R"({"type":"doc","content":[{"type":"paragraph","content":[
      {"type":"citationRef","attrs":{"sourceId":"S"}},{"type":"citationRef","attrs":{"sourceId":"S"}},
      {"type":"citationRef","attrs":{"sourceId":"missing"}}]}]})";
  const std::string one = R"({"type":"doc","content":[{"type":"citationRef","attrs":{"sourceId":"S"}}]})";
  auto add = [&](const std::string& id, const std::string& parent, const std::string& content, int pos) {
    Document d;
    d.id = id;
    d.parent_id = parent;
    d.name = id;
    d.doc_type = "scene";
    d.position = pos;
    d.created_at = d.updated_at = "t";
    d.content = content;
    ASSERT_TRUE(insert_document(conn_, d).ok());
  };
  add("chapter", sys->draft, two, 0);
  add("blank", sys->draft, "   ", 1);
  add("trashed", sys->trash, one, 0);
  add("folder", sys->trash, "", 1);
  add("deeper", "folder", one, 0);
  auto counts = citations::count_citation_usage(conn_);
  ASSERT_TRUE(counts.ok()) << counts.error();
  std::map<std::string, uint32_t> want = {{"S", 3}, {"missing", 1}};
  EXPECT_EQ(*counts, want);
}
