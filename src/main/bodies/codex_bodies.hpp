// Command bodies of the codex: entries, sections, templates with their
// sections and fields, the sections and fields of single entries, type options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/codex.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// Entries.
Result<std::vector<db::CodexEntry>> get_codex_entries(AppState& state);
// The caller chooses the kind and the name; the id is read from the returned entry.
Result<db::CodexEntry> create_codex_entry(AppState& state, std::string entry_type, std::string name);
// Takes the full set of editable values on each call. An absent portrait_path or template_id is
// passed on as absent, not filled in from the stored entry.
Status update_codex_entry(AppState& state, std::string id, std::string name, std::string aliases,
                          std::optional<std::string> portrait_path, std::string fields,
                          std::optional<std::string> template_id);
// new_index is a whole number, unlike the double positions used by the moves of sections and
// fields. entry_type is needed even when the entry stays in its kind.
Status move_codex_entry(AppState& state, std::string id, std::string entry_type, int64_t new_index);
Status delete_codex_entry(AppState& state, std::string id);

// Sections (the kinds of entry).
Result<std::vector<db::CodexSection>> get_codex_sections(AppState& state);
// Takes no position: the place of the new section is decided by the insert, and
// reorder_codex_section sets it later.
Result<db::CodexSection> create_codex_section(AppState& state, std::string name, std::string icon);
Status rename_codex_section(AppState& state, std::string id, std::string name);
Status update_codex_section_icon(AppState& state, std::string id, std::string icon);
// Takes a position value, not an index in the list; 2.5 is as acceptable to this signature as 2.
Status reorder_codex_section(AppState& state, std::string id, double new_position);
Status delete_codex_section(AppState& state, std::string id);

// Type options.
Result<std::vector<db::CodexTypeOption>> get_codex_type_options(AppState& state);
// The id is generated for the caller. On success the answer holds the category, name and color
// exactly as passed in.
Result<db::CodexTypeOption> create_codex_type_option(AppState& state, std::string category, std::string name,
                                                     std::string color);
// The color is the one value of an option that can be changed through these commands; a new name
// or category has no command here.
Status update_codex_type_option_color(AppState& state, std::string id, std::string color);
Status delete_codex_type_option(AppState& state, std::string id);

// Templates.
Result<std::vector<db::CodexTemplate>> get_codex_templates(AppState& state);
// Answers a template holding an id and the given name; its sections and fields are added by their
// own commands, which need that id.
Result<db::CodexTemplate> create_codex_template(AppState& state, std::string name);
Status rename_codex_template(AppState& state, std::string id, std::string name);
Status delete_codex_template(AppState& state, std::string id);
Result<std::vector<db::CodexTemplateSection>> get_codex_template_sections(AppState& state);
// template_id must come from an existing template's record, as this command creates no template.
// The position is the caller's choice and is returned as given.
Result<db::CodexTemplateSection> create_codex_template_section(AppState& state, std::string template_id,
                                                               std::string title, double position);
// Changes the title alone; the position has its own command, so neither call needs the other's
// value.
Status rename_codex_template_section(AppState& state, std::string id, std::string title);
Status move_codex_template_section(AppState& state, std::string id, double new_position);
Status delete_codex_template_section(AppState& state, std::string id);
Result<std::vector<db::CodexTemplateField>> get_codex_template_fields(AppState& state);
// section_id may be absent, giving a field that names its template but no section. The options
// pass through template_field_options below.
Result<db::CodexTemplateField> create_codex_template_field(AppState& state, std::string template_id,
                                                           std::string label, std::string field_type,
                                                           double position, std::optional<std::string> section_id,
                                                           std::optional<std::string> options);
// Unlike in the create command, options is a plain string here, so there is no way to leave it
// out; pass "[]" for none.
Status update_codex_template_field(AppState& state, std::string id, std::string label, std::string field_type,
                                   std::string options);
Status move_codex_template_field(AppState& state, std::string id, double new_position);
Status delete_codex_template_field(AppState& state, std::string id);

// The sections and fields of single entries.
Result<std::vector<db::CodexEntrySection>> get_codex_entry_sections(AppState& state);
// template_section_id records which template section this one stems from and may be left out for a
// section that has none.
Result<db::CodexEntrySection> create_codex_entry_section(AppState& state, std::string entry_id, std::string title,
                                                         double position,
                                                         std::optional<std::string> template_section_id);
Status rename_codex_entry_section(AppState& state, std::string id, std::string title);
Status move_codex_entry_section(AppState& state, std::string id, double new_position);
Status delete_codex_entry_section(AppState& state, std::string id);
Result<std::vector<db::CodexEntryField>> get_codex_entry_fields(AppState& state);
// The field hangs on a section of an entry, not on the entry itself, so the section has to be
// created first and its id passed here.
Result<db::CodexEntryField> create_codex_entry_field(AppState& state, std::string section_id, std::string label,
                                                     std::string field_type, std::string options, double position,
                                                     std::optional<std::string> template_field_id);
// Does not touch the position or the template link, since neither is passed; the position is
// changed by the move command.
Status update_codex_entry_field(AppState& state, std::string id, std::string label, std::string field_type,
                                std::string options);
Status move_codex_entry_field(AppState& state, std::string id, double new_position);
Status delete_codex_entry_field(AppState& state, std::string id);

// The options a new template field stores: "[]" for none, an empty text or
// white space alone; anything else unchanged.
std::string template_field_options(const std::optional<std::string>& options);

}  // namespace parvel::bodies
