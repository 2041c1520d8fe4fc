#include <gtest/gtest.h>

#include "db/clock.hpp"
#include "db/codex.hpp"
#include "db/documents.hpp"
#include "db/settings.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

class CodexTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = parvel::db::testing::open_memory(); }
  std::string order(const std::string& type) {
    auto rows = conn_.all<std::string>(
        "SELECT name || position FROM codex_entries WHERE entry_type = ?1 ORDER BY position, name",
        type);
    std::string out;
    for (const auto& r : *rows) out += (out.empty() ? "" : " ") + r;
    return out;
  }
  Connection conn_;
};

}  // namespace

TEST_F(CodexTest, EntriesGetPositionsPerType) {
  auto a = insert_codex_entry(conn_, "character", "A");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->position, 0);
  EXPECT_EQ(a->aliases, "[]");
  EXPECT_EQ(a->fields, "{}");
  EXPECT_EQ(a->created_at, a->updated_at);
  EXPECT_EQ(insert_codex_entry(conn_, "character", "B")->position, 1);
  EXPECT_EQ(insert_codex_entry(conn_, "item", "X")->position, 0);
  EXPECT_EQ(json::to_compact(*a).find("\"position\":0,"), json::to_compact(*a).find("\"position\""));
}

TEST_F(CodexTest, MoveTable) {
  std::vector<std::string> ids;
  for (const char* n : {"A", "B", "C"}) ids.push_back(insert_codex_entry(conn_, "t", n)->id);
  const std::string d = insert_codex_entry(conn_, "u", "D")->id;
  ASSERT_TRUE(move_codex_entry_rows(conn_, ids[2], "t", -5).ok());
  EXPECT_EQ(order("t"), "C0 A1 B2");
  ASSERT_TRUE(move_codex_entry_rows(conn_, ids[2], "t", 1000).ok());
  EXPECT_EQ(order("t"), "A0 B1 C2");
  // Another type: only the target is renumbered; the source keeps its gap.
  ASSERT_TRUE(conn_.execute("UPDATE codex_entries SET position = 7 WHERE id = ?1", d).ok());
  ASSERT_TRUE(move_codex_entry_rows(conn_, ids[0], "u", 0).ok());
  EXPECT_EQ(order("u"), "A0 D1");
  EXPECT_EQ(order("t"), "B1 C2");
  // Equal positions order by name before renumbering.
  ASSERT_TRUE(conn_.execute("UPDATE codex_entries SET position = 0 WHERE entry_type = 't'").ok());
  ASSERT_TRUE(move_codex_entry_rows(conn_, d, "t", 99).ok());
  EXPECT_EQ(order("t"), "B0 C1 D2");
  EXPECT_EQ(move_codex_entry_rows(conn_, "nope", "t", 0).error(), "Query returned no rows");
}

TEST_F(CodexTest, DeletingAnEntryCleansLinkedLists) {
  auto sys = *ensure_system_folders(conn_);
  const std::string e = insert_codex_entry(conn_, "character", "Hero")->id;
  auto add_doc = [&](const std::string& id, const std::string& links) {
    ASSERT_TRUE(conn_.execute("INSERT INTO documents (id, parent_id, name, doc_type, created_at, "
                              "updated_at, linked_entry_ids) VALUES (?1, ?2, ?1, 'scene', 't', "
                              "'t', ?3)",
                              id, sys.draft, links)
                    .ok());
  };
  add_doc("twice", "[\"" + e + "\",\"other\",\"" + e + "\"]");
  add_doc("bad", "{\"" + e + "\":1}");
  add_doc("unrelated", " [\"other\"] ");
  ASSERT_TRUE(conn_.execute("INSERT INTO timeline_events (id, title, created_at, updated_at, "
                            "linked_entry_ids) VALUES ('ev', 'E', 't', 't', ?1)",
                            "[\"" + e + "\"]")
                  .ok());
  const int64_t before = sqlite3_total_changes64(conn_.raw());
  ASSERT_TRUE(delete_codex_entry_rows(conn_, e).ok());
  EXPECT_EQ(sqlite3_total_changes64(conn_.raw()) - before, 3);  // entry, "twice", event
  EXPECT_EQ(*conn_.one<std::string>("SELECT linked_entry_ids FROM documents WHERE id='twice'"),
            "[\"other\"]");
  EXPECT_EQ(*conn_.one<std::string>("SELECT linked_entry_ids FROM documents WHERE id='unrelated'"),
            " [\"other\"] ");
  EXPECT_EQ(*conn_.one<std::string>("SELECT linked_entry_ids FROM timeline_events"), "[]");
  EXPECT_TRUE(delete_codex_entry_rows(conn_, "nothing").ok());
}

