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

struct SourceEntry {
  std::string id;
  std::string entry_type;
  std::string name;
  std::string aliases;
  std::optional<std::string> portrait_path;
  std::string fields;
  std::string created_at;
  std::optional<std::string> template_id;
};
struct SourceEntrySection {
  std::string id;
  std::string title;
  double position = 0;
  std::optional<std::string> template_section_id;
};
struct SourceEntryField {
  std::string id;
  std::string label;
  std::string field_type;
  std::string options;
  double position = 0;
  std::optional<std::string> template_field_id;
};
struct SourceTemplateSection {
  std::string id;
  std::string title;
  double position = 0;
};
struct SourceTemplateField {
  std::string id;
  std::string label;
  std::string field_type;
  std::string options;
  double position = 0;
  std::optional<std::string> section_id;
};
struct SourceTypeOption {
  std::string category;
  std::string name;
  std::optional<std::string> color;
};

// Source.
Result<std::vector<SourceEntry>> query_map_entries_with_section(Connection& source);
Result<std::vector<std::string>> query_dropdown_field_ids(Connection& source, std::string_view entry_id);
Result<std::string> query_codex_template_name(Connection& source, std::string_view template_id);
Result<std::vector<SourceTemplateSection>> query_map_template_sections(Connection& source,
                                                                       std::string_view template_id);
Result<std::vector<SourceTemplateField>> query_map_template_fields(Connection& source,
                                                                   std::string_view template_id);
Result<std::vector<SourceEntrySection>> query_map_entry_sections(Connection& source,
                                                                 std::string_view entry_id);
Result<std::vector<SourceEntryField>> query_map_entry_fields(Connection& source,
                                                             std::string_view section_id);
Result<std::vector<SourceTypeOption>> query_map_type_options(Connection& source);
Result<std::string> query_image_display_name(Connection& source, std::string_view file_name);

// Either book.
Result<std::pair<std::string, std::string>> query_section_name_icon(Connection& conn,
                                                                    std::string_view section_id);

// Open book.
Result<std::string> query_section_id_by_name(Connection& open, std::string_view name);
Result<double> query_next_section_position(Connection& open);
Result<std::string> query_codex_entry_exists(Connection& open, std::string_view entry_id);
Result<std::string> query_entry_id_by_type_and_name(Connection& open, std::string_view entry_type,
                                                    std::string_view name);
Result<int64_t> query_next_entry_position(Connection& open, std::string_view entry_type);
// The no-row error when no option of that category and name exists.
Status query_type_option_exists(Connection& open, std::string_view category, std::string_view name);

}  // namespace parvel::db
