/*
 * Carries the codex commands to the data layer: a body wraps one db call in a lambda, and with_db
 * supplies the connection and returns the lambda's result. Most commands pass their arguments on
 * unchanged. Several create commands instead build the full record here, with an id from
 * db::new_id, insert it and return that same record, so the caller learns the id without reading
 * the row back. Templates, their sections and their fields refer to one another by id and are
 * loaded as separate flat lists, as are the sections and fields of single entries.
 */
#include "main/bodies/codex_bodies.hpp"

#include "db/clock.hpp"
#include "db/project_db.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::bodies {

using db::Connection;

// The white space test works on a trimmed view of the text, while the text returned is the
// original. No value, "" and "   " give "[]"; " [1] " comes back with its outer spaces.
std::string template_field_options(const std::optional<std::string>& options) {
  if (!options || tiptap::uni::trim(*options).empty()) return "[]";
  return *options;
}

// ---- Entries ----

Result<std::vector<db::CodexEntry>> get_codex_entries(AppState& state) {
  // This lambda captures nothing, as the load needs the connection alone; the bodies with
  // arguments capture them by reference, which holds because the lambda's result is already there
  // when with_db returns.
  return with_db(state, [](Connection& c) { return db::load_all_codex_entries(c); });
}

// The record is put together by insert_codex_entry, id included, unlike the create commands below
// that fill their record before the insert.
Result<db::CodexEntry> create_codex_entry(AppState& state, std::string entry_type, std::string name) {
  return with_db(state, [&](Connection& c) { return db::insert_codex_entry(c, entry_type, name); });
}

Status update_codex_entry(AppState& state, std::string id, std::string name, std::string aliases,
                          std::optional<std::string> portrait_path, std::string fields,
                          std::optional<std::string> template_id) {
  return with_db(state, [&](Connection& c) {
    return db::write_codex_entry(c, id, name, aliases, portrait_path, fields, template_id);
  });
}

// The target kind and the index go down in one call, so a move to another kind and the placing
// within it are not two separate commands.
Status move_codex_entry(AppState& state, std::string id, std::string entry_type, int64_t new_index) {
  return with_db(state, [&](Connection& c) { return db::move_codex_entry_rows(c, id, entry_type, new_index); });
}

Status delete_codex_entry(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_entry_rows(c, id); });
}

// ---- Sections ----

Result<std::vector<db::CodexSection>> get_codex_sections(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_codex_sections(c); });
}

// Like create_codex_entry, this leaves the building of the returned record to the insert.
Result<db::CodexSection> create_codex_section(AppState& state, std::string name, std::string icon) {
  return with_db(state, [&](Connection& c) { return db::insert_codex_section(c, name, icon); });
}

Status rename_codex_section(AppState& state, std::string id, std::string name) {
  return with_db(state, [&](Connection& c) { return db::rename_codex_section(c, id, name); });
}

Status update_codex_section_icon(AppState& state, std::string id, std::string icon) {
  return with_db(state, [&](Connection& c) { return db::write_codex_section_icon(c, id, icon); });
}

// The position is a double, so a value such as 1.5 can name a place between neighbours at 1 and 2;
// it is passed on without rounding or a range check here.
Status reorder_codex_section(AppState& state, std::string id, double new_position) {
  return with_db(state, [&](Connection& c) { return db::write_codex_section_position(c, id, new_position); });
}

Status delete_codex_section(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_section_rows(c, id); });
}

// ---- Type options ----

Result<std::vector<db::CodexTypeOption>> get_codex_type_options(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_codex_type_options(c); });
}

Result<db::CodexTypeOption> create_codex_type_option(AppState& state, std::string category, std::string name,
                                                     std::string color) {
  // The id is made before the database is asked for, and the strings are moved into the record, so
  // from here on option is the one place to read them.
  db::CodexTypeOption option{db::new_id(), std::move(category), std::move(name), std::move(color)};
  // The return type is written out because the lambda returns in two ways, an error from
  // PARVEL_CHECK or the record, and both have to fit one Result.
  return with_db(state, [&](Connection& c) -> Result<db::CodexTypeOption> {
    // A failed insert leaves the lambda here, so a record that was not stored is never returned as
    // if it were.
    PARVEL_CHECK(db::insert_codex_type_option(c, option));
    return option;
  });
}

Status update_codex_type_option_color(AppState& state, std::string id, std::string color) {
  return with_db(state, [&](Connection& c) { return db::write_codex_type_option_color(c, id, color); });
}

Status delete_codex_type_option(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_type_option_row(c, id); });
}

// ---- Templates ----

Result<std::vector<db::CodexTemplate>> get_codex_templates(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_codex_templates(c); });
}

Result<db::CodexTemplate> create_codex_template(AppState& state, std::string name) {
  // The braces fill the members in declaration order, id first and then name; the insert below
  // takes them one by one from t.
  db::CodexTemplate t{db::new_id(), std::move(name)};
  return with_db(state, [&](Connection& c) -> Result<db::CodexTemplate> {
    PARVEL_CHECK(db::insert_codex_template(c, t.id, t.name));
    return t;
  });
}

Status rename_codex_template(AppState& state, std::string id, std::string name) {
  return with_db(state, [&](Connection& c) { return db::rename_codex_template(c, id, name); });
}

Status delete_codex_template(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_template_rows(c, id); });
}

// Brings the sections of every template in one list; a reader groups them by their template_id.
Result<std::vector<db::CodexTemplateSection>> get_codex_template_sections(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_codex_template_sections(c); });
}

