#include <gtest/gtest.h>

#include "db/documents.hpp"
#include "db/settings.hpp"
#include "db/style_store.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;
using theme_config::ProjectStyleConfig;

namespace {

class StyleStoreTest : public parvel::db::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    conn_ = parvel::db::testing::open_memory();
  }
  std::string stored() { return **read_setting(conn_, "project_style"); }
  Connection conn_;
};

}  // namespace

TEST_F(StyleStoreTest, NoRowGivesTheDefault) {
  auto s = load_project_style(conn_);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(theme_config::style_to_compact(*s),
            theme_config::style_to_compact(theme_config::default_project_style()));
  ASSERT_TRUE(store_project_style(conn_, *s).ok());
  // The value form of the style, written compactly (single floats widened).
  EXPECT_TRUE(stored() == json::to_string(theme_config::style_to_value(*s)));
}

TEST_F(StyleStoreTest, UnreadableNestedValueSurvivesUnchangedStores) {
  json::Value v = theme_config::style_to_value(theme_config::default_project_style());
  const float default_sink = theme_config::default_project_style().chapter_header.sink_pct;
  v.as_object().find("chapter_header")->as_object().set("sink_pct", json::Value("odd"));
  v.as_object().erase("forced_edge");
  const std::string text = json::to_string(v);
  ASSERT_TRUE(write_setting(conn_, "project_style", text).ok());

  auto loaded = load_project_style(conn_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->chapter_header.sink_pct, default_sink);
  EXPECT_EQ(stored(), text);  // a load changes nothing

  ASSERT_TRUE(store_project_style(conn_, *loaded).ok());
  EXPECT_NE(stored().find("\"sink_pct\":\"odd\""), std::string::npos);
  loaded->chapter_header.sink_pct = 42;
  ASSERT_TRUE(store_project_style(conn_, *loaded).ok());
  EXPECT_EQ(stored().find("\"sink_pct\":\"odd\""), std::string::npos);
  EXPECT_EQ(load_project_style(conn_)->chapter_header.sink_pct, 42);
}

TEST_F(StyleStoreTest, UnreadableTopLevelSizeFallsBackAndIsKept) {
  json::Value v = theme_config::style_to_value(theme_config::default_project_style());
  v.as_object().set("body_size_pt", json::Value("x"));
  v.as_object().set("body_font", json::Value("lora"));
  const std::string text = json::to_string(v);
  ASSERT_TRUE(write_setting(conn_, "project_style", text).ok());

  auto loaded = load_project_style(conn_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->body_size_pt, 11.0f);
  EXPECT_EQ(loaded->body_font, theme_config::BodyFont::Lora);
  // Stored unchanged, the unreadable value and the unknown key stay where they were.
  ASSERT_TRUE(store_project_style(conn_, *loaded).ok());
  EXPECT_EQ(stored(), text);

  // Completion keeps a key this build does not know, after the known ones.
  v.as_object().set("made_by_a_newer_build", json::Value(json::Array{json::Value(1)}));
  auto [filled, rejected] = fill_style_defaults(v);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0], StyleKeyPath{"body_size_pt"});
  EXPECT_EQ(filled.as_object().members().back().first, "made_by_a_newer_build");
  EXPECT_EQ(filled.find("body_size_pt")->number(), 11.0);
}

TEST_F(StyleStoreTest, ValuesThatAreNotAStyle) {
  for (const char* text : {"5", "[1,2]"}) {
    ASSERT_TRUE(write_setting(conn_, "project_style", text).ok());
    auto s = load_project_style(conn_);
    ASSERT_TRUE(s.ok()) << text;
    EXPECT_EQ(theme_config::style_to_compact(*s),
              theme_config::style_to_compact(theme_config::default_project_style()));
  }
  ASSERT_TRUE(write_setting(conn_, "project_style", "{not json").ok());
  EXPECT_FALSE(load_project_style(conn_).ok());
  ASSERT_TRUE(store_project_style(conn_, theme_config::default_project_style()).ok());
  EXPECT_TRUE(load_project_style(conn_).ok());
}

TEST_F(StyleStoreTest, ProjectAuthorFallsBackToTheStyle) {
  ProjectStyleConfig s = theme_config::default_project_style();
  s.book_metadata.author = "  Ann Writer ";
  ASSERT_TRUE(store_project_style(conn_, s).ok());
  EXPECT_EQ(read_project_author(conn_), "Ann Writer");
  ASSERT_TRUE(write_setting(conn_, "project_author", "  ").ok());
  EXPECT_EQ(read_project_author(conn_), "Ann Writer");
  ASSERT_TRUE(write_setting(conn_, "project_author", " Bo ").ok());
  EXPECT_EQ(read_project_author(conn_), " Bo ");
}

TEST_F(StyleStoreTest, StrippingATemplateCopy) {
  auto sys = *ensure_system_folders(conn_);
  ASSERT_TRUE(conn_.execute_batch(
                      "INSERT INTO documents (id, parent_id, name, doc_type, created_at, updated_at) "
                      "VALUES ('keep', '" + sys.draft + "', 'Keep', 'scene', 't', 't'), "
                      "('gone', '" + sys.trash + "', 'Gone', 'scene', 't', 't');"
                      "INSERT INTO snapshots (id, document_id, content, message, created_at) VALUES "
                      "('s', 'keep', '', '', 't');"
                      "INSERT INTO writing_activity (date, words_written) VALUES ('2026-01-01', 5);"
                      "INSERT INTO project_metadata VALUES ('project_author', 'A'), "
                      "('clean_shutdown', '0'), ('last_open_doc_id', 'keep');")
                  .ok());
  ProjectStyleConfig s = theme_config::default_project_style();
  s.book_metadata.title = "Title";
  s.book_metadata.is_fiction = true;
  ASSERT_TRUE(store_project_style(conn_, s).ok());
  ASSERT_TRUE(strip_project_for_template(conn_).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents WHERE id IN ('keep', 'gone')"), 1);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM snapshots"), 0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM writing_activity"), 0);
  EXPECT_FALSE(read_setting(conn_, "project_author")->has_value());
  EXPECT_FALSE(read_setting(conn_, "last_open_doc_id")->has_value());
  EXPECT_TRUE(read_clean_shutdown(conn_));
  auto after = *load_project_style(conn_);
  EXPECT_EQ(after.book_metadata.title, "");
  EXPECT_FALSE(after.book_metadata.is_fiction);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM labels"), 6);
}
