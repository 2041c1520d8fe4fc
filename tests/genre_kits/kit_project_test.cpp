// The kit project writer over the fixture kits: what a starter project made
// from a kit holds.
#include "genre_kits/kit_project.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../support/temp_dir.hpp"
#include "db/project_db.hpp"
#include "genre_kits/kit_build.hpp"

using namespace parvel;
using namespace parvel::genre_kits;
using parvel::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kKits = fs::path(PARVEL_SOURCE_DIR) / "tests" / "genre_kits" / "fixtures" / "kits";

// Reads the kit's sources and writes its project into `folder`, keeping it.
Status write_fixture_project(const std::string& slug, size_t variant_index, const fs::path& folder,
                             const fs::path& archive) {
  const GenreKit* kit = nullptr;
  for (const auto& k : kit_table())
    if (k.slug == slug) kit = &k;
  const fs::path kit_folder = kKits / slug;
  const KitVariant variant = kit_variants(*kit, kit_folder)[variant_index];
  auto setup = parse_kit_setup(*read_kit_text(kit_folder / "setup.md"), variant.key);
  auto codex = parse_kit_codex(*read_kit_text(kit_folder / "codex.md"));
  auto front = parse_kit_pages(*read_kit_text(kit_folder / "front-matter.md"), variant.key);
  auto back = parse_kit_pages(*read_kit_text(kit_folder / "back-matter.md"), variant.key);
  std::optional<KitOutline> outline;
  if (variant.outline_path) outline = *parse_kit_outline(*read_kit_text(*variant.outline_path));
  const std::string checklist = *read_kit_text(kKits / "_shared" / "launch-checklist.md");
  return write_kit_project({folder, variant, setup->labels, setup->statuses, setup->columns, setup->plotlines,
                            setup->codex_sections, setup->word_target, codex->templates, *front, outline, *back,
                            kit_folder, checklist, codex->intro, archive});
}

std::vector<std::string> rows(db::Connection& conn, const std::string& sql) {
  auto r = conn.all<std::string>(sql);
  EXPECT_TRUE(r.ok()) << sql << ": " << r.error();
  return r.ok() ? *r : std::vector<std::string>{};
}

using Rows = std::vector<std::string>;

}  // namespace