Result<db::CodexTemplateSection> create_codex_template_section(AppState& state, std::string template_id,
                                                               std::string title, double position) {
  // The members are filled by position, and three strings stand side by side, so a changed order
  // in the struct could compile and still mix up id, template and title.
  db::CodexTemplateSection s{db::new_id(), std::move(template_id), std::move(title), position};
  return with_db(state, [&](Connection& c) -> Result<db::CodexTemplateSection> {
    PARVEL_CHECK(db::insert_codex_template_section(c, s.id, s.template_id, s.title, s.position));
    return s;
  });
}

Status rename_codex_template_section(AppState& state, std::string id, std::string title) {
  return with_db(state, [&](Connection& c) { return db::rename_codex_template_section_rows(c, id, title); });
}

Status move_codex_template_section(AppState& state, std::string id, double new_position) {
  return with_db(state,
                 [&](Connection& c) { return db::write_codex_template_section_position(c, id, new_position); });
}

Status delete_codex_template_section(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_template_section_rows(c, id); });
}

// Loaded apart from the sections, in a with_db call of its own, so a caller wanting whole
// templates makes three calls and joins the lists by id.
Result<std::vector<db::CodexTemplateField>> get_codex_template_fields(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_codex_template_fields(c); });
}

// Missing or blank options are turned into "[]" before the record is built, so the stored row and
// the returned record agree. A call with no options and position 2.0 stores and returns "[]" at
// 2.0.
Result<db::CodexTemplateField> create_codex_template_field(AppState& state, std::string template_id,
                                                           std::string label, std::string field_type,
                                                           double position, std::optional<std::string> section_id,
                                                           std::optional<std::string> options) {
  // The order here is id, template, label, type, options, position, section, the same order in
  // which the insert receives them. A null section_id is kept as null.
  db::CodexTemplateField f{db::new_id(),           std::move(template_id), std::move(label), std::move(field_type),
                           template_field_options(options), position,   std::move(section_id)};
  return with_db(state, [&](Connection& c) -> Result<db::CodexTemplateField> {
    PARVEL_CHECK(db::insert_codex_template_field(c, f.id, f.template_id, f.label, f.field_type, f.options,
                                                 f.position, f.section_id));
    return f;
  });
}

// The options go down as given: the blank-to-"[]" step of the create command is not applied here,
// so the caller passes the text that is to be stored.
Status update_codex_template_field(AppState& state, std::string id, std::string label, std::string field_type,
                                   std::string options) {
  return with_db(state,
                 [&](Connection& c) { return db::write_codex_template_field(c, id, label, field_type, options); });
}

Status move_codex_template_field(AppState& state, std::string id, double new_position) {
  return with_db(state, [&](Connection& c) { return db::write_codex_template_field_position(c, id, new_position); });
}

Status delete_codex_template_field(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_template_field_rows(c, id); });
}

// ---- The sections and fields of single entries ----

Result<std::vector<db::CodexEntrySection>> get_codex_entry_sections(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_codex_entry_sections(c); });
}

Result<db::CodexEntrySection> create_codex_entry_section(AppState& state, std::string entry_id, std::string title,
                                                         double position,
                                                         std::optional<std::string> template_section_id) {
  // The link to a template section is optional and stays empty when the caller gives none;
  // entry_id is not optional.
  db::CodexEntrySection s{db::new_id(), std::move(entry_id), std::move(title), position,
                          std::move(template_section_id)};
  return with_db(state, [&](Connection& c) -> Result<db::CodexEntrySection> {
    // The whole record goes to the insert here, where the template inserts take their values one
    // by one.
    PARVEL_CHECK(db::insert_codex_entry_section(c, s));
    return s;
  });
}

Status rename_codex_entry_section(AppState& state, std::string id, std::string title) {
  return with_db(state, [&](Connection& c) { return db::rename_codex_entry_section(c, id, title); });
}

Status move_codex_entry_section(AppState& state, std::string id, double new_position) {
  return with_db(state, [&](Connection& c) { return db::write_codex_entry_section_position(c, id, new_position); });
}

Status delete_codex_entry_section(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_entry_section_row(c, id); });
}

// The fields of every entry's sections come in one list; section_id leads from a field to its
// section, and the section's entry_id to the entry.
Result<std::vector<db::CodexEntryField>> get_codex_entry_fields(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_codex_entry_fields(c); });
}

Result<db::CodexEntryField> create_codex_entry_field(AppState& state, std::string section_id, std::string label,
                                                     std::string field_type, std::string options, double position,
                                                     std::optional<std::string> template_field_id) {
  // Filled by position: section_id comes second and the optional template_field_id last, which is
  // a different order of links from a template field's. The options are moved in unchanged,
  // without the replacement that template fields get.
  db::CodexEntryField f{db::new_id(),      std::move(section_id), std::move(label), std::move(field_type),
                        std::move(options), position,             std::move(template_field_id)};
  return with_db(state, [&](Connection& c) -> Result<db::CodexEntryField> {
    PARVEL_CHECK(db::insert_codex_entry_field(c, f));
    return f;
  });
}

// Label, type and options are written together, so changing the label alone still means passing
// the current type and options.
Status update_codex_entry_field(AppState& state, std::string id, std::string label, std::string field_type,
                                std::string options) {
  return with_db(state,
                 [&](Connection& c) { return db::write_codex_entry_field(c, id, label, field_type, options); });
}

// Takes no section, so this command changes the place of a field by its position value and does
// not name another section for it.
Status move_codex_entry_field(AppState& state, std::string id, double new_position) {
  return with_db(state, [&](Connection& c) { return db::write_codex_entry_field_position(c, id, new_position); });
}

Status delete_codex_entry_field(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_codex_entry_field_row(c, id); });
}

}  // namespace parvel::bodies
