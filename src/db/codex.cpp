#include "db/codex.hpp"

#include <algorithm>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/record_rows.hpp"
#include "db/settings.hpp"

namespace parvel::db {

namespace {

constexpr const char* kEntryColumns =
    "id, entry_type, name, aliases, portrait_path, fields, position, created_at, updated_at, "
    "template_id";

// A JSON object parsed from text; anything else is an empty object.
json::Object parse_object(std::string_view text) {
  auto v = json::parse(text);
  if (v.ok() && v->is_object()) return std::move(v->as_object());
  return {};
}

Result<bool> flag_done(Connection& conn, std::string_view key) {
  return metadata_flag_exists(conn, key);
}

}  // namespace

// ---- Lists of ids ----

std::optional<std::vector<std::string>> parse_string_list(std::string_view text) {
  auto v = json::parse(text);
  if (!v.ok() || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v->as_array()) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.as_string());
  }
  return out;
}

std::string string_list_json(const std::vector<std::string>& list) {
  json::Array a;
  for (const auto& s : list) a.emplace_back(s);
  return json::to_string(json::Value(std::move(a)));
}

// ---- Entries ----

std::optional<CodexEntry> next_codex_entry_row(Statement& query) {
  for (;;) {
    if (sqlite3_step(query.raw()) != SQLITE_ROW) return std::nullopt;
    auto e = read_by_position<CodexEntry>(query.row());
    if (e.ok()) return std::move(e).value();
  }
}

Result<std::vector<CodexEntry>> load_all_codex_entries(Connection& conn) {
  PARVEL_TRY(Statement st, conn.prepare(std::string("SELECT ") + kEntryColumns +
                                        " FROM codex_entries ORDER BY entry_type, position, name"));
  PARVEL_CHECK(st.bind());
  std::vector<CodexEntry> out;
  while (auto e = next_codex_entry_row(st)) out.push_back(std::move(*e));
  return out;
}

Result<CodexEntry> insert_codex_entry(Connection& conn, std::string_view entry_type,
                                      std::string_view name) {
  CodexEntry e;
  e.id = new_id();
  e.created_at = e.updated_at = now_rfc3339();
  e.entry_type = std::string(entry_type);
  e.name = std::string(name);
  e.position = conn.one<int64_t>(
                       "SELECT COALESCE(MAX(position), -1) + 1 FROM codex_entries WHERE "
                       "entry_type = ?1",
                       entry_type)
                   .value_or(0);
  PARVEL_CHECK(conn.execute(
      "INSERT INTO codex_entries (id, entry_type, name, aliases, portrait_path, fields, "
      "position, created_at, updated_at) VALUES (?1, ?2, ?3, '[]', NULL, '{}', ?4, ?5, ?5)",
      e.id, e.entry_type, e.name, e.position, e.created_at));
  return e;
}

Status write_codex_entry(Connection& conn, std::string_view id, std::string_view name,
                         std::string_view aliases, const std::optional<std::string>& portrait_path,
                         std::string_view fields, const std::optional<std::string>& template_id) {
  PARVEL_CHECK(conn.execute(
      "UPDATE codex_entries SET name = ?1, aliases = ?2, portrait_path = ?3, fields = ?4, "
      "updated_at = ?5, template_id = ?6 WHERE id = ?7",
      name, aliases, portrait_path, fields, now_rfc3339(), template_id, id));
  return {};
}

std::vector<std::string> retain_ids_not_in_set(const std::vector<std::string>& list,
                                               const std::set<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& s : list)
    if (!ids.count(s)) out.push_back(s);
  return out;
}

void remove_string_from_list(std::vector<std::string>& list, std::string_view text) {
  list.erase(std::remove(list.begin(), list.end(), text), list.end());
}

