// The preview and the import on two books held in memory: matching, sections,
// templates, fields, pictures and type options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codex_import/codex_import.hpp"
#include "db/project_db.hpp"
#include "../support/temp_dir.hpp"

using namespace parvel;
using namespace parvel::codex_import;
namespace fs = std::filesystem;

namespace {

// Gives a separate in-memory project database on each call, prepared for the codex import, so a
// test can hold two books that share nothing.
db::Connection book() {
  auto c = db::open_project_db();
  EXPECT_TRUE(c.ok());
  EXPECT_TRUE(prepare_series_book_codex(*c).ok());
  return std::move(*c);
}

// A failed batch prints its SQL. The ASSERT leaves this helper alone, and the test goes on.
void run(db::Connection& c, const std::string& sql) { ASSERT_TRUE(c.execute_batch(sql).ok()) << sql; }

// The values are pasted into the statement as they are, so none may contain a single quote. The
// fixed creation time lets a later test tell whether an update kept the open book's own.
std::string entry_sql(const std::string& id, const std::string& section, const std::string& name,
                      const std::string& fields = "{}", int position = 0) {
  return "INSERT INTO codex_entries (id, entry_type, name, fields, position, created_at, updated_at) "
         "VALUES ('" + id + "','" + section + "','" + name + "','" + fields + "'," +
         std::to_string(position) + ",'2024-01-01T00:00:00Z','2024-01-01T00:00:00Z');";
}

// "id:section:name@position" of every entry, in id order.
std::string entries_of(db::Connection& c) {
  auto rows = c.all_map<std::string>(
      "SELECT id || ':' || entry_type || ':' || name || '@' || position FROM codex_entries ORDER BY id",
      [](const db::Row& r) { return r.text(0); });
  std::string out;
  // Names are printed with their own spaces, so " ann " shows up as such in an expected string.
  for (const auto& r : *rows) out += (out.empty() ? "" : " ") + r;
  return out;
}

// Moves the two folders to the end so that tests without pictures can leave them out. No folder
// stands for a book that lives in memory only.
Result<CodexImportSummary> import(db::Connection& other, db::Connection& open,
                                  std::vector<std::string> ids,
                                  std::optional<fs::path> source = std::nullopt,
                                  std::optional<fs::path> target = std::nullopt) {
  return import_codex_from_book(other, source, open, target, ids);
}

}  // namespace

// Each case: rows of the other book and of the open book, the ids chosen, the
// summary and the open book's entries afterwards.
TEST(CodexImport, MatchingAndIdCollisions) {
  struct Case {
    const char* what;
    std::string other_sql;
    std::string open_sql;
    std::vector<std::string> ids;
    uint64_t added, updated;
    std::string entries;
  };
  // A new entry goes one past the highest position in its section, 4 + 1 = 5 in the first case, or
  // to 0 in an empty one. An update keeps the open book's id, section and position and changes the
  // name. In the Ann case the ids are given as b, a, but the entries are taken in book order: a is
  // added at 0, then b matches it by name and overwrites it with " ann ".
  const Case cases[] = {
      {"new entry keeps its id, goes last in its section", entry_sql("m", "character", "Mara"),
       entry_sql("x", "character", "Xan", "{}", 4), {"m"}, 1, 0,
       "m:character:Mara@5 x:character:Xan@4"},
      {"same id updates in place, whatever its name and section",
       entry_sql("m", "location", "Mara"), entry_sql("m", "character", "Someone", "{}", 3), {"m"}, 0, 1,
       "m:character:Mara@3"},
      {"same section and name apart from case and spaces", entry_sql("m", "character", "tom"),
       entry_sql("t", "character", " TOM ", "{}", 2), {"m"}, 0, 1, "t:character:tom@2"},
      {"lowest position wins among equal names", entry_sql("m", "character", "tom"),
       entry_sql("t1", "character", "Tom", "{}", 5) + entry_sql("t2", "character", "tom", "{}", 1),
       {"m"}, 0, 1, "t1:character:Tom@5 t2:character:tom@1"},
      {"same name in another section is no match", entry_sql("m", "character", "Tom"),
       entry_sql("t", "item", "Tom"), {"m"}, 1, 0, "m:character:Tom@0 t:item:Tom@0"},
      {"two equal names of one chosen section: added, then updated",
       entry_sql("a", "character", "Ann") + entry_sql("b", "character", " ann ", "{}", 1), "", {"b", "a"},
       1, 1, "a:character: ann @0"},
      {"ids the other book lacks are ignored; duplicates count once", entry_sql("m", "character", "Mara"),
       "", {"nope", "m", "m"}, 1, 0, "m:character:Mara@0"},
      {"a section named alike receives the entry",
       "INSERT INTO codex_sections VALUES ('s-b','  ALLIES','users',9);" + entry_sql("z", "s-b", "Zed"),
       "INSERT INTO codex_sections VALUES ('s-a','allies','x',5);", {"z"}, 1, 0, "z:s-a:Zed@0"},
      {"a new section keeps its id", "INSERT INTO codex_sections VALUES ('s-b','Allies','users',9);" +
       entry_sql("z", "s-b", "Zed"), "", {"z"}, 1, 0, "z:s-b:Zed@0"},
      {"an entry whose section is missing keeps its entry_type", entry_sql("o", "gone", "Orphan"), "",
       {"o"}, 1, 0, "o:gone:Orphan@0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pair for each case, so rows and ids can repeat from case to case.
    db::Connection other = book(), open = book();
    run(other, c.other_sql);
    if (!c.open_sql.empty()) run(open, c.open_sql);
    auto r = import(other, open, c.ids);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->added, c.added);
    EXPECT_EQ(r->updated, c.updated);
    EXPECT_EQ(entries_of(open), c.entries);
  }
}