TEST_F(CodexTest, SectionsAndTypeOptions) {
  ASSERT_TRUE(seed_default_codex_sections(conn_).ok());
  auto s = insert_codex_section(conn_, "Factions", "flag");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->position, 4.0);
  const std::string e = insert_codex_entry(conn_, s->id, "Guild")->id;
  ASSERT_TRUE(delete_codex_section_rows(conn_, s->id).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entries WHERE id = ?1", e), 0);
  EXPECT_EQ(load_codex_sections(conn_)->size(), 4u);
  ASSERT_TRUE(conn_.execute_batch("INSERT INTO codex_type_options VALUES ('o2', 'c', 'Zed', NULL), "
                                  "('o1', 'c', 'Abe', '#f00');")
                  .ok());
  auto opts = *load_codex_type_options(conn_);
  ASSERT_EQ(opts.size(), 2u);
  EXPECT_EQ(opts[0].id, "o2");
  // An entry whose position is not an integer is left out; the rest load.
  ASSERT_TRUE(conn_.execute("UPDATE codex_entries SET position = 1.5").ok());
  ASSERT_TRUE(insert_codex_entry(conn_, "item", "Sword").ok());
  ASSERT_TRUE(conn_.execute("INSERT INTO codex_entries (id, entry_type, name, position, created_at, "
                            "updated_at) VALUES ('bad', 'item', 'Odd', 1.5, 't', 't')")
                  .ok());
  auto all = *load_all_codex_entries(conn_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Sword");
}

TEST_F(CodexTest, TemplatePropagation) {
  ASSERT_TRUE(insert_codex_template(conn_, "tpl", "Faction").ok());
  ASSERT_TRUE(insert_codex_template_section(conn_, "ts0", "tpl", "Early", 0).ok());
  std::vector<std::string> entries;
  for (const char* n : {"A", "B"}) {
    const std::string id = insert_codex_entry(conn_, "custom", n)->id;
    ASSERT_TRUE(conn_.execute("UPDATE codex_entries SET template_id = 'tpl' WHERE id = ?1", id).ok());
    entries.push_back(id);
  }
  ASSERT_TRUE(insert_codex_template_section(conn_, "ts1", "tpl", "Goals", 1).ok());
  ASSERT_TRUE(insert_codex_template_field(conn_, "tf1", "tpl", "Aim", "text", "[]", 0,
                                          std::string("ts1"))
                  .ok());
  ASSERT_TRUE(insert_codex_template_field(conn_, "tf2", "tpl", "Loose", "text", "[]", 1,
                                          std::nullopt)
                  .ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_sections WHERE template_section_id='ts1'"), 2);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_fields WHERE template_field_id='tf1'"), 2);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_fields WHERE template_field_id='tf2'"), 0);
  ASSERT_TRUE(write_codex_template_field(conn_, "tf1", "Goal", "textarea", "[]").ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_fields WHERE label='Goal' AND "
                         "field_type='textarea'"),
            2);
  // Deleting the template keeps the entries' sections and fields, detached.
  ASSERT_TRUE(delete_codex_template_rows(conn_, "tpl").ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_sections"), 2);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_fields"), 2);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_sections WHERE template_section_id IS "
                         "NOT NULL"),
            0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entries WHERE template_id IS NOT NULL"), 0);
}

TEST_F(CodexTest, TemplateSectionDeletionTakesCopies) {
  ASSERT_TRUE(insert_codex_template_with_sections(
                  conn_, "t", "T",
                  {{"First", {{"a", "text", ""}, {"b", "text", ""}, {"c", "text", ""}}},
                   {"Second", {{"d", "text", ""}, {"e", "textarea", ""}}}})
                  .ok());
  auto fields = conn_.all<std::string>(
      "SELECT s.title || s.position || ':' || f.label || f.position || f.options FROM "
      "codex_template_fields f JOIN codex_template_sections s ON s.id = f.section_id ORDER BY "
      "s.position, f.position");
  EXPECT_EQ(*fields, (std::vector<std::string>{"First0.0:a0.0[]", "First0.0:b1.0[]",
                                               "First0.0:c2.0[]", "Second1.0:d0.0[]",
                                               "Second1.0:e1.0[]"}));
  const std::string e = insert_codex_entry(conn_, "custom", "X")->id;
  ASSERT_TRUE(conn_.execute("UPDATE codex_entries SET template_id = 't' WHERE id = ?1", e).ok());
  const std::string second =
      *conn_.one<std::string>("SELECT id FROM codex_template_sections WHERE title = 'Second'");
  ASSERT_TRUE(insert_codex_template_section(conn_, "third", "t", "Third", 2).ok());
  ASSERT_TRUE(delete_codex_template_section_rows(conn_, "third").ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_sections"), 0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_template_sections"), 2);
  (void)second;
}