Status remove_ids_from_linked_lists(Connection& conn, LinkedListTable table,
                                    const std::set<std::string>& ids) {
  // The table name comes from a closed set, never from outside input.
  const bool events = table == LinkedListTable::TimelineEvents;
  using Row2 = std::pair<std::string, std::string>;
  PARVEL_TRY(std::vector<Row2> rows,
             conn.all_map<Row2>(events ? "SELECT id, linked_entry_ids FROM timeline_events WHERE "
                                         "linked_entry_ids != '[]'"
                                       : "SELECT id, linked_entry_ids FROM documents WHERE "
                                         "linked_entry_ids != '[]'",
                                [](const Row& r) -> Result<Row2> {
                                  Row2 p;
                                  PARVEL_CHECK(r.read_all(p.first, p.second));
                                  return p;
                                }));
  for (const auto& [id, text] : rows) {
    auto list = parse_string_list(text);
    if (!list) continue;
    auto kept = retain_ids_not_in_set(*list, ids);
    if (kept.size() == list->size()) continue;
    PARVEL_CHECK(conn.execute(events ? "UPDATE timeline_events SET linked_entry_ids = ?1 WHERE id = ?2"
                                     : "UPDATE documents SET linked_entry_ids = ?1 WHERE id = ?2",
                              string_list_json(kept), id));
  }
  return {};
}

Status delete_codex_entry_rows(Connection& conn, std::string_view id) {
  return with_savepoint(conn, "codex_delete_entry", [&]() -> Status {
    PARVEL_CHECK(conn.execute("DELETE FROM codex_entries WHERE id=?1", id));
    const std::set<std::string> ids{std::string(id)};
    PARVEL_CHECK(remove_ids_from_linked_lists(conn, LinkedListTable::TimelineEvents, ids));
    return remove_ids_from_linked_lists(conn, LinkedListTable::Documents, ids);
  });
}

Status move_codex_entry_rows(Connection& conn, std::string_view id, std::string_view target_type,
                             int64_t new_index) {
  PARVEL_TRY(std::string current,
             conn.one<std::string>("SELECT entry_type FROM codex_entries WHERE id=?1", id));
  return with_savepoint(conn, "codex_move_entry", [&]() -> Status {
    PARVEL_TRY(std::vector<std::string> order,
               conn.all<std::string>(
                   "SELECT id FROM codex_entries WHERE entry_type=?1 ORDER BY position, name",
                   target_type));
    remove_string_from_list(order, id);
    int64_t at = std::clamp<int64_t>(new_index, 0, static_cast<int64_t>(order.size()));
    order.insert(order.begin() + at, std::string(id));
    if (current != target_type)
      PARVEL_CHECK(conn.execute("UPDATE codex_entries SET entry_type=?1 WHERE id=?2", target_type, id));
    int64_t pos = 0;
    for (const auto& e : order)
      PARVEL_CHECK(conn.execute("UPDATE codex_entries SET position=?1 WHERE id=?2", pos++, e));
    return {};
  });
}

Result<std::vector<CodexSection>> load_codex_sections(Connection& conn) {
  return conn.all_map<CodexSection>(
      "SELECT id,name,icon,position FROM codex_sections ORDER BY position",
      read_by_name<CodexSection>);
}

Result<CodexSection> insert_codex_section(Connection& conn, std::string_view name,
                                          std::string_view icon) {
  CodexSection s{new_id(), std::string(name), std::string(icon), 0.0};
  s.position =
      conn.one<double>("SELECT COALESCE(MAX(position), -1) + 1 FROM codex_sections").value_or(0.0);
  PARVEL_CHECK(conn.execute("INSERT INTO codex_sections (id,name,icon,position) VALUES (?1,?2,?3,?4)",
                            s.id, s.name, s.icon, s.position));
  return s;
}

Status delete_codex_section_rows(Connection& conn, std::string_view id) {
  return with_savepoint(conn, "codex_delete_section", [&]() -> Status {
    PARVEL_TRY(std::vector<std::string> entries,
               conn.all<std::string>("SELECT id FROM codex_entries WHERE entry_type = ?1", id));
    PARVEL_CHECK(conn.execute("DELETE FROM codex_entries WHERE entry_type = ?1", id));
    PARVEL_CHECK(conn.execute("DELETE FROM codex_sections WHERE id = ?1", id));
    if (entries.empty()) return {};
    const std::set<std::string> ids(entries.begin(), entries.end());
    PARVEL_CHECK(remove_ids_from_linked_lists(conn, LinkedListTable::TimelineEvents, ids));
    return remove_ids_from_linked_lists(conn, LinkedListTable::Documents, ids);
  });
}

Status rename_codex_section(Connection& conn, std::string_view id, std::string_view name) {
  PARVEL_CHECK(conn.execute("UPDATE codex_sections SET name=?1 WHERE id=?2", name, id));
  return {};
}

