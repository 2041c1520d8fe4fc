// Small list helpers of the importers, kit builders, writers, batch modes and
// command wrappers. Each turns a text, a list or a folder listing into a new
// list by one fixed rule, in input order; none touches the database.
//
// "Trimmed" means Unicode white space removed at both ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/shared_records.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::db {

bool is_unicode_white_space(uint32_t cp);
std::string_view trim_unicode(std::string_view s);

// ---- Text pieces ----

// Lines (split at "\n", a "\r" before it dropped, none after a final "\n")
// that are not blank; the kept lines are not trimmed.
std::vector<std::string_view> collect_nonblank_lines(std::string_view text);
// A file-name stem from a title: never empty, at most 80 characters, no
// characters that file systems refuse, reserved device names suffixed "_".
std::string safe_file_stem(std::string_view title);
void push_safe_filename_chars(std::string& out, std::string_view text);
// "10, 20,30 ,40" → 10 20 30 40; an empty or unreadable piece fails the whole call.
Result<std::vector<int64_t>> collect_comma_separated_integers(std::string_view text);
std::vector<std::string> collect_nonempty_pieces(std::string_view text);
std::vector<std::string> collect_semicolon_pieces(std::string_view text);
std::vector<std::string> collect_kit_entries(std::string_view text, char separator);
std::vector<std::string> collect_kit_formatted_strings(const std::vector<std::string>& row,
                                                       const std::vector<std::string>& header);
std::vector<std::string> collect_descendant_selectors(std::string_view selectors,
                                                      std::string_view suffix);
// Each selector X of the list (trimmed, empty ones left out) as ".se-rtl X",
// then "X.se-rtl" when X has no ":".
std::vector<std::string> collect_rtl_formatted_rules(std::string_view selectors);
// Each piece of the declaration block (split at ';', untrimmed) through
// `mirror`; the pieces it declines are left out.
std::vector<std::string> collect_rtl_alignment_rules(
    std::string_view declarations,
    const std::function<std::optional<std::string>(std::string_view)>& mirror);
// Project image file names ("src" values) in stored document JSON, repeats included.
std::vector<std::string> collect_image_file_names(std::string_view content);

// ---- Folders and file names ----

std::vector<std::filesystem::path> collect_dir_entries_for_sort(const std::filesystem::path& dir);
std::vector<std::filesystem::path> collect_kit_dir_entries(const std::filesystem::path& dir);
std::vector<std::filesystem::path> collect_ebook_dir_entries(const std::filesystem::path& dir);
std::vector<std::string> collect_font_dir_entries(const std::filesystem::path& dir);
std::vector<std::string> collect_byte_slices_as_strings(const std::vector<std::filesystem::path>& paths);
// Backup archives of a project: (full path, last-write time), by a name test.
std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> collect_dir_entries(
    const std::filesystem::path& dir, const std::function<bool(std::string_view)>& accept_name);

// ---- Importers, kits and batch modes ----

std::vector<std::string_view> collect_lines_until_fence(std::string_view text);
std::vector<std::string_view> collect_docx_split_pieces(std::string_view text, char separator);
std::vector<double> collect_whitespace_separated_numbers(std::string_view text);
std::vector<std::string> escape_wildcard_pieces(std::string_view pattern);
std::vector<std::string_view> collect_kit_setup_lines(std::string_view text);
std::vector<std::string_view> collect_lines_without_copyright(std::string_view text);
std::vector<std::string_view> collect_font_name_words(std::string_view font_name);
std::vector<uint16_t> collect_utf16_units(std::string_view text);

struct PastedRange {
  uint64_t start = 0;
  uint64_t end = 0;
  std::optional<uint64_t> third;
  bool operator==(const PastedRange&) const = default;
};
std::vector<PastedRange> collect_pasted_ranges(const json::Value& at, uint64_t text_length);

struct ExportTargetRow {
  std::string name;
  std::string target;
  bool operator==(const ExportTargetRow&) const = default;
};
// "generic", "apple", "kindle", "kobo".
const std::vector<ExportTargetRow>& export_target_table();
std::vector<const ExportTargetRow*> collect_strs_in_list(const std::vector<ExportTargetRow>& table,
                                                         const std::vector<std::string>& names);
std::vector<ExportTargetRow> collect_targets_named(const std::vector<ExportTargetRow>& table,
                                                   std::string_view name);

// ---- Command list arguments ----

// The value under `key` of a command's arguments, or the error text of a
// missing argument (raw-bytes payloads are refused).
Result<const json::Value*> find_command_arg(std::string_view command, std::string_view key,
                                            const json::Value& args, bool bytes_payload = false);
// A list of texts; errors read "invalid args `key` for command `name`: ...".
Result<std::vector<std::string>> command_arg_error(std::string_view command, std::string_view key,
                                                   const json::Value& args,
                                                   bool bytes_payload = false);
// A list of bytes (integers 0 to 255).
Result<std::vector<uint8_t>> command_arg_error_b(std::string_view command, std::string_view key,
                                                 const json::Value& args,
                                                 bool bytes_payload = false);
Result<std::vector<shared::NewTimelineEvent>> read_timeline_events_arg(std::string_view command,
                                                                       std::string_view key,
                                                                       const json::Value& args,
                                                                       bool bytes_payload = false);

}  // namespace parvel::db
