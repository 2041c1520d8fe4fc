#include <gtest/gtest.h>

#include "db/codex.hpp"
#include "db/codex_series.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;

TEST(CodexSeries, LookupsAndOrder) {
  Connection c = parvel::db::testing::open_memory();
  EXPECT_EQ(*query_next_section_position(c), 0.0);
  EXPECT_EQ(*query_next_entry_position(c, "character"), 0);
  ASSERT_TRUE(c.execute_batch(R"SQL(
    INSERT INTO codex_sections VALUES ('s1', ' Characters ', 'book-user', 1), ('s2', 'Tabbed	', 'x', 0),
      ('s3', 'Élan', 'x', 2);
    INSERT INTO codex_entries (id, entry_type, name, position, created_at, updated_at) VALUES
      ('e1', 's1', 'anna', 1, 't', 't'), ('e2', 's1', 'ANNA', 0, 't', 't'),
      ('e3', 'zz', 'orphan', 0, 't', 't'), ('e4', 's2', 'beta', 0, 't', 't'),
      ('e5', 'aa', 'other', 0, 't', 't');
    INSERT INTO codex_type_options VALUES ('o', 'cat', 'Magic', NULL);
  )SQL")
                  .ok());
  EXPECT_EQ(*query_section_id_by_name(c, "characters"), "s1");
  EXPECT_EQ(query_section_id_by_name(c, "tabbed").error(), "Query returned no rows");
  EXPECT_EQ(query_section_id_by_name(c, "élan").error(), "Query returned no rows");
  EXPECT_EQ(*query_section_id_by_name(c, "Élan"), "s3");
  EXPECT_EQ(*query_entry_id_by_type_and_name(c, "s1", " Anna"), "e2");
  EXPECT_EQ(*query_next_section_position(c), 3.0);
  EXPECT_EQ(*query_next_entry_position(c, "s1"), 2);
  EXPECT_TRUE(query_type_option_exists(c, "cat", " magic ").ok());
  EXPECT_FALSE(query_type_option_exists(c, "other", "Magic").ok());
  auto entries = *query_map_entries_with_section(c);
  std::string order;
  for (const auto& e : entries) order += e.id + " ";
  EXPECT_EQ(order, "e4 e2 e1 e5 e3 ");
  EXPECT_TRUE(query_dropdown_field_ids(c, "e1")->empty());
  EXPECT_EQ(*query_section_name_icon(c, "s2"), (std::pair<std::string, std::string>{"Tabbed\t", "x"}));
}