Status write_codex_section_position(Connection& conn, std::string_view id, double position) {
  PARVEL_CHECK(conn.execute("UPDATE codex_sections SET position=?1 WHERE id=?2", position, id));
  return {};
}

Status write_codex_section_icon(Connection& conn, std::string_view id, std::string_view icon) {
  PARVEL_CHECK(conn.execute("UPDATE codex_sections SET icon=?1 WHERE id=?2", icon, id));
  return {};
}

Result<std::vector<CodexEntrySection>> load_codex_entry_sections(Connection& conn) {
  return conn.all_map<CodexEntrySection>(
      "SELECT id,entry_id,title,position,template_section_id FROM codex_entry_sections ORDER BY "
      "position",
      read_by_name<CodexEntrySection>);
}

Result<std::vector<CodexEntryField>> load_codex_entry_fields(Connection& conn) {
  return conn.all_map<CodexEntryField>(
      "SELECT id,section_id,label,field_type,options,position,template_field_id FROM "
      "codex_entry_fields ORDER BY position",
      read_by_name<CodexEntryField>);
}

Status insert_codex_entry_section(Connection& conn, const CodexEntrySection& section) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO codex_entry_sections (id,entry_id,title,position,template_section_id) VALUES "
      "(?1,?2,?3,?4,?5)",
      section.id, section.entry_id, section.title, section.position, section.template_section_id));
  return {};
}

Status rename_codex_entry_section(Connection& conn, std::string_view id, std::string_view title) {
  PARVEL_CHECK(conn.execute("UPDATE codex_entry_sections SET title=?1 WHERE id=?2", title, id));
  return {};
}

Status write_codex_entry_section_position(Connection& conn, std::string_view id, double position) {
  PARVEL_CHECK(
      conn.execute("UPDATE codex_entry_sections SET position=?1 WHERE id=?2", position, id));
  return {};
}

Status delete_codex_entry_section_row(Connection& conn, std::string_view id) {
  PARVEL_CHECK(conn.execute("DELETE FROM codex_entry_sections WHERE id=?1", id));
  return {};
}

Status insert_codex_entry_field(Connection& conn, const CodexEntryField& field) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO codex_entry_fields (id,section_id,label,field_type,options,position,"
      "template_field_id) VALUES (?1,?2,?3,?4,?5,?6,?7)",
      field.id, field.section_id, field.label, field.field_type, field.options, field.position,
      field.template_field_id));
  return {};
}

Status write_codex_entry_field(Connection& conn, std::string_view id, std::string_view label,
                               std::string_view field_type, std::string_view options) {
  PARVEL_CHECK(
      conn.execute("UPDATE codex_entry_fields SET label=?1, field_type=?2, options=?3 WHERE id=?4",
                   label, field_type, options, id));
  return {};
}

Status write_codex_entry_field_position(Connection& conn, std::string_view id, double position) {
  PARVEL_CHECK(conn.execute("UPDATE codex_entry_fields SET position=?1 WHERE id=?2", position, id));
  return {};
}

Status delete_codex_entry_field_row(Connection& conn, std::string_view id) {
  PARVEL_CHECK(conn.execute("DELETE FROM codex_entry_fields WHERE id=?1", id));
  return {};
}

Status insert_codex_type_option(Connection& conn, const CodexTypeOption& option) {
  PARVEL_CHECK(
      conn.execute("INSERT INTO codex_type_options (id,category,name,color) VALUES (?1,?2,?3,?4)",
                   option.id, option.category, option.name, option.color));
  return {};
}

Status write_codex_type_option_color(Connection& conn, std::string_view id, std::string_view color) {
  PARVEL_CHECK(conn.execute("UPDATE codex_type_options SET color=?1 WHERE id=?2", color, id));
  return {};
}

Status delete_codex_type_option_row(Connection& conn, std::string_view id) {
  PARVEL_CHECK(conn.execute("DELETE FROM codex_type_options WHERE id=?1", id));
  return {};
}

Result<std::vector<CodexTypeOption>> load_codex_type_options(Connection& conn) {
  return conn.all_map<CodexTypeOption>("SELECT id,category,name,color FROM codex_type_options",
                                       read_by_name<CodexTypeOption>);
}

// ---- Templates ----