TEST_F(CodexTest, MigrationsAndSeeds) {
  // A character from before entry sections, a custom entry with field
  // descriptions and one with only reserved keys.
  ASSERT_TRUE(conn_.execute_batch(R"SQL(
    INSERT INTO codex_entries (id, entry_type, name, fields, created_at, updated_at) VALUES
      ('hero', 'character', 'Hero', '{"hair":"red","role":"x"}', 't', 't'),
      ('lore', 'custom', 'Lore', '{"category":"Magic","Power":"fire","__field_meta__":"{\"Power\":{\"type\":\"textarea\"}}"}', 't', 't'),
      ('plain', 'custom', 'Plain', '{"category":"Magic","notes":"n"}', 't', 't'),
      ('blade', 'weapon', 'Blade', '{"category":"Magic"}', 't', 't');
    INSERT INTO codex_type_options VALUES ('old', 'custom_category', 'Magic', '#123'),
      ('unused', 'custom_category', 'Misc', NULL);
  )SQL")
                  .ok());
  std::vector<std::string> logged;
  OpeningLog log = [&](std::string_view tag, std::string_view msg) {
    logged.push_back(std::string(tag) + ": " + std::string(msg));
  };
  EXPECT_FALSE(run_project_opening_steps(conn_, log));
  EXPECT_TRUE(logged.empty()) << logged[0];
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_sections WHERE entry_id='hero'"), 7);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_fields f JOIN codex_entry_sections s ON "
                         "s.id = f.section_id WHERE s.entry_id='hero'"),
            10);
  const std::string hair = *conn_.one<std::string>(
      "SELECT f.id FROM codex_entry_fields f JOIN codex_entry_sections s ON s.id = f.section_id "
      "WHERE s.entry_id='hero' AND f.label='Hair'");
  EXPECT_EQ(*conn_.one<std::string>("SELECT fields FROM codex_entries WHERE id='hero'"),
            "{\"" + hair + "\":\"red\",\"role\":\"x\"}");
  const std::string power = *conn_.one<std::string>(
      "SELECT f.id || ':' || f.field_type || ':' || f.options FROM codex_entry_fields f JOIN "
      "codex_entry_sections s ON s.id = f.section_id WHERE s.entry_id='lore' AND f.label='Power'");
  EXPECT_EQ(power.substr(36), ":textarea:[]");
  EXPECT_EQ(*conn_.one<std::string>("SELECT fields FROM codex_entries WHERE id='lore'"),
            "{\"" + power.substr(0, 36) + "\":\"fire\",\"category\":\"Magic\"}");
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_entry_sections WHERE entry_id='plain'"), 0);
  EXPECT_EQ(*conn_.one<std::string>("SELECT fields FROM codex_entries WHERE id='plain'"),
            "{\"category\":\"Magic\",\"notes\":\"n\"}");
  auto opts = conn_.all<std::string>(
      "SELECT category || '|' || name || '|' || COALESCE(color, '-') FROM codex_type_options "
      "ORDER BY category, name");
  EXPECT_EQ(*opts, (std::vector<std::string>{"custom_category:custom|Magic|#123",
                                             "custom_category:custom|Misc|-",
                                             "custom_category:weapon|Magic|#123"}));
  EXPECT_EQ(load_codex_sections(conn_)->size(), 4u);
  EXPECT_EQ(load_codex_templates(conn_)->size(), 3u);
  // The whole sequence again changes nothing.
  const std::string first = parvel::db::testing::dump(conn_);
  EXPECT_FALSE(run_project_opening_steps(conn_, log));
  ASSERT_TRUE(write_clean_shutdown(conn_, true).ok());
  EXPECT_TRUE(run_project_opening_steps(conn_, log));
  EXPECT_EQ(parvel::db::testing::dump(conn_), first);
  EXPECT_TRUE(logged.empty());
}

TEST_F(CodexTest, AFailingSeedLeavesNothingAndRetries) {
  // A template row with a built-in id blocks the seed half-way.
  ASSERT_TRUE(insert_codex_template(conn_, "builtin_location_template", "Mine").ok());
  EXPECT_FALSE(seed_builtin_codex_templates(conn_).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_templates"), 1);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_template_sections"), 0);
  EXPECT_FALSE(*metadata_flag_exists(conn_, "codex_builtin_templates_seeded"));
  ASSERT_TRUE(delete_codex_template_rows(conn_, "builtin_location_template").ok());
  ASSERT_TRUE(seed_builtin_codex_templates(conn_).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_templates"), 3);
  // A flag row of any value counts as done.
  ASSERT_TRUE(write_setting(conn_, "codex_sections_seeded", "0").ok());
  ASSERT_TRUE(seed_default_codex_sections(conn_).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM codex_sections"), 0);
}

TEST(CodexLists, RetainAndRemove) {
  std::vector<std::string> l{"a", "b", "a", "c"};
  remove_string_from_list(l, "a");
  EXPECT_EQ(l, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(retain_ids_not_in_set({"x", "y", "x"}, {"x"}), std::vector<std::string>{"y"});
}
