/*
 * Reads codex rows from one SQLite book and writes them to another, one SQL statement per call.
 * List queries return Source structs or ids, single-row lookups find a match or the next position,
 * and the writes take ids chosen by the caller. The functions keep no state; everything passes
 * through the Connection argument and the structs. None of them begins a transaction, so a caller
 * that wants several writes to stand or fall together has to group them. An entry is written in
 * two steps: insert_imported_entry makes a bare row, then update_imported_entry fills it.
 */
#include "db/codex_series.hpp"

namespace parvel::db {

// The LEFT JOIN keeps entries whose entry_type matches no section; their missing position counts
// as 1e9, which puts them after sections with smaller positions. Sorting by entry_type next keeps
// the entries of one section together even when two sections share a position. NOCASE applies to
// the name only, as the last tie-break.
Result<std::vector<SourceEntry>> query_map_entries_with_section(Connection& source) {
  return source.all_map<SourceEntry>(
      "SELECT e.id, e.entry_type, e.name, e.aliases, e.portrait_path, e.fields, e.created_at, "
      "e.template_id FROM codex_entries e LEFT JOIN codex_sections s ON s.id = e.entry_type "
      "ORDER BY COALESCE(s.position, 1e9), e.entry_type, e.position, e.name COLLATE NOCASE",
      [](const Row& r) -> Result<SourceEntry> {
        SourceEntry e;
        // The arguments follow the column order of the SELECT, so the two lists must change
        // together. The same holds for the other row mappers below.
        PARVEL_CHECK(r.read_all(e.id, e.entry_type, e.name, e.aliases, e.portrait_path, e.fields,
                                e.created_at, e.template_id));
        return e;
      });
}

// Fields carry no entry id, so the join goes through their section. The ids come back in reading
// order: by section position, then by field position inside the section.
Result<std::vector<std::string>> query_dropdown_field_ids(Connection& source,
                                                          std::string_view entry_id) {
  return source.all<std::string>(
      "SELECT f.id FROM codex_entry_fields f JOIN codex_entry_sections s ON s.id = f.section_id "
      "WHERE s.entry_id = ?1 AND f.field_type='dropdown' ORDER BY s.position, f.position",
      entry_id);
}

Result<std::pair<std::string, std::string>> query_section_name_icon(Connection& conn,
                                                                    std::string_view section_id) {
  using P = std::pair<std::string, std::string>;
  // Name and icon travel as first and second of the pair, in the order of the SELECT.
  return conn.one_with("SELECT name, icon FROM codex_sections WHERE id=?1",
                       [](const Row& r) -> Result<P> {
                         P p;
                         PARVEL_CHECK(r.read_all(p.first, p.second));
                         return p;
                       },
                       section_id);
}

// Both sides are trimmed and lowered, so " Places " finds "places". SQLite's built-in lower()
// folds ASCII letters only and trim() removes spaces only. When several sections match, the one
// with the lowest position wins.
Result<std::string> query_section_id_by_name(Connection& open, std::string_view name) {
  return open.one<std::string>(
      "SELECT id FROM codex_sections WHERE lower(trim(name)) = lower(trim(?1)) ORDER BY position "
      "LIMIT 1",
      name);
}

// MAX over an empty table is NULL, which COALESCE turns into -1, so the first section gets 0.
// Positions may be fractional: after 0, 1 and 2.5 the next is 3.5. An aggregate without GROUP BY
// yields one row even for an empty table, so the no-row error does not arise here.
Result<double> query_next_section_position(Connection& open) {
  return open.one<double>("SELECT COALESCE(MAX(position), -1) + 1 FROM codex_sections");
}

Result<std::string> query_codex_template_name(Connection& source, std::string_view template_id) {
  return source.one<std::string>("SELECT name FROM codex_templates WHERE id=?1", template_id);
}

// The rows come in no promised order; a caller that needs one sorts by the position field.
Result<std::vector<SourceTemplateSection>> query_map_template_sections(Connection& source,
                                                                       std::string_view template_id) {
  return source.all_map<SourceTemplateSection>(
      "SELECT id, title, position FROM codex_template_sections WHERE template_id=?1",
      [](const Row& r) -> Result<SourceTemplateSection> {
        SourceTemplateSection s;
        PARVEL_CHECK(r.read_all(s.id, s.title, s.position));
        return s;
      },
      template_id);
}

// Reads the fields of the whole template at once, across its sections. A field's section_id tells
// where it belongs and is empty when the column is NULL. No order is promised here either.
Result<std::vector<SourceTemplateField>> query_map_template_fields(Connection& source,
                                                                   std::string_view template_id) {
  return source.all_map<SourceTemplateField>(
      "SELECT id, label, field_type, options, position, section_id FROM codex_template_fields "
      "WHERE template_id=?1",
      [](const Row& r) -> Result<SourceTemplateField> {
        SourceTemplateField f;
        PARVEL_CHECK(r.read_all(f.id, f.label, f.field_type, f.options, f.position, f.section_id));
        return f;
      },
      template_id);
}

// Unlike the template queries this one sorts by position, so a caller can walk the sections in
// display order.
Result<std::vector<SourceEntrySection>> query_map_entry_sections(Connection& source,
                                                                 std::string_view entry_id) {
  return source.all_map<SourceEntrySection>(
      "SELECT id, title, position, template_section_id FROM codex_entry_sections WHERE "
      "entry_id=?1 ORDER BY position",
      [](const Row& r) -> Result<SourceEntrySection> {
        SourceEntrySection s;
        PARVEL_CHECK(r.read_all(s.id, s.title, s.position, s.template_section_id));
        return s;
      },
      entry_id);
}

// Takes the id of an entry section, such as one returned by query_map_entry_sections, not a
// codex_sections id. The rows are unsorted and carry their position.
Result<std::vector<SourceEntryField>> query_map_entry_fields(Connection& source,
                                                             std::string_view section_id) {
  return source.all_map<SourceEntryField>(
      "SELECT id, label, field_type, options, position, template_field_id FROM "
      "codex_entry_fields WHERE section_id=?1",
      [](const Row& r) -> Result<SourceEntryField> {
        SourceEntryField f;
        PARVEL_CHECK(
            r.read_all(f.id, f.label, f.field_type, f.options, f.position, f.template_field_id));
        return f;
      },
      section_id);
}

// Absence shows as the no-row error, not as a false value; on success the result is the same id
// that was passed in.
Result<std::string> query_codex_entry_exists(Connection& open, std::string_view entry_id) {
  return open.one<std::string>("SELECT id FROM codex_entries WHERE id=?1", entry_id);
}

// The type must match exactly, while the name is compared trimmed and lowered as in
// query_section_id_by_name. Entries of the same name in another section are therefore not matches.
// Among duplicates the lowest position is taken.
Result<std::string> query_entry_id_by_type_and_name(Connection& open, std::string_view entry_type,
                                                    std::string_view name) {
  return open.one<std::string>(
      "SELECT id FROM codex_entries WHERE entry_type=?1 AND lower(trim(name)) = lower(trim(?2)) "
      "ORDER BY position LIMIT 1",
      entry_type, name);
}

// Positions count per entry_type, so each section has its own sequence: a type without entries
// starts at 0, one whose highest position is 4 continues at 5.
Result<int64_t> query_next_entry_position(Connection& open, std::string_view entry_type) {
  return open.one<int64_t>(
      "SELECT COALESCE(MAX(position), -1) + 1 FROM codex_entries WHERE entry_type=?1", entry_type);
}

// The id is not selected, because insert_imported_type_option takes one from its caller. An option
// is recognised by category and name instead.
Result<std::vector<SourceTypeOption>> query_map_type_options(Connection& source) {
  return source.all_map<SourceTypeOption>(
      "SELECT category, name, color FROM codex_type_options",
      [](const Row& r) -> Result<SourceTypeOption> {
        SourceTypeOption o;
        PARVEL_CHECK(r.read_all(o.category, o.name, o.color));
        return o;
      });
}

// Success means the option exists. The selected 1 is thrown away and an error is passed on, so a
// caller has to tell the no-row error, which means absent, from a real database failure.
Status query_type_option_exists(Connection& open, std::string_view category, std::string_view name) {
  PARVEL_CHECK(open.one<int64_t>(
      "SELECT 1 FROM codex_type_options WHERE category=?1 AND lower(trim(name))=lower(trim(?2))",
      category, name));
  return {};
}

Result<std::string> query_image_display_name(Connection& source, std::string_view file_name) {
  return source.one<std::string>("SELECT display_name FROM image_names WHERE filename=?1",
                                 file_name);
}

// opt turns a missing row into an empty optional, so absence is an ordinary false and an error is
// left to mean that the query itself failed.
Result<bool> query_codex_template_exists(Connection& open, std::string_view template_id) {
  PARVEL_TRY(auto row, open.opt<int64_t>("SELECT 1 FROM codex_templates WHERE id=?1", template_id));
  return row.has_value();
}

// A table name cannot be bound as an SQL parameter, so the enum picks a complete statement and
// only the id is bound.
Result<bool> codex_row_exists(Connection& conn, CodexIdTable table, std::string_view id) {
  // Starts as the Sections statement, which is why that case below just breaks. A new enumerator
  // needs its own case, or it would query codex_sections.
  const char* sql = "SELECT 1 FROM codex_sections WHERE id=?1";
  switch (table) {
    case CodexIdTable::Sections: break;
    case CodexIdTable::Entries: sql = "SELECT 1 FROM codex_entries WHERE id=?1"; break;
    case CodexIdTable::TemplateSections: sql = "SELECT 1 FROM codex_template_sections WHERE id=?1"; break;
    case CodexIdTable::TemplateFields: sql = "SELECT 1 FROM codex_template_fields WHERE id=?1"; break;
  }
  PARVEL_TRY(auto row, conn.opt<int64_t>(sql, id));
  return row.has_value();
}

// A plain INSERT: a row that breaks a constraint is reported as an error and not skipped. The
// position is normally the result of query_next_section_position.
Status insert_imported_section(Connection& open, std::string_view id, std::string_view name,
                               std::string_view icon, double position) {
  PARVEL_CHECK(open.execute(
      "INSERT INTO codex_sections (id, name, icon, position) VALUES (?1,?2,?3,?4)", id, name,
      icon, position));
  return {};
}

Status insert_imported_template(Connection& open, std::string_view id, std::string_view name) {
  PARVEL_CHECK(open.execute("INSERT INTO codex_templates (id, name) VALUES (?1, ?2)", id, name));
  return {};
}

// The row keeps the id it had in the source. OR IGNORE leaves a conflicting existing row untouched
// and still reports success, so repeating the call does no harm. The template id is passed apart
// because the struct does not hold it.
Status insert_imported_template_section(Connection& open, const SourceTemplateSection& section,
                                        std::string_view template_id) {
  PARVEL_CHECK(open.execute(
      "INSERT OR IGNORE INTO codex_template_sections (id, template_id, title, position) VALUES "
      "(?1,?2,?3,?4)",
      section.id, template_id, section.title, section.position));
  return {};
}

// The link to a section is taken from the section_id argument; field.section_id is not read, so
// the caller decides which section the field ends up in. Conflicts are skipped as for template
// sections.
Status insert_imported_template_field(Connection& open, const SourceTemplateField& field,
                                      std::string_view template_id,
                                      const std::optional<std::string>& section_id) {
  PARVEL_CHECK(open.execute(
      "INSERT OR IGNORE INTO codex_template_fields (id, template_id, label, field_type, options, "
      "position, section_id) VALUES (?1,?2,?3,?4,?5,?6,?7)",
      field.id, template_id, field.label, field.field_type, field.options, field.position,
      section_id));
  return {};
}

// Creates a bare entry: section_id is stored as entry_type, aliases and fields start as an empty
// JSON array and object, and the portrait is NULL. Sections can then refer to the entry before
// update_imported_entry supplies the rest.
Status insert_imported_entry(Connection& open, std::string_view id, std::string_view section_id,
                             std::string_view name, int64_t position, std::string_view created_at,
                             std::string_view updated_at) {
  PARVEL_CHECK(open.execute(
      "INSERT INTO codex_entries (id, entry_type, name, aliases, portrait_path, fields, position, "
      "created_at, updated_at)\nVALUES (?1, ?2, ?3, '[]', NULL, '{}', ?4, ?5, ?6)",
      id, section_id, name, position, created_at, updated_at));
  return {};
}

// Run this before inserting new sections for the entry, since it does not tell old rows from new
// ones. Deleting from an entry without sections is no error.
Status delete_entry_sections_of(Connection& open, std::string_view entry_id) {
  PARVEL_CHECK(open.execute("DELETE FROM codex_entry_sections WHERE entry_id=?1", entry_id));
  return {};
}

// Both the row id and the template link are the caller's choice. Unlike the template inserts, a
// conflicting id fails here.
Status insert_imported_entry_section(Connection& open, std::string_view id,
                                     std::string_view entry_id, std::string_view title,
                                     double position,
                                     const std::optional<std::string>& template_section_id) {
  PARVEL_CHECK(open.execute(
      "INSERT INTO codex_entry_sections (id, entry_id, title, position, template_section_id) "
      "VALUES (?1,?2,?3,?4,?5)",
      id, entry_id, title, position, template_section_id));
  return {};
}

// Only label, type, options and position are copied from the field. Its own id and
// template_field_id belong to the source and are replaced by the arguments.
Status insert_imported_entry_field(Connection& open, std::string_view id,
                                   std::string_view section_id, const SourceEntryField& field,
                                   const std::optional<std::string>& template_field_id) {
  PARVEL_CHECK(open.execute(
      "INSERT INTO codex_entry_fields (id, section_id, label, field_type, options, position, "
      "template_field_id) VALUES (?1,?2,?3,?4,?5,?6,?7)",
      id, section_id, field.label, field.field_type, field.options, field.position,
      template_field_id));
  return {};
}

// Overwrites the listed columns as a whole and merges nothing, so an empty portrait_path or
// template_id does not preserve the former value. Section, position and created_at stay as
// insert_imported_entry set them. In SQL an UPDATE that matches no id is no error, so the row has
// to exist first.
Status update_imported_entry(Connection& open, std::string_view id, std::string_view name,
                             std::string_view aliases,
                             const std::optional<std::string>& portrait_path,
                             std::string_view fields,
                             const std::optional<std::string>& template_id,
                             std::string_view updated_at) {
  // The id is the first parameter of the function but the last one bound, as ?7.
  PARVEL_CHECK(open.execute(
      "UPDATE codex_entries SET name=?1, aliases=?2, portrait_path=?3, fields=?4, template_id=?5, "
      "updated_at=?6 WHERE id=?7",
      name, aliases, portrait_path, fields, template_id, updated_at, id));
  return {};
}

// The existing name survives through OR IGNORE, which skips a row only on a constraint conflict;
// this rests on filename being unique in image_names.
Status insert_image_name_if_absent(Connection& open, std::string_view file_name,
                                   std::string_view display_name) {
  PARVEL_CHECK(open.execute(
      "INSERT OR IGNORE INTO image_names (filename, display_name) VALUES (?1, ?2)", file_name,
      display_name));
  return {};
}

// Does not look for an equal name itself; query_type_option_exists makes that comparison, ignoring
// case and outer spaces.
Status insert_imported_type_option(Connection& open, std::string_view id,
                                   std::string_view category, std::string_view name,
                                   const std::optional<std::string>& color) {
  PARVEL_CHECK(open.execute(
      "INSERT INTO codex_type_options (id, category, name, color) VALUES (?1,?2,?3,?4)", id,
      category, name, color));
  return {};
}

}  // namespace parvel::db