Result<std::vector<CodexTemplate>> load_codex_templates(Connection& conn) {
  return conn.all_map<CodexTemplate>("SELECT id,name FROM codex_templates ORDER BY name",
                                     read_by_name<CodexTemplate>);
}

Result<std::vector<CodexTemplateSection>> load_codex_template_sections(Connection& conn) {
  return conn.all_map<CodexTemplateSection>(
      "SELECT id,template_id,title,position FROM codex_template_sections ORDER BY position",
      read_by_name<CodexTemplateSection>);
}

Result<std::vector<CodexTemplateField>> load_codex_template_fields(Connection& conn) {
  return conn.all_map<CodexTemplateField>(
      "SELECT id,template_id,label,field_type,options,position,section_id FROM "
      "codex_template_fields ORDER BY position",
      read_by_name<CodexTemplateField>);
}

Status insert_codex_template(Connection& conn, std::string_view id, std::string_view name) {
  PARVEL_CHECK(conn.execute("INSERT INTO codex_templates (id, name) VALUES (?1, ?2)", id, name));
  return {};
}

Status rename_codex_template(Connection& conn, std::string_view id, std::string_view name) {
  PARVEL_CHECK(conn.execute("UPDATE codex_templates SET name=?1 WHERE id=?2", name, id));
  return {};
}

