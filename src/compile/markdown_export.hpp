// The Markdown exports: the Draft as one file with an images folder beside it,
// and the whole project as a dated folder of Markdown files, research files
// and one shared images folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compile/compile_document.hpp"
#include "db/documents.hpp"
#include "db/results.hpp"
#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::compile {

// The pictures of one export run: where they are copied, where they are
// looked for, and what became of them.
struct MarkdownImageContext {
  std::filesystem::path images_dir;   // made on the first copy
  std::filesystem::path project_dir;  // searched by resolve_project_image_path
  std::unordered_set<std::string> copied_names;
  std::vector<std::string> missing;  // in the order met, repeats kept
};

// The file name a picture is linked by in the export (copying it into the
// images folder the first time), or none when it cannot be found or copied.
std::optional<std::string> export_image_reference(MarkdownImageContext& ctx, std::string_view source);

// One document as Markdown: its title image line, its text with the pictures
// pointed into the export's images folder (`link_prefix` + name) or at
// "missing-image", and its notes numbered from `note_counter` + 1. The counter
// is advanced by the notes written. Its title is a heading of level
// `title_depth`; its subheadings are written below that.
std::string document_to_markdown(MarkdownImageContext& ctx, const db::Document& doc, std::string_view link_prefix,
                                 uint64_t& note_counter, unsigned title_depth = 1);

inline constexpr std::string_view kMarkdownOutsideProjectError = "Choose a folder outside the project's own folder.";

// Writes the Draft (or only the ticked ids) as one Markdown file.
Status draft_to_markdown(db::Connection& conn, const std::filesystem::path& project_dir,
                         const std::filesystem::path& output_path, const IdSet* ticked);

// What the folder export has done so far.
struct MarkdownTreeCounters {
  uint64_t documents = 0;
  uint64_t files = 0;
  std::vector<std::string> missing_files;  // research documents not copied
};

// Writes one level of the folder export into `target` and recurses.
Status export_markdown_tree(const std::vector<db::Document>& docs, const std::string& parent_id,
                            const std::filesystem::path& target, unsigned depth,
                            const std::filesystem::path& project_dir, MarkdownImageContext& ctx,
                            MarkdownTreeCounters& counters);

// Writes the whole project into a new folder "<title> (Parvel export <date>)"
// inside `dest_dir`.
Result<db::MarkdownExportSummary> export_markdown_folder(db::Connection& conn, const std::filesystem::path& project_dir,
                                                         const std::filesystem::path& dest_dir, std::string_view title);

// Whether a stored research path names a file inside the project folder: a
// relative path without a root, a drive or a ".." part ("/" and "\" both
// separate parts).
bool is_contained_relative_path(std::string_view path);

}  // namespace parvel::compile
