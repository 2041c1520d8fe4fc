// Read queries of the codex import from another book of a series: the source
// is a temporary copy of the other book, the open book is the project.
// Single-row lookups answer the no-row error when nothing matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::db {

// One codex_entries row. Position is left out, though it takes part in the sorting of the query,
// because an imported entry gets its position in the open book.
struct SourceEntry {
  std::string id;
  // The id of the codex_sections row the entry belongs to, not a descriptive type name.
  std::string entry_type;
  std::string name;
  // JSON array as text, "[]" for a freshly inserted entry. It is passed on unparsed.
  std::string aliases;
  std::optional<std::string> portrait_path;
  // JSON object as text, "{}" for a freshly inserted entry, also unparsed.
  std::string fields;
  // Can be handed to insert_imported_entry to keep the original creation time; updated_at is not
  // read from the source.
  std::string created_at;
  std::optional<std::string> template_id;
};
// A section inside one entry, from codex_entry_sections. The sections that group whole entries
// live in codex_sections and are a different thing.
struct SourceEntrySection {
  std::string id;
  std::string title;
  // A sort key and not an index: values may be fractional and may have gaps.
  double position = 0;
  // Names a template section in the source book; empty when the section did not come from a
  // template.
  std::optional<std::string> template_section_id;
};
// A field of an entry section. When it is written, id and template_field_id are replaced by
// arguments of insert_imported_entry_field.
struct SourceEntryField {
  std::string id;
  std::string label;
  std::string field_type;
  std::string options;
  double position = 0;
  std::optional<std::string> template_field_id;
};
// Does not hold its template id, which the caller already knows from the query and passes again on
// insert.
struct SourceTemplateSection {
  std::string id;
  std::string title;
  double position = 0;
};
// A template field with its ids as they are in the source.
struct SourceTemplateField {
  std::string id;
  std::string label;
  std::string field_type;
  std::string options;
  double position = 0;
  // Empty for a field outside any section. insert_imported_template_field ignores this value and
  // uses its own argument.
  std::optional<std::string> section_id;
};
// Has no id, since options are matched between books by category and name.
struct SourceTypeOption {
  std::string category;
  std::string name;
  std::optional<std::string> color;
};

// Source.
Result<std::vector<SourceEntry>> query_map_entries_with_section(Connection& source);
// Ids of entry fields, not of template fields, sorted by section and then by field.
Result<std::vector<std::string>> query_dropdown_field_ids(Connection& source, std::string_view entry_id);
Result<std::string> query_codex_template_name(Connection& source, std::string_view template_id);
// Unsorted, as is query_map_template_fields.
Result<std::vector<SourceTemplateSection>> query_map_template_sections(Connection& source,
                                                                       std::string_view template_id);
Result<std::vector<SourceTemplateField>> query_map_template_fields(Connection& source,
                                                                   std::string_view template_id);
// Sorted by position.
Result<std::vector<SourceEntrySection>> query_map_entry_sections(Connection& source,
                                                                 std::string_view entry_id);
// Called once per section, with the id of an entry section from the source.
Result<std::vector<SourceEntryField>> query_map_entry_fields(Connection& source,
                                                             std::string_view section_id);
Result<std::vector<SourceTypeOption>> query_map_type_options(Connection& source);
Result<std::string> query_image_display_name(Connection& source, std::string_view file_name);

// Either book.
Result<std::pair<std::string, std::string>> query_section_name_icon(Connection& conn,
                                                                    std::string_view section_id);

// Open book.
Result<std::string> query_section_id_by_name(Connection& open, std::string_view name);
// A double, because section positions may be fractional; query_next_entry_position counts in whole
// numbers.
Result<double> query_next_section_position(Connection& open);
// Returns the id itself, and the no-row error when it is absent; query_codex_template_exists
// answers with a bool instead.
Result<std::string> query_codex_entry_exists(Connection& open, std::string_view entry_id);
// Here entry_type must be a section id of the open book, which may differ from the one in the
// source.
Result<std::string> query_entry_id_by_type_and_name(Connection& open, std::string_view entry_type,
                                                    std::string_view name);
Result<int64_t> query_next_entry_position(Connection& open, std::string_view entry_type);
// The no-row error when no option of that category and name exists.
Status query_type_option_exists(Connection& open, std::string_view category, std::string_view name);
Result<bool> query_codex_template_exists(Connection& open, std::string_view template_id);

// The codex tables whose rows are looked up by id alone.
enum class CodexIdTable { Sections, Entries, TemplateSections, TemplateFields };
// False means no such row; an error means the lookup failed. It accepts either connection.
Result<bool> codex_row_exists(Connection& conn, CodexIdTable table, std::string_view id);

// Writes to the open book.
Status insert_imported_section(Connection& open, std::string_view id, std::string_view name,
                               std::string_view icon, double position);
Status insert_imported_template(Connection& open, std::string_view id, std::string_view name);
// Succeeds without a change when a conflicting row exists. The same goes for
// insert_imported_template_field, whereas the entry inserts below fail.
Status insert_imported_template_section(Connection& open, const SourceTemplateSection& section,
                                        std::string_view template_id);
Status insert_imported_template_field(Connection& open, const SourceTemplateField& field,
                                      std::string_view template_id,
                                      const std::optional<std::string>& section_id);
// The first of two steps; update_imported_entry completes the row. The section_id is one of the
// open book.
Status insert_imported_entry(Connection& open, std::string_view id, std::string_view section_id,
                             std::string_view name, int64_t position, std::string_view created_at,
                             std::string_view updated_at);
// Needed before an existing entry receives its sections anew, or the former ones would remain
// beside them.
Status delete_entry_sections_of(Connection& open, std::string_view entry_id);
Status insert_imported_entry_section(Connection& open, std::string_view id,
                                     std::string_view entry_id, std::string_view title,
                                     double position,
                                     const std::optional<std::string>& template_section_id);
// The section_id is the id given to insert_imported_entry_section, so that section is written
// first.
Status insert_imported_entry_field(Connection& open, std::string_view id,
                                   std::string_view section_id, const SourceEntryField& field,
                                   const std::optional<std::string>& template_field_id);
// Replaces name, aliases, portrait, fields, template and updated_at together; pass the current
// value of whatever should stay.
Status update_imported_entry(Connection& open, std::string_view id, std::string_view name,
                             std::string_view aliases,
                             const std::optional<std::string>& portrait_path,
                             std::string_view fields,
                             const std::optional<std::string>& template_id,
                             std::string_view updated_at);
// Keeps a display name the open book already has for that file name.
Status insert_image_name_if_absent(Connection& open, std::string_view file_name,
                                   std::string_view display_name);
// Call after query_type_option_exists has given the no-row error, if equal names are to be
// avoided.
Status insert_imported_type_option(Connection& open, std::string_view id,
                                   std::string_view category, std::string_view name,
                                   const std::optional<std::string>& color);

}  // namespace parvel::db