Status insert_codex_template_section(Connection& conn, std::string_view id,
                                     std::string_view template_id, std::string_view title,
                                     double position) {
  return with_savepoint(conn, "codex_template_section", [&]() -> Status {
    PARVEL_CHECK(conn.execute(
        "INSERT INTO codex_template_sections (id, template_id, title, position) VALUES (?1, ?2, "
        "?3, ?4)",
        id, template_id, title, position));
    PARVEL_TRY(std::vector<std::string> entries,
               conn.all<std::string>("SELECT id FROM codex_entries WHERE template_id=?1",
                                     template_id));
    for (const auto& entry : entries)
      PARVEL_CHECK(conn.execute(
          "INSERT INTO codex_entry_sections (id, entry_id, title, position, template_section_id) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          new_id(), entry, title, position, id));
    return {};
  });
}

Status insert_codex_template_field(Connection& conn, std::string_view id,
                                   std::string_view template_id, std::string_view label,
                                   std::string_view field_type, std::string_view options,
                                   double position, const std::optional<std::string>& section_id) {
  return with_savepoint(conn, "codex_template_field", [&]() -> Status {
    PARVEL_CHECK(conn.execute(
        "INSERT INTO codex_template_fields (id, template_id, label, field_type, options, "
        "position, section_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        id, template_id, label, field_type, options, position, section_id));
    if (!section_id) return {};
    PARVEL_TRY(std::vector<std::string> sections,
               conn.all<std::string>(
                   "SELECT id FROM codex_entry_sections WHERE template_section_id=?1", *section_id));
    for (const auto& s : sections)
      PARVEL_CHECK(conn.execute(
          "INSERT INTO codex_entry_fields (id, section_id, label, field_type, options, position, "
          "template_field_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
          new_id(), s, label, field_type, options, position, id));
    return {};
  });
}

Status write_codex_template_field(Connection& conn, std::string_view id, std::string_view label,
                                  std::string_view field_type, std::string_view options) {
  return with_savepoint(conn, "codex_template_field_write", [&]() -> Status {
    PARVEL_CHECK(conn.execute(
        "UPDATE codex_template_fields SET label=?1, field_type=?2, options=?3 WHERE id=?4", label,
        field_type, options, id));
    PARVEL_CHECK(conn.execute(
        "UPDATE codex_entry_fields SET label=?1, field_type=?2, options=?3 WHERE "
        "template_field_id=?4",
        label, field_type, options, id));
    return {};
  });
}

Status delete_codex_template_section_rows(Connection& conn, std::string_view id) {
  return with_savepoint(conn, "codex_template_section_delete", [&]() -> Status {
    PARVEL_CHECK(conn.execute(
        "DELETE FROM codex_entry_fields WHERE section_id IN (SELECT id FROM codex_entry_sections "
        "WHERE template_section_id=?1)",
        id));
    PARVEL_CHECK(conn.execute("DELETE FROM codex_entry_sections WHERE template_section_id=?1", id));
    PARVEL_CHECK(conn.execute("DELETE FROM codex_template_sections WHERE id=?1", id));
    return {};
  });
}

Status rename_codex_template_section_rows(Connection& conn, std::string_view id,
                                          std::string_view title) {
  return with_savepoint(conn, "codex_template_section_rename", [&]() -> Status {
    PARVEL_CHECK(
        conn.execute("UPDATE codex_template_sections SET title=?1 WHERE id=?2", title, id));
    PARVEL_CHECK(conn.execute(
        "UPDATE codex_entry_sections SET title=?1 WHERE template_section_id=?2", title, id));
    return {};
  });
}

Status write_codex_template_section_position(Connection& conn, std::string_view id,
                                             double position) {
  PARVEL_CHECK(
      conn.execute("UPDATE codex_template_sections SET position=?1 WHERE id=?2", position, id));
  return {};
}

Status write_codex_template_field_position(Connection& conn, std::string_view id, double position) {
  PARVEL_CHECK(
      conn.execute("UPDATE codex_template_fields SET position=?1 WHERE id=?2", position, id));
  return {};
}

Status delete_codex_template_field_rows(Connection& conn, std::string_view id) {
  return with_savepoint(conn, "codex_template_field_delete", [&]() -> Status {
    PARVEL_CHECK(conn.execute("DELETE FROM codex_entry_fields WHERE template_field_id=?1", id));
    PARVEL_CHECK(conn.execute("DELETE FROM codex_template_fields WHERE id=?1", id));
    return {};
  });
}

Status delete_codex_template_rows(Connection& conn, std::string_view id) {
  return with_savepoint(conn, "codex_template_delete", [&]() -> Status {
    PARVEL_CHECK(conn.execute(
        "UPDATE codex_entry_fields SET template_field_id=NULL WHERE template_field_id IN (SELECT "
        "id FROM codex_template_fields WHERE template_id=?1)",
        id));
    PARVEL_CHECK(conn.execute(
        "UPDATE codex_entry_sections SET template_section_id=NULL WHERE template_section_id IN "
        "(SELECT id FROM codex_template_sections WHERE template_id=?1)",
        id));
    PARVEL_CHECK(conn.execute("DELETE FROM codex_templates WHERE id=?1", id));
    return {};
  });
}

Status insert_codex_template_with_sections(Connection& conn, std::string_view id,
                                           std::string_view name,
                                           const std::vector<TemplateSectionDesc>& sections) {
  return with_savepoint(conn, "codex_template_build", [&]() -> Status {
    PARVEL_CHECK(insert_codex_template(conn, id, name));
    for (size_t i = 0; i < sections.size(); ++i) {
      const std::string section_id = new_id();
      PARVEL_CHECK(insert_codex_template_section(conn, section_id, id, sections[i].title,
                                                 static_cast<double>(i)));
      for (size_t j = 0; j < sections[i].fields.size(); ++j) {
        const auto& f = sections[i].fields[j];
        PARVEL_CHECK(insert_codex_template_field(conn, new_id(), id, f.label, f.field_type, "[]",
                                                 static_cast<double>(j), section_id));
      }
    }
    return {};
  });
}

// ---- Seeds and migrations ----

const std::vector<TemplateSectionDesc>& builtin_codex_layout(std::string_view entry_type) {
  static const std::vector<TemplateSectionDesc> character = {
      {"Appearance",
       {{"Hair", "text", "hair"},
        {"Eyes", "text", "eyes"},
        {"Height", "text", "height"},
        {"Build", "text", "build"}}},
      {"Personality", {{"Personality", "textarea", "personality"}}},
      {"Motivation & Goals", {{"Motivation & Goals", "textarea", "motivation"}}},
      {"Flaw / Inner Conflict", {{"Flaw / Inner Conflict", "textarea", "flaw"}}},
      {"The Lie They Believe", {{"The Lie They Believe", "textarea", "lie"}}},
      {"Arc", {{"Arc", "textarea", "arc"}}},
      {"Backstory", {{"Backstory", "textarea", "backstory"}}},
  };
  static const std::vector<TemplateSectionDesc> location = {
      {"Description", {{"Description", "textarea", "description"}}},
      {"Atmosphere & Notable Features",
       {{"Atmosphere", "textarea", "atmosphere"},
        {"Notable Features", "textarea", "notable_features"}}},
  };
  static const std::vector<TemplateSectionDesc> item = {
      {"Description", {{"Description", "textarea", "description"}}},
      {"Powers & Origin",
       {{"Powers / Effects", "textarea", "powers"}, {"Origin", "textarea", "origin"}}},
  };
  static const std::vector<TemplateSectionDesc> none;
  if (entry_type == "character") return character;
  if (entry_type == "location") return location;
  if (entry_type == "item") return item;
  return none;
}

Status seed_default_codex_sections(Connection& conn) {
  PARVEL_TRY(bool done, flag_done(conn, "codex_sections_seeded"));
  if (done) return {};
  struct S {
    const char* id;
    const char* name;
    const char* icon;
    double position;
  };
  static const S sections[] = {{"character", "Characters", "book-user", 0.0},
                               {"location", "Locations", "map-pin", 1.0},
                               {"item", "Items", "gem", 2.0},
                               {"custom", "Custom / Lore", "sparkles", 3.0}};
  return with_savepoint(conn, "seed_codex_sections", [&]() -> Status {
    for (const auto& s : sections)
      PARVEL_CHECK(conn.execute(
          "INSERT OR IGNORE INTO codex_sections (id, name, icon, position) VALUES (?1, ?2, ?3, ?4)",
          s.id, s.name, s.icon, s.position));
    return write_setting(conn, "codex_sections_seeded", "1");
  });
}

Status seed_builtin_codex_templates(Connection& conn) {
  PARVEL_TRY(bool done, flag_done(conn, "codex_builtin_templates_seeded"));
  if (done) return {};
  return with_savepoint(conn, "seed_codex_templates", [&]() -> Status {
    PARVEL_CHECK(insert_codex_template_with_sections(conn, "builtin_character_template", "Character",
                                                     builtin_codex_layout("character")));
    PARVEL_CHECK(insert_codex_template_with_sections(conn, "builtin_location_template", "Location",
                                                     builtin_codex_layout("location")));
    PARVEL_CHECK(insert_codex_template_with_sections(conn, "builtin_item_template", "Item",
                                                     builtin_codex_layout("item")));
    return write_setting(conn, "codex_builtin_templates_seeded", "1");
  });
}

namespace {
Result<bool> entry_has_sections(Connection& conn, const std::string& entry_id) {
  PARVEL_TRY(int64_t n, conn.count("SELECT COUNT(*) FROM codex_entry_sections WHERE entry_id = ?1",
                                   entry_id));
  return n > 0;
}

Status insert_entry_section(Connection& conn, const std::string& id, const std::string& entry_id,
                            std::string_view title, double position) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO codex_entry_sections (id, entry_id, title, position, template_section_id) "
      "VALUES (?1, ?2, ?3, ?4, NULL)",
      id, entry_id, title, position));
  return {};
}

Status insert_entry_field(Connection& conn, const std::string& id, const std::string& section_id,
                          std::string_view label, std::string_view type, std::string_view options,
                          double position) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO codex_entry_fields (id, section_id, label, field_type, options, position, "
      "template_field_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)",
      id, section_id, label, type, options, position));
  return {};
}