TEST(WriteKitProject, RomanceOutline) {
  TempDir t;
  const fs::path folder = t.path / "scratch" / "Kit", archive = t.path / "Romance Outline.parveltemplate";
  auto written = write_fixture_project("romance", 0, folder, archive);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_TRUE(fs::is_directory(folder / "research" / "images"));
  auto conn = db::open_project_db_truncate(folder / "Kit.parvel");
  ASSERT_TRUE(conn.ok());
  auto& c = *conn;

  EXPECT_EQ(rows(c, "SELECT name || '|' || color || '|' || position FROM labels ORDER BY position"),
            (Rows{"Setup|#4a90d9|0", "Turn|#d94a4a|1"}));
  EXPECT_EQ(rows(c, "SELECT name || '|' || position FROM statuses ORDER BY position"),
            (Rows{"To do|0", "Drafted|1", "Revised|2"}));
  // Every kit status takes the colour of a new project's first status.
  auto fresh = db::open_project_db_truncate(t.path / "fresh.parvel");
  ASSERT_TRUE(fresh.ok());
  const Rows first_colour = rows(*fresh, "SELECT color FROM statuses ORDER BY position LIMIT 1");
  ASSERT_EQ(first_colour.size(), 1u);
  EXPECT_EQ(rows(c, "SELECT DISTINCT color FROM statuses"), first_colour);
  EXPECT_EQ(rows(c, "SELECT name || '|' || field_type || '|' || options || '|' || position FROM custom_field_defs "
                    "ORDER BY position"),
            (Rows{"Beat|text|[]|0.0", "Target %|text|[]|1.0", "Heat|dropdown|[\"Low\",\"Medium\",\"High\"]|2.0"}));
  EXPECT_EQ(rows(c, "SELECT name || '|' || icon FROM codex_sections"), (Rows{"Cast|users"}));
  const Rows templates = rows(c, "SELECT name FROM codex_templates ORDER BY name");
  EXPECT_EQ(std::count(templates.begin(), templates.end(), "Character"), 1);
  EXPECT_NE(std::find(templates.begin(), templates.end(), "Location"), templates.end());
  EXPECT_NE(std::find(templates.begin(), templates.end(), "Item"), templates.end());
  EXPECT_EQ(rows(c, "SELECT s.title || ':' || f.label || '@' || f.position FROM codex_template_fields f "
                    "JOIN codex_template_sections s ON s.id = f.section_id JOIN codex_templates t ON t.id = f.template_id "
                    "WHERE t.name = 'Character' ORDER BY f.position"),
            (Rows{"Heart:Wound@0.0", "Heart:Want@1.0", "Look:Age@2.0", "Look:Style@3.0"}));
  EXPECT_EQ(rows(c, "SELECT name FROM timeline_plotlines ORDER BY position"), (Rows{"Romance", "Career"}));
  EXPECT_EQ(rows(c, "SELECT key || '=' || value FROM project_metadata WHERE key LIKE 'manuscript_%' "
                    "AND key IN ('manuscript_target_words','manuscript_writing_days','manuscript_deadline') ORDER BY key"),
            (Rows{"manuscript_deadline=", "manuscript_target_words=80000", "manuscript_writing_days=0,1,2,3,4,5,6"}));
  EXPECT_EQ(rows(c, "SELECT value FROM project_metadata WHERE key = 'project_title'"), (Rows{"Romance Outline"}));

  const std::string draft = "(SELECT id FROM documents WHERE system_role = 'draft')";
  EXPECT_EQ(rows(c, "SELECT name || '|' || doc_type || '|' || position FROM documents WHERE parent_id = " + draft +
                        " ORDER BY position"),
            (Rows{"Title Page|title_page|0", "Dedication|dedication|1", "One|part|2", "C|chapter|3", "Two|part|4",
                  "About the Author|about_author|5"}));
  EXPECT_EQ(rows(c, "SELECT d.name || '|' || d.position FROM documents d JOIN documents p ON p.id = d.parent_id "
                    "WHERE p.name = 'One' ORDER BY d.position"),
            (Rows{"A (1 of 2)|0", "A (2 of 2)|1", "B|2"}));
  EXPECT_EQ(rows(c, "SELECT notes FROM documents WHERE name = 'A (1 of 2)'"),
            (Rows{"Where it falls: around 10-12% (the meet) of the book, about 8,000 to 9,500 words in (of a "
                  "80,000-word draft). A guide, not a rule.\n\nFirst line wraps here.\n\nSecond paragraph."}));
  EXPECT_EQ(rows(c, "SELECT l.name || '|' || s.name || '|' || d.synopsis FROM documents d JOIN labels l ON l.id = "
                    "d.label_id JOIN statuses s ON s.id = d.status_id WHERE d.name = 'B'"),
            (Rows{"Turn|To do|Things turn."}));
  EXPECT_EQ(rows(c, "SELECT f.name || '=' || v.value FROM document_custom_field_values v JOIN custom_field_defs f "
                    "ON f.id = v.field_def_id JOIN documents d ON d.id = v.document_id WHERE d.name = 'D' ORDER BY f.name"),
            (Rows{"Beat=D", "Target %=90-100%"}));
  EXPECT_EQ(rows(c, "SELECT notes FROM documents WHERE name = 'Dedication'"), (Rows{"One line."}));

  EXPECT_EQ(rows(c, "SELECT d.name || '|' || d.doc_type || '|' || d.position FROM documents d JOIN documents f ON "
                    "f.id = d.parent_id WHERE f.name = 'Kit notes' ORDER BY d.position"),
            (Rows{"Start here|note|0", "Beat map|note|1", "About the kit|note|2", "Front note|note|3",
                  "Launch checklist|note|4", "Codex sheets: what goes where|note|5"}));
  const Rows beat_map = rows(c, "SELECT content FROM documents WHERE name = 'Beat map'");
  EXPECT_EQ(beat_map[0].find("hidden"), std::string::npos);
  const Rows checklist = rows(c, "SELECT content FROM documents WHERE name = 'Launch checklist'");
  EXPECT_NE(checklist[0].find("\u2610 Proof read"), std::string::npos) << checklist[0];
  const Rows sheets = rows(c, "SELECT content FROM documents WHERE name = 'Codex sheets: what goes where'");
  EXPECT_NE(sheets[0].find("What hurt them before the story."), std::string::npos) << sheets[0];
  EXPECT_EQ(rows(c, "SELECT json_extract(value, '$.book_metadata.language') || '|' || json_extract(value, "
                    "'$.body_size_pt') FROM project_metadata WHERE key = 'project_style'"),
            (Rows{"en-US|11.5"}));
}

