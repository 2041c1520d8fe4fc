// Codex entries taken from another book of the series: the preview of what
// could be imported, and the import of the chosen entries with their
// sections, templates, pictures and type options. The other book is always
// the private copy of series_book.hpp; the open book is the window's project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codex_import/series_book.hpp"
#include "db/codex_series.hpp"
#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "json/shared_records.hpp"
#include "platform/result.hpp"

namespace parvel::codex_import {

// One codex entry of the other book.
using SeriesCodexEntry = db::SourceEntry;

// The entries offered for import, and the preview that lists them.
using shared::CodexImportCandidate;
using shared::CodexImportPreview;

struct CodexImportSummary {
  uint64_t added = 0;
  uint64_t updated = 0;
  bool operator==(const CodexImportSummary&) const = default;
};
PARVEL_JSON_RECORD(CodexImportSummary, "CodexImportSummary",
                   field("added", &CodexImportSummary::added),
                   field("updated", &CodexImportSummary::updated))

// Other book's section id -> open book's section id.
using SectionMap = std::map<std::string, std::string>;
// Other book's entry-field id -> id of its new copy.
using FieldMap = std::map<std::string, std::string>;

// The other book's entries, section by section in section order (entries
// whose section is missing last), then by position and name.
Result<std::vector<SeriesCodexEntry>> load_series_codex_entries(db::Connection& conn);

// (name, icon) of a section; none when there is no such row.
Result<std::optional<std::pair<std::string, std::string>>> read_codex_section_name_icon(
    db::Connection& conn, std::string_view section_id);

// The open book's section for a section of the other book: the same id, else
// the section of the same name (ASCII case and outer spaces aside), else none;
// a section that neither book has maps to itself.
Result<std::optional<std::string>> map_series_section_id(db::Connection& open,
                                                         db::Connection& other,
                                                         std::string_view section_id);

// The open book's entry that an entry of the other book matches: the same
// id, else the same (mapped) section and name.
Result<std::optional<std::string>> find_matching_codex_entry(db::Connection& open,
                                                             db::Connection& other,
                                                             const SeriesCodexEntry& entry);

// The preview's short description of an entry (see the .cpp).
std::string candidate_detail(db::Connection& other, const SeriesCodexEntry& entry);

Result<CodexImportPreview> build_codex_import_preview(db::Connection& open, SeriesBookCopy& book);

// A copy of the fields object with the keys in `map` renamed, members kept in
// their order and every value unchanged.
json::Object remap_codex_field_keys(const json::Object& fields, const FieldMap& map);

// Brings a picture over: the bare file name it has in the open book, or none
// when it cannot be found or copied. Its display name comes along. An open
// book that lives in memory copies no file but keeps the name.
std::optional<std::string> copy_series_image(db::Connection& open, db::Connection& other,
                                             std::string_view stored_path,
                                             const std::optional<std::filesystem::path>& source_folder,
                                             const std::optional<std::filesystem::path>& open_folder);

// The options of the built-in categories and of the imported entries'
// sections that the open book lacks.
Status import_codex_type_options(db::Connection& open, db::Connection& other,
                                 const SectionMap& sections);

// Imports the chosen entries (in the other book's order; unknown ids are
// ignored). Runs inside the caller's transaction on `open`.
Result<CodexImportSummary> import_codex_from_book(
    db::Connection& other, const std::optional<std::filesystem::path>& source_folder,
    db::Connection& open, const std::optional<std::filesystem::path>& open_folder,
    const std::vector<std::string>& ids);

// A text field of an entry's values: the trimmed text when the key holds a
// JSON string with more than white space; none otherwise.
std::optional<std::string> nonblank_string_field(const json::Object& object, std::string_view key);
// The JSON strings among the values, in order (empty ones included).
std::vector<std::string> json_string_elements(std::vector<json::Value> values);
// The entries whose id is chosen, in the order given.
std::vector<SeriesCodexEntry> select_chosen_codex_entries(std::vector<SeriesCodexEntry> entries,
                                                          const std::set<std::string>& chosen);

}  // namespace parvel::codex_import