Status write_entry_fields(Connection& conn, const std::string& entry_id, json::Object obj) {
  PARVEL_CHECK(conn.execute("UPDATE codex_entries SET fields = ?1 WHERE id = ?2",
                            json::to_string(json::Value(std::move(obj))), entry_id));
  return {};
}

using IdText = std::pair<std::string, std::string>;
Result<IdText> read_id_text(const Row& r) {
  IdText p;
  PARVEL_CHECK(r.read_all(p.first, p.second));
  return p;
}
}  // namespace

Status migrate_builtin_codex_entries_to_sections(Connection& conn, std::string_view entry_type,
                                                 const std::vector<TemplateSectionDesc>& sections) {
  return with_savepoint(conn, "migrate_builtin_entries", [&]() -> Status {
    PARVEL_TRY(std::vector<IdText> entries,
               conn.all_map<IdText>("SELECT id, fields FROM codex_entries WHERE entry_type = ?1",
                                    read_id_text, entry_type));
    for (const auto& [entry_id, fields_text] : entries) {
      PARVEL_TRY(bool has, entry_has_sections(conn, entry_id));
      if (has) continue;
      json::Object obj = parse_object(fields_text);
      for (size_t i = 0; i < sections.size(); ++i) {
        const std::string section_id = new_id();
        PARVEL_CHECK(insert_entry_section(conn, section_id, entry_id, sections[i].title,
                                          static_cast<double>(i)));
        for (size_t j = 0; j < sections[i].fields.size(); ++j) {
          const auto& f = sections[i].fields[j];
          const std::string field_id = new_id();
          PARVEL_CHECK(insert_entry_field(conn, field_id, section_id, f.label, f.field_type, "[]",
                                          static_cast<double>(j)));
          // The value moves to the new field's id, in the former key's place.
          for (auto& m : obj.members())
            if (m.first == f.former_key) {
              m.first = field_id;
              break;
            }
        }
      }
      PARVEL_CHECK(write_entry_fields(conn, entry_id, std::move(obj)));
    }
    return {};
  });
}