TEST(WriteKitProject, BringVariantAndFailures) {
  TempDir t;
  auto written = write_fixture_project("romance", 1, t.path / "bring" / "Kit", t.path / "bring.parveltemplate");
  ASSERT_TRUE(written.ok()) << written.error();
  auto conn = db::open_project_db_truncate(t.path / "bring" / "Kit" / "Kit.parvel");
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(rows(*conn, "SELECT name FROM documents WHERE parent_id = (SELECT id FROM documents WHERE system_role = "
                        "'draft') ORDER BY position"),
            (Rows{"Title Page", "Dedication", "About the Author"}));
  EXPECT_EQ(rows(*conn, "SELECT name FROM labels ORDER BY position"), (Rows{"Setup", "Turn", "Bring only"}));
  EXPECT_EQ(rows(*conn, "SELECT d.name FROM documents d JOIN documents f ON f.id = d.parent_id WHERE f.name = "
                        "'Kit notes' ORDER BY d.position")[0],
            "Beat map");

  // An older archive that cannot be deleted stops the writer before the archive.
  fs::create_directories(t.path / "blocked.parveltemplate" / "x");
  auto blocked = write_fixture_project("romance", 0, t.path / "b" / "Kit", t.path / "blocked.parveltemplate");
  EXPECT_EQ(blocked.error(), "Is a directory");
  fs::remove(t.path / "blocked.parveltemplate" / "x");
  blocked = write_fixture_project("romance", 0, t.path / "c" / "Kit", t.path / "blocked.parveltemplate");
  EXPECT_EQ(blocked.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(t.path / "blocked.parveltemplate"));
}

TEST(KitNoteFiles, OrderAndVariants) {
  const struct {
    std::string_view key;
    std::vector<std::string> names;
  } cases[] = {
      {"literary", {"craft-notes.md", "pacing.md", "voice-literary.md"}},
      {"memoir", {"craft-notes.md", "pacing.md", "voice-memoir.md"}},
      {"bring", {"craft-notes.md", "pacing.md", "voice-literary.md", "voice-memoir.md"}},
      {"outline", {"craft-notes.md", "pacing.md"}},
  };
  for (const auto& c : cases) {
    auto files = kit_note_files(kKits / "literary-memoir", c.key);
    ASSERT_TRUE(files.ok());
    std::vector<std::string> names;
    for (const auto& f : *files) names.push_back(f.filename().string());
    EXPECT_EQ(names, c.names) << c.key;
  }
  EXPECT_EQ(kit_note_files(kKits / "_shared", "outline").error(), "No such file or directory");
  EXPECT_EQ(kit_archive_name("Romance: Bring Your Manuscript"), "Romance - Bring Your Manuscript.parveltemplate");
}
