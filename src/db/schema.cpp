// The project schema and its evolution, as one ordered table of steps.
//
// Every creation is conditional and every later column is added by an ALTER
// whose failure ("duplicate column name") is ignored, so the whole table runs
// on every open. Each statement commits on its own: a failure leaves the steps
// before it in place and the next open runs the table again.
#include <initializer_list>

#include "db/clock.hpp"
#include "db/counting.hpp"
#include "db/project_db.hpp"

namespace parvel::db {

namespace {

using K = MigrationStep::Kind;

MigrationStep must(const char* sql) { return {K::MustSucceed, sql, nullptr, ""}; }
MigrationStep may(const char* sql) { return {K::MayFail, sql, nullptr, ""}; }
MigrationStep custom(const char* name, Status (*fn)(Connection&)) {
  return {K::Custom, nullptr, fn, name};
}
MigrationStep seed(const char* name, Status (*fn)(Connection&)) { return {K::Custom, nullptr, fn, name, true}; }

// ---- Custom steps ----

// Research items become binder documents once, while `user_version` is below 1.
Status research_conversion(Connection& c) {
  auto v = c.one<int64_t>("PRAGMA user_version");
  if (v.ok() && *v >= 1) return {};
  return c.execute_batch(
      "INSERT OR IGNORE INTO documents (id, parent_id, name, content, doc_type, position, "
      "created_at, updated_at, synopsis, notes, system_role, original_parent_id, "
      "original_position, title_image_path, show_heading, file_path, file_type, mime_type) "
      "SELECT id, parent_id, name, '', "
      "CASE WHEN item_type = 'folder' THEN 'folder' ELSE 'imported' END, position, "
      "created_at, created_at, '', '', NULL, NULL, NULL, NULL, 1, "
      "COALESCE(file_path, ''), COALESCE(file_type, ''), COALESCE(mime_type, '') "
      "FROM research_items;"
      "PRAGMA user_version = 1;");
}

Status builtin_templates_step(Connection& c) {
  PARVEL_TRY(int64_t n, c.count("SELECT COUNT(*) FROM templates WHERE is_builtin = 1"));
  if (n != 0) return {};
  const std::string created = now_rfc3339();
  for (const auto& t : builtin_templates()) {
    PARVEL_CHECK(c.execute(
        "INSERT INTO templates (id, name, category, content, is_builtin, created_at) "
        "VALUES (?1, ?2, ?3, ?4, 1, ?5)",
        new_id(), t.name, t.category, t.content, created));
  }
  return {};
}

Status default_labels_step(Connection& c) {
  PARVEL_TRY(int64_t n, c.count("SELECT COUNT(*) FROM labels"));
  if (n != 0) return {};
  struct L {
    const char* name;
    const char* color;
  };
  static const L labels[] = {{"Red", "#c9566b"},   {"Orange", "#b06840"}, {"Yellow", "#d4a853"},
                             {"Green", "#5a8c6e"}, {"Blue", "#5a7a94"},   {"Purple", "#8b7db8"}};
  int64_t pos = 0;
  for (const auto& l : labels) {
    PARVEL_CHECK(c.execute("INSERT INTO labels (id, name, color, position) VALUES (?1, ?2, ?3, ?4)",
                           new_id(), l.name, l.color, pos++));
  }
  return {};
}

Status default_statuses_step(Connection& c) {
  PARVEL_TRY(int64_t n, c.count("SELECT COUNT(*) FROM statuses"));
  if (n != 0) return {};
  static const char* names[] = {"To Do", "In Progress", "First Draft", "Revised", "Final"};
  int64_t pos = 0;
  for (const char* name : names) {
    PARVEL_CHECK(c.execute("INSERT INTO statuses (id, name, position) VALUES (?1, ?2, ?3)",
                           new_id(), name, pos++));
  }
  return {};
}

// An older `document_stats` without `doc_id` is dropped (its counts come back
// from the stored content when next needed).
Status stats_table_check(Connection& c) {
  auto n = c.count("SELECT COUNT(*) FROM pragma_table_info('document_stats') WHERE name='doc_id' COLLATE NOCASE");
  if (!n.ok() || *n <= 0) (void)c.execute_batch("DROP TABLE IF EXISTS document_stats");
  return c.execute_batch(
      "CREATE TABLE IF NOT EXISTS document_stats ("
      "doc_id TEXT PRIMARY KEY, "
      "word_count INTEGER NOT NULL DEFAULT 0, "
      "char_count INTEGER NOT NULL DEFAULT 0)");
}

// `pasted_carried` starts as a copy of `pasted_words_written` in the file that
// gains the column.
Status pasted_carried_step(Connection& c) {
  if (!c.execute_batch("ALTER TABLE writing_activity ADD COLUMN pasted_carried INTEGER NOT NULL "
                       "DEFAULT 0")
           .ok())
    return {};
  return c.execute_batch("UPDATE writing_activity SET pasted_carried = pasted_words_written");
}

// The connection's count-footnotes switch: off only for the exact value "0".
Status count_footnotes_step(Connection& c) {
  PARVEL_TRY(auto v,
             c.opt<std::string>("SELECT value FROM project_metadata WHERE key='count_footnotes'"));
  c.set_count_footnotes(!(v && *v == "0"));
  return {};
}

Status recount_step(Connection& c) { return recount_document_stats(c, std::nullopt); }

std::vector<MigrationStep> build_steps() {
  return {
      // 1
      must("CREATE TABLE IF NOT EXISTS research_files ("
           "id TEXT PRIMARY KEY, "
           "project_db_path TEXT NOT NULL, "
           "filename TEXT NOT NULL, "
           "stored_filename TEXT NOT NULL, "
           "file_type TEXT NOT NULL, "
           "file_path TEXT NOT NULL, "
           "created_at TEXT NOT NULL)"),
      // 2
      must("CREATE TABLE IF NOT EXISTS labels ("
           "id TEXT PRIMARY KEY, "
           "name TEXT NOT NULL, "
           "color TEXT NOT NULL DEFAULT '#6b5d4f', "
           "position INTEGER NOT NULL DEFAULT 0)"),
      must("CREATE TABLE IF NOT EXISTS statuses ("
           "id TEXT PRIMARY KEY, "
           "name TEXT NOT NULL, "
           "color TEXT NOT NULL DEFAULT '#8a8578', "
           "position INTEGER NOT NULL DEFAULT 0)"),
      must("CREATE TABLE IF NOT EXISTS codex_type_options ("
           "id TEXT PRIMARY KEY, "
           "category TEXT NOT NULL, "
           "name TEXT NOT NULL, "
           "color TEXT)"),
      may("ALTER TABLE codex_type_options ADD COLUMN color TEXT"),
      // 3
      must("CREATE TABLE IF NOT EXISTS image_names ("
           "filename TEXT PRIMARY KEY, "
           "display_name TEXT NOT NULL)"),
      // 4
      must("CREATE TABLE IF NOT EXISTS documents ("
           "id TEXT PRIMARY KEY, "
           "parent_id TEXT, "
           "name TEXT NOT NULL, "
           "content TEXT NOT NULL DEFAULT '', "
           "doc_type TEXT NOT NULL, "
           "position INTEGER NOT NULL DEFAULT 0, "
           "created_at TEXT NOT NULL, "
           "updated_at TEXT NOT NULL, "
           "synopsis TEXT NOT NULL DEFAULT '', "
           "notes TEXT NOT NULL DEFAULT '', "
           "label_id TEXT REFERENCES labels(id) ON DELETE SET NULL, "
           "status_id TEXT REFERENCES statuses(id) ON DELETE SET NULL, "
           "system_role TEXT, "
           "original_parent_id TEXT, "
           "original_position INTEGER, "
           "title_image_path TEXT, "
           "show_heading INTEGER NOT NULL DEFAULT 1, "
           "file_path TEXT NOT NULL DEFAULT '', "
           "file_type TEXT NOT NULL DEFAULT '', "
           "mime_type TEXT NOT NULL DEFAULT '', "
           "source_url TEXT)"),
      may("ALTER TABLE documents ADD COLUMN synopsis TEXT NOT NULL DEFAULT ''"),
      may("ALTER TABLE documents ADD COLUMN label_id TEXT REFERENCES labels(id) ON DELETE SET NULL"),
      may("ALTER TABLE documents ADD COLUMN status_id TEXT REFERENCES statuses(id) ON DELETE SET "
          "NULL"),
      may("ALTER TABLE documents ADD COLUMN system_role TEXT"),
      may("ALTER TABLE documents ADD COLUMN original_parent_id TEXT"),
      may("ALTER TABLE documents ADD COLUMN original_position INTEGER"),
      may("ALTER TABLE documents ADD COLUMN title_image_path TEXT"),
      may("ALTER TABLE documents ADD COLUMN notes TEXT NOT NULL DEFAULT ''"),
      may("ALTER TABLE documents ADD COLUMN show_heading INTEGER NOT NULL DEFAULT 1"),
      may("ALTER TABLE documents ADD COLUMN file_path TEXT NOT NULL DEFAULT ''"),
      may("ALTER TABLE documents ADD COLUMN file_type TEXT NOT NULL DEFAULT ''"),
      may("ALTER TABLE documents ADD COLUMN mime_type TEXT NOT NULL DEFAULT ''"),
      may("ALTER TABLE documents ADD COLUMN folder_color TEXT"),
      may("ALTER TABLE documents ADD COLUMN source_url TEXT"),
      may("ALTER TABLE documents ADD COLUMN linked_entry_ids TEXT NOT NULL DEFAULT '[]'"),
      may("ALTER TABLE documents ADD COLUMN recovery_note TEXT"),
      may("ALTER TABLE documents ADD COLUMN excluded_from_compile INTEGER NOT NULL DEFAULT 0"),
      may("ALTER TABLE documents ADD COLUMN is_book INTEGER NOT NULL DEFAULT 0"),
      may("ALTER TABLE documents ADD COLUMN chapter_kind TEXT"),
      // 5
      must("CREATE TABLE IF NOT EXISTS custom_field_defs ("
           "id TEXT PRIMARY KEY, "
           "name TEXT NOT NULL, "
           "position REAL NOT NULL DEFAULT 0)"),
      may("ALTER TABLE custom_field_defs ADD COLUMN field_type TEXT NOT NULL DEFAULT 'text'"),
      may("ALTER TABLE custom_field_defs ADD COLUMN options TEXT NOT NULL DEFAULT '[]'"),
      // 6
      must("CREATE TABLE IF NOT EXISTS document_custom_field_values ("
           "document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE, "
           "field_def_id TEXT NOT NULL REFERENCES custom_field_defs(id) ON DELETE CASCADE, "
           "value TEXT NOT NULL DEFAULT '', "
           "PRIMARY KEY (document_id, field_def_id))"),
      must("CREATE TABLE IF NOT EXISTS document_targets ("
           "doc_id TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE, "
           "words INTEGER NOT NULL)"),
      must("CREATE TABLE IF NOT EXISTS research_items ("
           "id TEXT PRIMARY KEY, "
           "parent_id TEXT NOT NULL, "
           "name TEXT NOT NULL, "
           "file_path TEXT NOT NULL DEFAULT '', "
           "file_type TEXT NOT NULL, "
           "mime_type TEXT NOT NULL DEFAULT '', "
           "item_type TEXT NOT NULL DEFAULT 'file', "
           "position INTEGER NOT NULL DEFAULT 0, "
           "created_at TEXT NOT NULL)"),
      may("ALTER TABLE research_items ADD COLUMN mime_type TEXT NOT NULL DEFAULT ''"),
      may("ALTER TABLE research_items ADD COLUMN item_type TEXT NOT NULL DEFAULT 'file'"),
      // 7
      custom("research conversion", research_conversion),
      // 8
      must("CREATE TABLE IF NOT EXISTS snapshots ("
           "id TEXT PRIMARY KEY, "
           "document_id TEXT NOT NULL, "
           "content TEXT NOT NULL, "
           "message TEXT NOT NULL, "
           "created_at TEXT NOT NULL, "
           "FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE)"),
      may("ALTER TABLE snapshots ADD COLUMN title_image TEXT"),
      // 9
      must("CREATE INDEX IF NOT EXISTS idx_doc_parent ON documents(parent_id)"),
      // The binder's tree and types, and the system folders, without reading
      // the rows (whose content comes before these columns).
      must("CREATE INDEX IF NOT EXISTS idx_doc_tree ON documents(parent_id, id, doc_type)"),
      must("CREATE INDEX IF NOT EXISTS idx_doc_role ON documents(system_role) "
           "WHERE system_role IS NOT NULL"),
      must("CREATE INDEX IF NOT EXISTS idx_snap_doc ON snapshots(document_id)"),
      must("CREATE INDEX IF NOT EXISTS idx_research_parent ON research_items(parent_id)"),
      // 10
      must("CREATE TABLE IF NOT EXISTS comments ("
           "id TEXT PRIMARY KEY, "
           "document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE, "
           "anchor_id TEXT NOT NULL, "
           "content TEXT NOT NULL DEFAULT '', "
           "author TEXT NOT NULL DEFAULT '', "
           "created_at TEXT NOT NULL, "
           "is_resolved INTEGER NOT NULL DEFAULT 0)"),
      may("ALTER TABLE comments ADD COLUMN author TEXT NOT NULL DEFAULT ''"),
      must("CREATE INDEX IF NOT EXISTS idx_comments_doc ON comments(document_id)"),
      // 11
      must("CREATE TABLE IF NOT EXISTS project_metadata ("
           "key TEXT PRIMARY KEY, "
           "value TEXT NOT NULL)"),
      must("INSERT OR IGNORE INTO project_metadata (key, value) VALUES ('project_mode', 'fiction')"),
      // 12
      must("CREATE TABLE IF NOT EXISTS templates ("
           "id TEXT PRIMARY KEY, "
           "name TEXT NOT NULL, "
           "category TEXT NOT NULL DEFAULT 'General', "
           "content TEXT NOT NULL DEFAULT '', "
           "is_builtin INTEGER NOT NULL DEFAULT 0, "
           "created_at TEXT NOT NULL)"),
      seed("built-in templates", builtin_templates_step),
      // 13
      seed("default labels", default_labels_step),
      // 14
      seed("default statuses", default_statuses_step),
      // 15
      must("CREATE TABLE IF NOT EXISTS codex_entries ("
           "id TEXT PRIMARY KEY, "
           "entry_type TEXT NOT NULL, "
           "name TEXT NOT NULL, "
           "aliases TEXT NOT NULL DEFAULT '[]', "
           "portrait_path TEXT, "
           "fields TEXT NOT NULL DEFAULT '{}', "
           "position INTEGER NOT NULL DEFAULT 0, "
           "created_at TEXT NOT NULL, "
           "updated_at TEXT NOT NULL)"),
      must("CREATE INDEX IF NOT EXISTS idx_codex_type ON codex_entries(entry_type)"),
      must("CREATE TABLE IF NOT EXISTS codex_templates ("
           "id TEXT PRIMARY KEY, "
           "name TEXT NOT NULL)"),
      must("CREATE TABLE IF NOT EXISTS codex_template_fields ("
           "id TEXT PRIMARY KEY, "
           "template_id TEXT NOT NULL REFERENCES codex_templates(id) ON DELETE CASCADE, "
           "label TEXT NOT NULL, "
           "field_type TEXT NOT NULL DEFAULT 'text', "
           "options TEXT NOT NULL DEFAULT '[]', "
           "position REAL NOT NULL DEFAULT 0)"),
      may("ALTER TABLE codex_entries ADD COLUMN template_id TEXT REFERENCES codex_templates(id) ON "
          "DELETE SET NULL"),
      must("CREATE TABLE IF NOT EXISTS codex_template_sections ("
           "id TEXT PRIMARY KEY, "
           "template_id TEXT NOT NULL REFERENCES codex_templates(id) ON DELETE CASCADE, "
           "title TEXT NOT NULL DEFAULT '', "
           "position REAL NOT NULL DEFAULT 0)"),
      may("ALTER TABLE codex_template_fields ADD COLUMN section_id TEXT REFERENCES "
          "codex_template_sections(id) ON DELETE CASCADE"),
      must("CREATE TABLE IF NOT EXISTS codex_entry_sections ("
           "id TEXT PRIMARY KEY, "
           "entry_id TEXT NOT NULL REFERENCES codex_entries(id) ON DELETE CASCADE, "
           "title TEXT NOT NULL DEFAULT '', "
           "position REAL NOT NULL DEFAULT 0)"),
      must("CREATE TABLE IF NOT EXISTS codex_entry_fields ("
           "id TEXT PRIMARY KEY, "
           "section_id TEXT NOT NULL REFERENCES codex_entry_sections(id) ON DELETE CASCADE, "
           "label TEXT NOT NULL, "
           "field_type TEXT NOT NULL DEFAULT 'text', "
           "options TEXT NOT NULL DEFAULT '[]', "
           "position REAL NOT NULL DEFAULT 0)"),
      may("ALTER TABLE codex_entry_sections ADD COLUMN template_section_id TEXT REFERENCES "
          "codex_template_sections(id) ON DELETE SET NULL"),
      may("ALTER TABLE codex_entry_fields ADD COLUMN template_field_id TEXT REFERENCES "
          "codex_template_fields(id) ON DELETE SET NULL"),
      must("CREATE TABLE IF NOT EXISTS codex_sections ("
           "id TEXT PRIMARY KEY, "
           "name TEXT NOT NULL, "
           "icon TEXT NOT NULL DEFAULT 'sparkles', "
           "position REAL NOT NULL DEFAULT 0)"),
      // 16
      may("ALTER TABLE statuses ADD COLUMN color TEXT NOT NULL DEFAULT '#8a8578'"),
      may("ALTER TABLE documents ADD COLUMN pov_entry_id TEXT REFERENCES codex_entries(id) ON "
          "DELETE SET NULL"),
      // 17
      custom("statistics table check", stats_table_check),
      // 18
      must("CREATE TABLE IF NOT EXISTS writing_activity ("
           "date TEXT PRIMARY KEY, "
           "words_written INTEGER NOT NULL DEFAULT 0, "
           "pasted_words_written INTEGER NOT NULL DEFAULT 0)"),
      may("ALTER TABLE writing_activity ADD COLUMN pasted_words_written INTEGER NOT NULL DEFAULT "
          "0"),
      may("ALTER TABLE writing_activity ADD COLUMN words_carried INTEGER NOT NULL DEFAULT 0"),
      may("ALTER TABLE writing_activity ADD COLUMN words_reckoned INTEGER"),
      custom("pasted carried", pasted_carried_step),
      // 19
      must("CREATE TABLE IF NOT EXISTS doc_day_baseline ("
           "date TEXT NOT NULL, "
           "doc_id TEXT NOT NULL, "
           "words INTEGER NOT NULL, "
           "PRIMARY KEY (date, doc_id))"),
      may("ALTER TABLE doc_day_baseline ADD COLUMN pasted_start INTEGER NOT NULL DEFAULT 0"),
      may("ALTER TABLE doc_day_baseline ADD COLUMN pasted_now INTEGER NOT NULL DEFAULT 0"),
      // 20
      custom("count footnotes setting", count_footnotes_step),
      // 21
      custom("recount", recount_step),
      // 22
      must("CREATE TABLE IF NOT EXISTS writing_events ("
           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
           "at TEXT NOT NULL, "
           "doc_id TEXT NOT NULL DEFAULT '', "
           "doc_name TEXT NOT NULL DEFAULT '', "
           "kind TEXT NOT NULL DEFAULT 'edit', "
           "words_added INTEGER NOT NULL DEFAULT 0, "
           "words_removed INTEGER NOT NULL DEFAULT 0, "
           "chars_added INTEGER NOT NULL DEFAULT 0, "
           "chars_removed INTEGER NOT NULL DEFAULT 0, "
           "app_version TEXT NOT NULL DEFAULT '', "
           "prev_hash TEXT NOT NULL DEFAULT '', "
           "hash TEXT NOT NULL DEFAULT '')"),
      may("ALTER TABLE writing_events ADD COLUMN pasted_words INTEGER NOT NULL DEFAULT 0"),
      may("ALTER TABLE writing_events ADD COLUMN pasted_chars INTEGER NOT NULL DEFAULT 0"),
      may("ALTER TABLE writing_events ADD COLUMN place TEXT NOT NULL DEFAULT 'draft'"),
      must("CREATE INDEX IF NOT EXISTS idx_writing_events_at ON writing_events(at)"),
      // 23
      must("CREATE TABLE IF NOT EXISTS writing_time_activity ("
           "date TEXT PRIMARY KEY, "
           "minutes_written INTEGER NOT NULL DEFAULT 0)"),
      must("CREATE TABLE IF NOT EXISTS timeline_plotlines ("
           "id TEXT PRIMARY KEY, "
           "name TEXT NOT NULL, "
           "color TEXT NOT NULL DEFAULT '#6b5d4f', "
           "position INTEGER NOT NULL DEFAULT 0, "
           "codex_entry_id TEXT REFERENCES codex_entries(id) ON DELETE SET NULL, "
           "icon TEXT, "
           "created_at TEXT NOT NULL)"),
      may("ALTER TABLE timeline_plotlines ADD COLUMN icon TEXT"),
      // 24
      must("CREATE TABLE IF NOT EXISTS timeline_events ("
           "id TEXT PRIMARY KEY, "
           "title TEXT NOT NULL, "
           "description TEXT NOT NULL DEFAULT '', "
           "story_date_label TEXT NOT NULL DEFAULT '', "
           "story_sort_key REAL NOT NULL DEFAULT 0, "
           "end_sort_key REAL, "
           "parent_event_id TEXT REFERENCES timeline_events(id) ON DELETE CASCADE, "
           "is_uncertain INTEGER NOT NULL DEFAULT 0, "
           "plotline_id TEXT REFERENCES timeline_plotlines(id) ON DELETE SET NULL, "
           "document_id TEXT REFERENCES documents(id) ON DELETE SET NULL, "
           "linked_entry_ids TEXT NOT NULL DEFAULT '[]', "
           "linked_research_ids TEXT NOT NULL DEFAULT '[]', "
           "tags TEXT NOT NULL DEFAULT '[]', "
           "custom_properties TEXT NOT NULL DEFAULT '{}', "
           "created_at TEXT NOT NULL, "
           "updated_at TEXT NOT NULL)"),
      must("CREATE INDEX IF NOT EXISTS idx_timeline_events_plotline ON "
           "timeline_events(plotline_id)"),
      may("ALTER TABLE timeline_events ADD COLUMN end_sort_key REAL"),
      may("ALTER TABLE timeline_events ADD COLUMN parent_event_id TEXT REFERENCES "
          "timeline_events(id) ON DELETE CASCADE"),
      may("ALTER TABLE timeline_events ADD COLUMN is_uncertain INTEGER NOT NULL DEFAULT 0"),
      may("ALTER TABLE timeline_events ADD COLUMN linked_research_ids TEXT NOT NULL DEFAULT '[]'"),
      may("ALTER TABLE timeline_events ADD COLUMN custom_properties TEXT NOT NULL DEFAULT '{}'"),
      may("ALTER TABLE timeline_events ADD COLUMN title_follows_doc INTEGER NOT NULL DEFAULT 1"),
      // 25
      must("CREATE TABLE IF NOT EXISTS timeline_markers ("
           "id TEXT PRIMARY KEY, "
           "label TEXT NOT NULL, "
           "start_key REAL NOT NULL, "
           "end_key REAL, "
           "color TEXT NOT NULL, "
           "draw_band INTEGER NOT NULL DEFAULT 0, "
           "created_at TEXT NOT NULL)"),
  };
}

// ---- Built-in template HTML ----

struct Section {
  const char* title;  // nullptr: fields before any section
  std::initializer_list<const char*> fields;  // empty: one empty paragraph
};

std::string outline_html(const char* heading, std::initializer_list<Section> sections) {
  std::vector<std::string> lines;
  lines.push_back(std::string("<h2>") + heading + "</h2>");
  for (const auto& s : sections) {
    if (s.title) lines.push_back(std::string("<h3>") + s.title + "</h3>");
    if (s.fields.size() == 0) lines.push_back("<p> </p>");
    for (const char* f : s.fields) lines.push_back(std::string("<p><strong>") + f + "</strong> </p>");
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::vector<BuiltinTemplate> build_templates() {
  std::vector<BuiltinTemplate> t;
  t.push_back({"Character Sheet", "Characters",
               outline_html("Character Sheet",
                            {{"Identity",
                              {"Name:", "Age:", "Gender / Pronouns:", "Occupation / Role:",
                               "Nationality / Origin:"}},
                             {"Appearance",
                              {"Height / Build:", "Hair:", "Eyes:", "Distinguishing Features:"}},
                             {"Personality",
                              {"Core Traits:", "Greatest Strength:", "Fatal Flaw:", "Fears:",
                               "Desires:"}},
                             {"Background", {"Early Life:", "Key Relationships:", "Defining Moment:"}},
                             {"Story Role", {"Goal in Story:", "Internal Conflict:", "Arc Summary:"}},
                             {"Notes", {}}})});
  t.push_back({"Location", "World-building",
               outline_html("Location",
                            {{"Overview", {"Name:", "Type:", "Region / Country:", "Climate:"}},
                             {"Appearance",
                              {"General Look &amp; Feel:", "Key Landmarks:",
                               "Sounds / Smells / Atmosphere:"}},
                             {"People &amp; Culture",
                              {"Population:", "Dominant Culture / Religion:", "Language / Dialect:",
                               "Economy:"}},
                             {"History",
                              {"Founded / Origin:", "Key Historical Events:",
                               "Current Political Status:"}},
                             {"Story Relevance", {"What Happens Here:", "Why It Matters:"}},
                             {"Notes", {}}})});
  t.push_back({"World-building / Lore", "World-building",
               outline_html("World-building / Lore",
                            {{"Concept", {"Name / Title:", "Category:", "One-line Summary:"}},
                             {"Details",
                              {"Origin / History:", "How It Works:", "Who Knows About It:",
                               "Who Controls / Uses It:"}},
                             {"Rules &amp; Limitations", {}},
                             {"Impact on the World",
                              {"Social Impact:", "Political Impact:", "Economic Impact:"}},
                             {"Story Relevance", {"How It Drives the Plot:", "Character Connections:"}},
                             {"Notes", {}}})});
  t.push_back({"Chapter Outline", "Planning",
               outline_html("Chapter Outline",
                            {{nullptr,
                              {"Chapter Number / Title:", "POV Character:",
                               "Timeline / Date (in-story):", "Location(s):"}},
                             {"Goal",
                              {"What the protagonist wants this chapter:",
                               "What the chapter must accomplish for the story:"}},
                             {"Scene Breakdown", {"Scene 1:", "Scene 2:", "Scene 3:"}},
                             {"Conflict", {"Main Obstacle:", "How it escalates:"}},
                             {"Outcome",
                              {"What changes by the end:", "Hook / Lead-in to next chapter:"}},
                             {"Notes &amp; Research Needed", {}}})});
  t.push_back({"General Note", "General", "<h2>Note</h2>\r\n<p> </p>"});
  return t;
}

}  // namespace

const std::vector<MigrationStep>& migration_steps() {
  static const std::vector<MigrationStep> steps = build_steps();
  return steps;
}

const std::vector<BuiltinTemplate>& builtin_templates() {
  static const std::vector<BuiltinTemplate> t = build_templates();
  return t;
}

const std::vector<std::string>& project_table_names() {
  static const std::vector<std::string> names = {
      "research_files",   "labels",          "statuses",
      "codex_type_options", "image_names",   "documents",
      "custom_field_defs", "document_custom_field_values", "document_targets",
      "research_items",   "snapshots",       "comments",
      "project_metadata", "templates",       "codex_entries",
      "codex_templates",  "codex_template_fields", "codex_template_sections",
      "codex_entry_sections", "codex_entry_fields", "codex_sections",
      "document_stats",   "writing_activity", "doc_day_baseline",
      "writing_events",   "writing_time_activity", "timeline_plotlines",
      "timeline_events",  "timeline_markers"};
  return names;
}

Status migrate_schema(Connection& conn, SchemaSteps which) {
  const bool in_transaction = !sqlite3_get_autocommit(conn.raw());
  for (const auto& step : migration_steps()) {
    if ((which == SchemaSteps::WithoutSeeds && step.seed) || (which == SchemaSteps::SeedsOnly && !step.seed))
      continue;
    switch (step.kind) {
      case K::MustSucceed:
        PARVEL_CHECK(conn.execute_batch(step.sql));
        break;
      case K::MayFail:
        (void)conn.execute_batch(step.sql);
        break;
      case K::Custom:
        PARVEL_CHECK(step.run(conn));
        break;
    }
    if (in_transaction && sqlite3_get_autocommit(conn.raw())) return Err(conn.last_error());
  }
  return {};
}

}  // namespace parvel::db