Status migrate_builtin_codex_fields(Connection& conn) {
  for (const char* type : {"character", "location", "item"})
    PARVEL_CHECK(migrate_builtin_codex_entries_to_sections(conn, type, builtin_codex_layout(type)));
  return {};
}

Status migrate_codex_entries_to_sections(Connection& conn) {
  return with_savepoint(conn, "migrate_custom_entries", [&]() -> Status {
    struct Entry {
      std::string id;
      std::string fields;
      std::optional<std::string> template_id;
    };
    PARVEL_TRY(std::vector<Entry> entries,
               conn.all_map<Entry>(
                   "SELECT id, fields, template_id FROM codex_entries WHERE entry_type = 'custom'",
                   [](const Row& r) -> Result<Entry> {
                     Entry e;
                     PARVEL_CHECK(r.read_all(e.id, e.fields, e.template_id));
                     return e;
                   }));
    for (const auto& e : entries) {
      PARVEL_TRY(bool has, entry_has_sections(conn, e.id));
      if (has) continue;
      const json::Object old = parse_object(e.fields);
      json::Object fresh;
      if (e.template_id) {
        struct TField {
          std::string id, label, type, options;
        };
        PARVEL_TRY(std::vector<TField> tfields,
                   conn.all_map<TField>(
                       "SELECT id, label, field_type, options FROM codex_template_fields WHERE "
                       "template_id = ?1 ORDER BY position",
                       [](const Row& r) -> Result<TField> {
                         TField f;
                         PARVEL_CHECK(r.read_all(f.id, f.label, f.type, f.options));
                         return f;
                       },
                       *e.template_id));
        if (tfields.empty()) continue;
        const std::string section_id = new_id();
        PARVEL_CHECK(insert_entry_section(conn, section_id, e.id, "", 0.0));
        for (size_t j = 0; j < tfields.size(); ++j) {
          const std::string field_id = new_id();
          PARVEL_CHECK(insert_entry_field(conn, field_id, section_id, tfields[j].label,
                                          tfields[j].type, tfields[j].options,
                                          static_cast<double>(j)));
          const json::Value* v = old.find(tfields[j].id);
          fresh.set(field_id, v ? *v : json::Value(""));
        }
        if (const json::Value* notes = old.find("notes")) fresh.set("notes", *notes);
      } else {
        json::Object meta;
        if (const json::Value* m = old.find("__field_meta__"); m && m->is_string())
          meta = parse_object(m->as_string());
        std::vector<const json::Member*> data;
        for (const auto& m : old.members())
          if (m.first != "category" && m.first != "notes" && m.first != "__field_meta__")
            data.push_back(&m);
        if (data.empty()) continue;
        const std::string section_id = new_id();
        PARVEL_CHECK(insert_entry_section(conn, section_id, e.id, "", 0.0));
        for (size_t i = 0; i < data.size(); ++i) {
          const std::string& key = data[i]->first;
          std::string type = "text";
          std::string options = "[]";
          if (const json::Value* d = meta.find(key); d && d->is_object()) {
            if (const json::Value* t = d->find("type"); t && t->is_string()) type = t->as_string();
            if (const json::Value* o = d->find("options")) options = json::to_string(*o);
          }
          const std::string field_id = new_id();
          PARVEL_CHECK(insert_entry_field(conn, field_id, section_id, key, type, options,
                                          static_cast<double>(i)));
          fresh.set(field_id, data[i]->second);
        }
        if (const json::Value* c = old.find("category")) fresh.set("category", *c);
        if (const json::Value* n = old.find("notes")) fresh.set("notes", *n);
      }
      PARVEL_CHECK(write_entry_fields(conn, e.id, std::move(fresh)));
    }
    return {};
  });
}

