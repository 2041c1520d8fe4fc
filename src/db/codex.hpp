// The codex: sections (kinds), entries with their own sections and fields,
// type options, templates with propagation to the entries made from them, the
// built-in seeds and the migrations from older layouts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "platform/result.hpp"

namespace parvel::db {

struct CodexEntry {
  std::string id;
  std::string entry_type;
  std::string name;
  std::string aliases = "[]";
  std::optional<std::string> portrait_path;
  std::string fields = "{}";
  int64_t position = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> template_id;
  bool operator==(const CodexEntry&) const = default;
};
PARVEL_JSON_RECORD(CodexEntry, "CodexEntry", field("id", &CodexEntry::id),
                   field("entry_type", &CodexEntry::entry_type), field("name", &CodexEntry::name),
                   field("aliases", &CodexEntry::aliases),
                   field("portrait_path", &CodexEntry::portrait_path),
                   field("fields", &CodexEntry::fields), field("position", &CodexEntry::position),
                   field("created_at", &CodexEntry::created_at),
                   field("updated_at", &CodexEntry::updated_at),
                   field("template_id", &CodexEntry::template_id))

struct CodexSection {
  std::string id;
  std::string name;
  std::string icon;
  double position = 0;
  bool operator==(const CodexSection&) const = default;
};
PARVEL_JSON_RECORD(CodexSection, "CodexSection", field("id", &CodexSection::id),
                   field("name", &CodexSection::name), field("icon", &CodexSection::icon),
                   field("position", &CodexSection::position))

struct CodexEntrySection {
  std::string id;
  std::string entry_id;
  std::string title;
  double position = 0;
  std::optional<std::string> template_section_id;
  bool operator==(const CodexEntrySection&) const = default;
};
PARVEL_JSON_RECORD(CodexEntrySection, "CodexEntrySection", field("id", &CodexEntrySection::id),
                   field("entry_id", &CodexEntrySection::entry_id),
                   field("title", &CodexEntrySection::title),
                   field("position", &CodexEntrySection::position),
                   field("template_section_id", &CodexEntrySection::template_section_id))

struct CodexEntryField {
  std::string id;
  std::string section_id;
  std::string label;
  std::string field_type = "text";
  std::string options = "[]";
  double position = 0;
  std::optional<std::string> template_field_id;
  bool operator==(const CodexEntryField&) const = default;
};
PARVEL_JSON_RECORD(CodexEntryField, "CodexEntryField", field("id", &CodexEntryField::id),
                   field("section_id", &CodexEntryField::section_id),
                   field("label", &CodexEntryField::label),
                   field("field_type", &CodexEntryField::field_type),
                   field("options", &CodexEntryField::options),
                   field("position", &CodexEntryField::position),
                   field("template_field_id", &CodexEntryField::template_field_id))

struct CodexTypeOption {
  std::string id;
  std::string category;
  std::string name;
  std::optional<std::string> color;
  bool operator==(const CodexTypeOption&) const = default;
};
PARVEL_JSON_RECORD(CodexTypeOption, "CodexTypeOption", field("id", &CodexTypeOption::id),
                   field("category", &CodexTypeOption::category),
                   field("name", &CodexTypeOption::name), field("color", &CodexTypeOption::color))

struct CodexTemplate {
  std::string id;
  std::string name;
  bool operator==(const CodexTemplate&) const = default;
};
PARVEL_JSON_RECORD(CodexTemplate, "CodexTemplate", field("id", &CodexTemplate::id),
                   field("name", &CodexTemplate::name))

struct CodexTemplateSection {
  std::string id;
  std::string template_id;
  std::string title;
  double position = 0;
  bool operator==(const CodexTemplateSection&) const = default;
};
PARVEL_JSON_RECORD(CodexTemplateSection, "CodexTemplateSection",
                   field("id", &CodexTemplateSection::id),
                   field("template_id", &CodexTemplateSection::template_id),
                   field("title", &CodexTemplateSection::title),
                   field("position", &CodexTemplateSection::position))

struct CodexTemplateField {
  std::string id;
  std::string template_id;
  std::string label;
  std::string field_type = "text";
  std::string options = "[]";
  double position = 0;
  std::optional<std::string> section_id;
  bool operator==(const CodexTemplateField&) const = default;
};
PARVEL_JSON_RECORD(CodexTemplateField, "CodexTemplateField", field("id", &CodexTemplateField::id),
                   field("template_id", &CodexTemplateField::template_id),
                   field("label", &CodexTemplateField::label),
                   field("field_type", &CodexTemplateField::field_type),
                   field("options", &CodexTemplateField::options),
                   field("position", &CodexTemplateField::position),
                   field("section_id", &CodexTemplateField::section_id))

// ---- Entries and sections ----

// Entries that do not read are left out.
Result<std::vector<CodexEntry>> load_all_codex_entries(Connection& conn);
std::optional<CodexEntry> next_codex_entry_row(Statement& query);
Result<CodexEntry> insert_codex_entry(Connection& conn, std::string_view entry_type,
                                      std::string_view name);
Status write_codex_entry(Connection& conn, std::string_view id, std::string_view name,
                         std::string_view aliases, const std::optional<std::string>& portrait_path,
                         std::string_view fields, const std::optional<std::string>& template_id);
Status delete_codex_entry_rows(Connection& conn, std::string_view id);
Status move_codex_entry_rows(Connection& conn, std::string_view id, std::string_view target_type,
                             int64_t new_index);
Result<std::vector<CodexSection>> load_codex_sections(Connection& conn);
Result<CodexSection> insert_codex_section(Connection& conn, std::string_view name,
                                          std::string_view icon);
Status delete_codex_section_rows(Connection& conn, std::string_view id);
Status rename_codex_section(Connection& conn, std::string_view id, std::string_view name);
Status write_codex_section_position(Connection& conn, std::string_view id, double position);
Status write_codex_section_icon(Connection& conn, std::string_view id, std::string_view icon);

// The sections and fields of single entries. Positions are stored as given;
// no sibling is renumbered.
Result<std::vector<CodexEntrySection>> load_codex_entry_sections(Connection& conn);
Status insert_codex_entry_section(Connection& conn, const CodexEntrySection& section);
Status rename_codex_entry_section(Connection& conn, std::string_view id, std::string_view title);
Status write_codex_entry_section_position(Connection& conn, std::string_view id, double position);
// Its fields go with it.
Status delete_codex_entry_section_row(Connection& conn, std::string_view id);
Result<std::vector<CodexEntryField>> load_codex_entry_fields(Connection& conn);
Status insert_codex_entry_field(Connection& conn, const CodexEntryField& field);
// This field only; the template field it came from is not touched.
Status write_codex_entry_field(Connection& conn, std::string_view id, std::string_view label,
                               std::string_view field_type, std::string_view options);
Status write_codex_entry_field_position(Connection& conn, std::string_view id, double position);
Status delete_codex_entry_field_row(Connection& conn, std::string_view id);

Result<std::vector<CodexTypeOption>> load_codex_type_options(Connection& conn);
Status insert_codex_type_option(Connection& conn, const CodexTypeOption& option);
Status write_codex_type_option_color(Connection& conn, std::string_view id, std::string_view color);
Status delete_codex_type_option_row(Connection& conn, std::string_view id);

// A JSON list of texts; none for any other text.
std::optional<std::vector<std::string>> parse_string_list(std::string_view text);
// The compact JSON text of a list of texts.
std::string string_list_json(const std::vector<std::string>& list);

// The two tables that keep lists of linked entry ids.
enum class LinkedListTable { TimelineEvents, Documents };
Status remove_ids_from_linked_lists(Connection& conn, LinkedListTable table,
                                    const std::set<std::string>& ids);
std::vector<std::string> retain_ids_not_in_set(const std::vector<std::string>& list,
                                               const std::set<std::string>& ids);
// Drops every element equal to `text`, keeping the order of the rest.
void remove_string_from_list(std::vector<std::string>& list, std::string_view text);

// ---- Templates ----

Result<std::vector<CodexTemplate>> load_codex_templates(Connection& conn);
Result<std::vector<CodexTemplateSection>> load_codex_template_sections(Connection& conn);
Result<std::vector<CodexTemplateField>> load_codex_template_fields(Connection& conn);
Status insert_codex_template(Connection& conn, std::string_view id, std::string_view name);
Status rename_codex_template(Connection& conn, std::string_view id, std::string_view name);
Status insert_codex_template_section(Connection& conn, std::string_view id,
                                     std::string_view template_id, std::string_view title,
                                     double position);
Status insert_codex_template_field(Connection& conn, std::string_view id,
                                   std::string_view template_id, std::string_view label,
                                   std::string_view field_type, std::string_view options,
                                   double position, const std::optional<std::string>& section_id);
Status write_codex_template_field(Connection& conn, std::string_view id, std::string_view label,
                                  std::string_view field_type, std::string_view options);
Status delete_codex_template_section_rows(Connection& conn, std::string_view id);
// The template section and every entry section made from it, also one that
// was given a title of its own.
Status rename_codex_template_section_rows(Connection& conn, std::string_view id,
                                          std::string_view title);
// Entry sections made from it keep their positions; likewise for fields.
Status write_codex_template_section_position(Connection& conn, std::string_view id,
                                             double position);
Status write_codex_template_field_position(Connection& conn, std::string_view id, double position);
// The entry fields made from it, then the template field.
Status delete_codex_template_field_rows(Connection& conn, std::string_view id);
Status delete_codex_template_rows(Connection& conn, std::string_view id);

struct TemplateFieldDesc {
  std::string label;
  std::string field_type;
  std::string former_key;  // the flat key of older built-in entries
};
struct TemplateSectionDesc {
  std::string title;
  std::vector<TemplateFieldDesc> fields;
};
Status insert_codex_template_with_sections(Connection& conn, std::string_view id,
                                           std::string_view name,
                                           const std::vector<TemplateSectionDesc>& sections);

// ---- Seeds and migrations ----

// The built-in layout of "character", "location" and "item" entries.
const std::vector<TemplateSectionDesc>& builtin_codex_layout(std::string_view entry_type);

Status seed_default_codex_sections(Connection& conn);
Status seed_builtin_codex_templates(Connection& conn);
Status migrate_codex_entries_to_sections(Connection& conn);
Status migrate_builtin_codex_entries_to_sections(Connection& conn, std::string_view entry_type,
                                                 const std::vector<TemplateSectionDesc>& sections);
Status migrate_builtin_codex_fields(Connection& conn);
Status migrate_sectionless_template_fields(Connection& conn);
Result<int64_t> migrate_codex_categories_per_section(Connection& conn);

// Receives (tag, message) of a failed opening step.
using OpeningLog = std::function<void(std::string_view tag, std::string_view message)>;

// The codex steps of opening a project, in order; a failing step is logged
// under "db-migrate" as "<step> failed: <error>" and the next one runs.
void run_codex_opening_steps(Connection& conn, const OpeningLog& log);

// Everything that runs after a project connection is opened through the
// interface: system folders, the repair of parent-link cycles, the codex steps,
// then the clean-shutdown flag is read and set to "0". Returns whether the
// previous session ended cleanly.
bool run_project_opening_steps(Connection& conn, const OpeningLog& log);

}  // namespace parvel::db