// Both entries belong to a section the open book lacks. The first brings it in and the second must
// find it there, not make another.
TEST(CodexImport, NewSectionIsMadeOnceAtTheEnd) {
  db::Connection other = book(), open = book();
  run(other, "INSERT INTO codex_sections VALUES ('s-b','Allies','users',1);" + entry_sql("z", "s-b", "Zed") +
                 entry_sql("y", "s-b", "Yan", "{}", 1));
  ASSERT_TRUE(import(other, open, {"z", "y"}).ok());
  auto sections = open.all_map<std::string>(
      "SELECT id || '|' || name || '|' || icon || '|' || position FROM codex_sections ORDER BY position",
      [](const db::Row& r) { return r.text(0); });
  ASSERT_EQ(sections->size(), 5u);
  // The open book already had four sections, so the fifth gets position 4, not the 1 it had in its
  // own book. The column holds a real number, hence "4.0".
  EXPECT_EQ(sections->back(), "s-b|Allies|users|4.0");
}

TEST(CodexImport, UpdatedEntryTakesTheImportedSectionsFieldsAndTemplate) {
  db::Connection other = book(), open = book();
  // Foreign keys are off so that tf2 can name a template section that doesn't exist. In the
  // entry's fields, "f1" is the id of one of its own fields, "media" is a string that itself holds
  // JSON for a single file name, and "role" is an ordinary key.
  run(other, R"SQL(
    PRAGMA foreign_keys=OFF;
    INSERT INTO codex_templates VALUES ('tpl','Ship');
    INSERT INTO codex_template_sections VALUES ('ts1','tpl','Hull',0);
    INSERT INTO codex_template_fields VALUES ('tf1','tpl','Length','text','[]',0,'ts1'),
      ('tf2','tpl','Flag','dropdown','["a"]',1,'ts-missing');
    INSERT INTO codex_entries (id, entry_type, name, aliases, portrait_path, fields, position, created_at,
      updated_at, template_id)
      VALUES ('s', 'item', 'Swift', '["S"]', 'p.png', '{"f1":"40m","media":"\"a.png\"","role":"ship"}', 0,
      'then', 'then', 'tpl');
    INSERT INTO codex_entry_sections VALUES ('es1','s','Hull',0,'ts1');
    INSERT INTO codex_entry_fields VALUES ('f1','es1','Length','text','[]',0,'tf1');
    INSERT INTO image_names VALUES ('p.png','Portrait of the Swift'), ('a.png', 'Deck');
  )SQL");
  // This entry matches by section and name. Its own section and field must give way to the
  // imported ones, while its name for a.png must survive.
  run(open, entry_sql("old", "item", "swift", "{\"x\":\"kept?\"}") +
                "INSERT INTO codex_entry_sections VALUES ('oes','old','Old',0,NULL);"
                "INSERT INTO codex_entry_fields VALUES ('of','oes','Old','text','[]',0,NULL);"
                "INSERT INTO image_names VALUES ('a.png','Mine');");
  auto r = import(other, open, {"s"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->updated, 1u);
  // The template came with its ids; the field of a missing section has none.
  EXPECT_EQ(*open.one<std::string>("SELECT name FROM codex_templates WHERE id='tpl'"), "Ship");
  // The link between field and section still holds after the copy because the template's ids are
  // kept.
  EXPECT_EQ(*open.one<std::string>("SELECT section_id FROM codex_template_fields WHERE id='tf1'"), "ts1");
  EXPECT_EQ(*open.count("SELECT COUNT(*) FROM codex_template_fields WHERE id='tf2' AND section_id IS NULL"), 1);
  // The old sections went; the new ones have fresh ids and keep their template links.
  EXPECT_EQ(*open.count("SELECT COUNT(*) FROM codex_entry_sections WHERE id='oes'"), 0);
  EXPECT_EQ(*open.count("SELECT COUNT(*) FROM codex_entry_fields WHERE id='of'"), 0);
  // The new ids aren't known beforehand, so the field is looked up through its template links,
  // which also proves that both links were carried over.
  auto field = open.one<std::string>(
      "SELECT f.id FROM codex_entry_fields f JOIN codex_entry_sections s ON s.id=f.section_id "
      "WHERE s.entry_id='old' AND s.template_section_id='ts1' AND f.template_field_id='tf1'");
  ASSERT_TRUE(field.ok()) << field.error();
  // The other book's id isn't reused for the field.
  EXPECT_NE(*field, "f1");
  // An open book in memory copies no picture but keeps its names; its own
  // display names stay.
  auto row = open.one_with(
      "SELECT name, aliases, portrait_path, fields, template_id, created_at FROM codex_entries WHERE id='old'",
      [](const db::Row& r) -> Result<std::vector<std::string>> {
        std::vector<std::string> v;
        // A NULL column is turned into the word NULL, so that it can be compared like the others.
        for (int i = 0; i < 6; ++i) v.push_back(r.opt_text(i)->value_or("NULL"));
        return v;
      });
  // The key "f1" has become the new field's id, so the value 40m still belongs to the right field.
  // The single media name is now a list of one, and "role" is unchanged. The creation time is the
  // open book's own, not the "then" of the import.
  EXPECT_EQ(*row, (std::vector<std::string>{"Swift", "[\"S\"]", "p.png",
                                            "{\"" + *field + "\":\"40m\",\"media\":\"[\\\"a.png\\\"]\",\"role\":\"ship\"}",
                                            "tpl", "2024-01-01T00:00:00Z"}));
  EXPECT_EQ(*open.one<std::string>("SELECT display_name FROM image_names WHERE filename='p.png'"),
            "Portrait of the Swift");
  // Both books name a.png, and the open book's "Mine" wins over "Deck". For p.png it had no name,
  // so the imported one was taken.
  EXPECT_EQ(*open.one<std::string>("SELECT display_name FROM image_names WHERE filename='a.png'"), "Mine");
}

TEST(CodexImport, PicturesComeFromTheOtherBooksFolders) {
  test_support::TempDir tmp;
  const fs::path src = tmp.path / "B", dst = tmp.path / "A";
  fs::create_directories(src / "images");
  // The two picture folders differ in case, and both have to be recognised for the checks below to
  // hold.
  fs::create_directories(dst / "Images");
  std::ofstream(src / "images" / "p.png") << "portrait bytes";
  std::ofstream(src / "images" / "m1.png") << "media one";
  // Both books have a here.png with different content, to show which one survives.
  std::ofstream(src / "images" / "here.png") << "theirs";
  std::ofstream(dst / "Images" / "here.png") << "ours";
  db::Connection other = book(), open = book();
  // E's portrait is a Windows-like path with mixed slashes and a space at the end. Its media
  // string lists a good name, a missing file, a number, an empty string and a name the open book
  // already has. F has "..", which is no file name, and media that doesn't parse. G's portrait is
  // missing, and its media is a real array and not a string.
  run(other, "INSERT INTO codex_entries (id, entry_type, name, portrait_path, fields, created_at, updated_at) "
             "VALUES ('e','character','E','C:\\pics/p.png ',"
             "'{\"media\":\"[\\\"m1.png\\\",\\\"gone.png\\\",7,\\\"\\\",\\\"here.png\\\"]\"}','t','t'),"
             "('f','character','F','..','{\"media\":\"not json\"}','t','t'),"
             "('g','character','G','gone.png','{\"media\":[\"kept as is\"]}','t','t');");
  auto r = import(other, open, {"e", "f", "g"}, src, dst);
  ASSERT_TRUE(r.ok()) << r.error();
  // The copies go to .parvel-assets, a folder the test didn't make, so the import creates it.
  EXPECT_EQ(test_support::slurp(dst / ".parvel-assets" / "p.png"), "portrait bytes");
  EXPECT_EQ(test_support::slurp(dst / ".parvel-assets" / "m1.png"), "media one");
  // The open book already has a picture of this name in Images, so nothing is copied and its bytes
  // stay.
  EXPECT_FALSE(fs::exists(dst / ".parvel-assets" / "here.png"));
  EXPECT_EQ(test_support::slurp(dst / "Images" / "here.png"), "ours");
  auto read = [&](const char* col, const char* id) {
    // A column name can't be bound as a parameter, so it is joined into the text, while the id is
    // bound. COALESCE lets a missing portrait be read as the word NULL.
    return *open.one<std::string>(std::string("SELECT COALESCE(") + col + ", 'NULL') FROM codex_entries WHERE id=?1", id);
  };
  EXPECT_EQ(read("portrait_path", "e"), "p.png");
  // Kept are the file that was copied and the one already present. The missing file, the number
  // and the empty string are left out.
  EXPECT_EQ(read("fields", "e"), "{\"media\":\"[\\\"m1.png\\\",\\\"here.png\\\"]\"}");
  EXPECT_EQ(read("portrait_path", "f"), "NULL");
  // Media that can't be parsed becomes an empty list, still stored as a string.
  EXPECT_EQ(read("fields", "f"), "{\"media\":\"[]\"}");
  EXPECT_EQ(read("portrait_path", "g"), "NULL");
  // Only a string is treated as a picture list, so a real array passes through unchanged, even
  // with a name that has no file.
  EXPECT_EQ(read("fields", "g"), "{\"media\":[\"kept as is\"]}");
}

TEST(CodexImport, TypeOptionsOfBuiltInCategoriesAndImportedSections) {
  db::Connection other = book(), open = book();
  // The options are cleared first so that just the rows given here count. They cover a new option,
  // one that differs from the open book's by case and spaces, options for two custom sections and
  // one of an unknown category.
  run(other, "DELETE FROM codex_type_options;"
             "INSERT INTO codex_sections VALUES ('s-b','Allies','users',9), ('s-c','Foes','x',10);" +
                 entry_sql("z", "s-b", "Zed") +
                 "INSERT INTO codex_type_options VALUES ('1','character_role','Mentor','#fff'),"
                 "('2','character_role',' hero ',NULL),('3','custom_category:s-b','Friend',NULL),"
                 "('4','custom_category:s-c','Enemy',NULL),('5','other','X',NULL),('6','item_type','Tool',NULL);");
  run(open, "DELETE FROM codex_type_options;"
            "INSERT INTO codex_type_options VALUES ('h','character_role','Hero',NULL);");
  auto options = [&]() {
    auto rows = open.all_map<std::string>(
        "SELECT category || '=' || name || '=' || COALESCE(color,'-') FROM codex_type_options ORDER BY 1",
        [](const db::Row& r) { return r.text(0); });
    std::string out;
    for (const auto& s : *rows) out += s + ";";
    return out;
  };
  // With no entry chosen, Mentor and Tool still arrive. " hero " counts as the Hero already there,
  // and neither custom section has been imported, so their options stay behind.
  auto none = import(other, open, {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->added + none->updated, 0u);
  EXPECT_EQ(options(), "character_role=Hero=-;character_role=Mentor=#fff;item_type=Tool=-;");
  ASSERT_TRUE(import(other, open, {"z"}).ok());
  // Zed brings the section s-b, and with it Friend. Nothing of s-c was chosen, so Enemy stays out.
  // Mentor and Tool are listed once, so a second import adds no doubles.
  EXPECT_EQ(options(), "character_role=Hero=-;character_role=Mentor=#fff;custom_category:s-b=Friend=-;item_type=Tool=-;");
}

TEST(CodexImport, FieldKeysKeepTheirOrder) {
  auto obj = json::parse(R"({"b":1,"old":2,"a":{"x":1},"role":"r"})");
  // The renamed key stays in its old place between "b" and "a", and a mapping for a key that isn't
  // there does nothing.
  json::Object out = remap_codex_field_keys(obj->as_object(), {{"old", "new"}, {"absent", "z"}});
  EXPECT_EQ(json::to_string(json::Value(out)), R"({"b":1,"new":2,"a":{"x":1},"role":"r"})");
}

TEST(CodexImport, PreviewListsSectionDetailAndWhatIsHere) {
  db::Connection other = book(), open = book();
  // Each row takes another way to its detail. Mara's blank role gives way to her type, Tom's role
  // is trimmed and wins over his type, Zed's fields don't parse and give nothing, and the orphan
  // has neither role nor type but a dropdown field whose value is used.
  run(other, "INSERT INTO codex_sections VALUES ('s-b','Allies','users',9);" +
                 entry_sql("m", "character", "Mara", R"({"role":"  ","type":"Captain"})") +
                 entry_sql("t", "character", "Tom", R"({"role":" Cook ","type":"x"})", 1) +
                 entry_sql("z", "s-b", "Zed", "not json") + entry_sql("o", "gone", "Orphan", R"({"dd":"Pick"})") +
                 "INSERT INTO codex_entry_sections VALUES ('os','o','S',0,NULL);"
                 "INSERT INTO codex_entry_fields VALUES ('dd','os','D','dropdown','[]',0,NULL);");
  run(open, entry_sql("x", "character", " tom "));
  // The preview's pieces, on the connections (the whole preview runs on a
  // SeriesBookCopy in the command tests).
  auto entries = load_series_codex_entries(other);
  ASSERT_TRUE(entries.ok());
  std::string got;
  for (const auto& e : *entries) {
    auto match = find_matching_codex_entry(open, other, e);
    // When the entry's section doesn't exist, the line below shows the raw entry_type in its
    // place.
    auto section = read_codex_section_name_icon(other, e.entry_type);
    got += e.name + "|" + (*section ? (*section)->first : e.entry_type) + "|" + candidate_detail(other, e) + "|" +
           (match->has_value() ? "here" : "new") + ";";
  }
  // Orphan comes last, after the entries whose section exists, and Tom follows Mara by position.
  EXPECT_EQ(got, "Mara|Characters|Captain|new;Tom|Characters|Cook|here;Zed|Allies||new;Orphan|gone|Pick|new;");
}

TEST(CodexImport, CandidateAndSummaryJsonKeepTheirKeyOrder) {
  CodexImportPreview p{"B", {{"i", "n", "s", "d", true}}};
  EXPECT_EQ(json::to_compact(p),
            R"({"book":"B","entries":[{"id":"i","name":"n","section":"s","detail":"d","already_here":true}]})");
  // The JSON is compared as text, so a change in the order of the keys fails as well.
  EXPECT_EQ(json::to_compact(CodexImportSummary{2, 1}), R"({"added":2,"updated":1})");
}

TEST(CodexImportHelpers, DetailFieldsMediaAndChoice) {
  auto obj = json::parse(R"({"d": "  Villain ", "blank": "  ", "role": "Hero", "n": 3})");
  ASSERT_TRUE(obj.ok());
  const auto& o = obj->as_object();
  // The value comes back trimmed. Blank text, a value that isn't a string and a missing key all
  // give no value, so the caller can simply try the next key.
  EXPECT_EQ(nonblank_string_field(o, "d"), "Villain");
  EXPECT_EQ(nonblank_string_field(o, "blank"), std::nullopt);
  EXPECT_EQ(nonblank_string_field(o, "n"), std::nullopt);
  EXPECT_EQ(nonblank_string_field(o, "missing"), std::nullopt);

  auto arr = json::parse(R"(["a.png", 1, null, "", "b.png"])");
  ASSERT_TRUE(arr.ok());
  // Only elements that aren't strings are dropped; the empty string stays, and leaving it out is
  // up to the caller.
  EXPECT_EQ(json_string_elements(arr->as_array()), (std::vector<std::string>{"a.png", "", "b.png"}));

  // The first entry has "b" as its name and the second has "B" as its id. Just the third may be
  // chosen, so ids are compared exactly and names play no part. The unknown "c" is ignored.
  std::vector<SeriesCodexEntry> entries(3);
  entries[0].id = "a";
  entries[0].name = "b";
  entries[1].id = "B";
  entries[2].id = "b";
  auto chosen = select_chosen_codex_entries(entries, {"b", "c"});
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].id, "b");
  EXPECT_TRUE(select_chosen_codex_entries(entries, {}).empty());
}