Status migrate_sectionless_template_fields(Connection& conn) {
  return with_savepoint(conn, "migrate_template_fields", [&]() -> Status {
    PARVEL_TRY(std::vector<std::string> templates,
               conn.all<std::string>(
                   "SELECT DISTINCT template_id FROM codex_template_fields WHERE section_id IS NULL"));
    for (const auto& t : templates) {
      const std::string section_id = new_id();
      PARVEL_CHECK(conn.execute(
          "INSERT INTO codex_template_sections (id,template_id,title,position) VALUES "
          "(?1,?2,'',0)",
          section_id, t));
      PARVEL_CHECK(conn.execute(
          "UPDATE codex_template_fields SET section_id=?1 WHERE template_id=?2 AND section_id IS "
          "NULL",
          section_id, t));
    }
    return {};
  });
}

Result<int64_t> migrate_codex_categories_per_section(Connection& conn) {
  PARVEL_TRY(bool done, flag_done(conn, "codex_categories_per_section"));
  if (done) return int64_t{0};
  PARVEL_TRY(Transaction tx, conn.transaction());
  struct Opt {
    std::string id, name;
    std::optional<std::string> color;
  };
  PARVEL_TRY(std::vector<Opt> opts,
             conn.all_map<Opt>(
                 "SELECT id, name, color FROM codex_type_options WHERE category = 'custom_category'",
                 [](const Row& r) -> Result<Opt> {
                   Opt o;
                   PARVEL_CHECK(r.read_all(o.id, o.name, o.color));
                   return o;
                 }));
  int64_t created = 0;
  for (const auto& o : opts) {
    PARVEL_TRY(std::vector<std::string> types,
               conn.all<std::string>(
                   "SELECT DISTINCT entry_type FROM codex_entries WHERE json_valid(fields) AND "
                   "json_extract(fields, '$.category') = ?1",
                   o.name));
    if (types.empty()) types.push_back("custom");
    for (const auto& t : types) {
      PARVEL_CHECK(conn.execute(
          "INSERT INTO codex_type_options (id, category, name, color) VALUES (?1, ?2, ?3, ?4)",
          new_id(), "custom_category:" + t, o.name, o.color));
      ++created;
    }
    PARVEL_CHECK(conn.execute("DELETE FROM codex_type_options WHERE id = ?1", o.id));
  }
  PARVEL_CHECK(write_setting(conn, "codex_categories_per_section", "1"));
  PARVEL_CHECK(commit_transaction(tx));
  return created;
}

// ---- Opening sequence ----

void run_codex_opening_steps(Connection& conn, const OpeningLog& log) {
  auto step = [&](const char* name, Status st) {
    if (!st.ok() && log) log("db-migrate", std::string(name) + " failed: " + st.error());
  };
  step("migrate_codex_entries_to_sections", migrate_codex_entries_to_sections(conn));
  step("migrate_sectionless_template_fields", migrate_sectionless_template_fields(conn));
  step("seed_default_codex_sections", seed_default_codex_sections(conn));
  step("seed_builtin_codex_templates", seed_builtin_codex_templates(conn));
  {
    auto r = migrate_codex_categories_per_section(conn);
    if (!r.ok() && log)
      log("db-migrate", "migrate_codex_categories_per_section failed: " + r.error());
  }
  for (const char* type : {"character", "location", "item"}) {
    Status st = migrate_builtin_codex_entries_to_sections(conn, type, builtin_codex_layout(type));
    if (!st.ok()) {
      step("migrate_builtin_codex_entries_to_sections", st);
      break;
    }
  }
}

bool run_project_opening_steps(Connection& conn, const OpeningLog& log) {
  auto ids = ensure_system_folders(conn);
  if (!ids.ok()) {
    if (log) log("db-migrate", "ensure_system_folders failed: " + ids.error());
  } else {
    auto repaired = repair_parent_cycles(conn, ids->draft);
    if (!repaired.ok() && log) log("db-migrate", "repair_parent_cycles failed: " + repaired.error());
  }
  run_codex_opening_steps(conn, log);
  const bool clean = read_clean_shutdown(conn);
  (void)write_clean_shutdown(conn, false);
  return clean;
}

}  // namespace parvel::db
