// Folders of Markdown files (manuscripts written as notes, Obsidian vaults,
// Longform projects) into binder trees: the listing in import order, the
// naming helpers, one file cut into titled sections, and the walk that makes
// folders, chapters and scenes. Everything is read and converted first; the
// documents are then written in one transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "ingest/import_job.hpp"
#include "platform/result.hpp"
#include "ingest/sort_orders.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

// Folder walks follow links but never enter a folder twice, and stop this deep.
inline constexpr size_t kMaxFolderDepth = 64;

// The folder's entries without hidden ones, in natural order of their display
// names (a stable sort); empty when the folder cannot be read.
std::vector<std::filesystem::path> list_dir_sorted(const std::filesystem::path& folder);
// A file (not a folder) named ".md" or ".markdown" in any case.
bool is_markdown_file(const std::filesystem::path& path);
// A Markdown file at any depth (hidden entries not looked at).
bool dir_has_markdown(const std::filesystem::path& folder);
// ‘01 - Arrival’ gives ‘Arrival’; ‘1984’ and ‘12345 Title’ stay.
std::string strip_order_prefix(std::string_view text);
inline std::string title_from_file_stem(std::string_view stem) { return strip_order_prefix(stem); }

// One entry of a folder in import order: a Markdown file with its level in a
// Longform index (0 otherwise), or a folder that holds Markdown.
struct FolderEntry {
  std::filesystem::path path;
  bool is_folder = false;
  uint32_t level = 0;
};
// The scenes of a Longform index first, in its order, then the folder's
// other Markdown files and folders holding Markdown, in natural order.
std::vector<FolderEntry> list_import_entries(const std::filesystem::path& folder);

struct LongformScene {
  std::string name;
  uint32_t level = 0;
};
struct LongformIndex {
  std::vector<LongformScene> scenes;
  std::vector<std::string> ignored_files;
  std::optional<std::string> scene_folder;
};
// The index an index note's text describes, or none when it is no index note.
std::optional<LongformIndex> parse_longform_index(std::string_view text);

// The body after a leading YAML front matter and its title, if any.
std::pair<std::string, std::optional<std::string>> read_front_matter_title(std::string_view text);

// Picture files of the folder tree by lower-cased file name; the first found
// in natural, depth-first order wins.
void index_image_attachments(const std::filesystem::path& folder, std::map<std::string, std::filesystem::path>& index);

// A Markdown file read for import: at most 64 MiB, bad UTF-8 replaced. Fails
// with "NAME is too large to import (more than 64 MB)"; other read failures
// give the empty text.
Result<std::string> read_markdown_file(const std::filesystem::path& path);

// ---- The folder-tree import ----

struct MarkdownSection {
  std::string title;
  std::vector<tiptap::TiptapNode> nodes;
};

// A document to be written, with the documents under it.
struct PlannedDocument {
  std::string name;
  std::string doc_type;
  std::vector<tiptap::TiptapNode> nodes;
  std::vector<PlannedDocument> children;
};

struct MarkdownFolderImport {
  std::optional<std::filesystem::path> images_folder;
  ImportFiles* files = nullptr;  // pictures written, deleted when the import fails
  std::map<std::string, std::filesystem::path> attachments;
  bool soft_breaks_as_hard = false;
  std::filesystem::path root;  // the chosen folder; pictures are read only from inside it
};

// One file cut into sections at its level-1 headings (when `split`); a file
// that opens with a level-1 heading takes it as its title. Always at least one
// section.
Result<std::vector<MarkdownSection>> split_markdown_file(MarkdownFolderImport& ctx, const std::filesystem::path& file,
                                                         bool split);
// The documents made of one folder level, appended to `parent`.
Status import_markdown_dir(MarkdownFolderImport& ctx, const std::filesystem::path& folder, PlannedDocument& parent);

// Writes a planned tree under the parent; answers the new top document's id.
Result<std::string> insert_planned_tree(db::Connection& conn, std::string_view parent_id, const PlannedDocument& doc);

// ---- The notes-folder import ----

// One document of a notes folder: a folder, or a note with its Markdown body
// still to convert.
struct NoteRow {
  enum class Kind { Folder, Note, Research };
  Kind kind = Kind::Folder;
  std::string id;
  std::string parent_id;
  std::string name;
  int32_t position = 0;
  std::string body;                    // Note: Markdown without front matter
  std::filesystem::path base_folder;   // Note: its folder
  std::filesystem::path file;          // Research: the file
  std::string extension;               // Research: lower case, may be empty
};

struct NotesFolderPlan {
  std::vector<NoteRow> rows;                          // walk order: a folder before what it holds
  std::map<std::string, std::string> document_ids;    // lower-cased note name -> id
};

// The folder's notes and sub-folders under `parent_id`, folders first, each
// group in byte order of the names; positions count every visible entry.
// Other files become research items when a project folder is given.
Status walk_markdown_notes_folder(const std::filesystem::path& folder, const std::string& parent_id,
                                  const std::optional<std::filesystem::path>& project_dir, NotesFolderPlan& plan);

// The folder as a folder document named `name` under the parent, holding its
// sub-folders and notes (wiki links between them resolved). Answers the new
// folder's id; writes inside the caller's transaction.
Result<std::string> import_markdown_notes_folder(db::Connection& conn, const std::filesystem::path& folder,
                                                 const std::string& name, const std::filesystem::path& root,
                                                 const std::string& parent_id, MarkdownFolderImport& ctx,
                                                 const std::optional<std::filesystem::path>& project_dir);

// ---- The jobs ----

struct MarkdownImportRequest {
  std::filesystem::path project_path;
  std::string source_path;
  std::string parent_id;  // the Draft folder (manuscript) or the Research folder (notes)
  std::optional<std::filesystem::path> images_folder;
};

// A folder of Markdown into the Draft as one folder of folders, chapters and
// scenes (or the program's own Markdown export into its system folders).
// "Not a folder: PATH", "That folder has no Markdown (.md) files in it.", or
// a read or database error; nothing is written on failure.
Result<std::string> import_markdown_manuscript_job(MarkdownImportRequest request);
Result<std::string> import_markdown_manuscript(db::Connection& conn, const MarkdownImportRequest& request);

// One Markdown file into the Draft as a folder of chapters, cut at its
// level-1 headings as a long file in a folder is. "Not a Markdown file: PATH"
// for anything but a regular .md or .markdown file; nothing is written on
// failure.
Result<std::string> import_markdown_file(db::Connection& conn, const MarkdownImportRequest& request);

// A folder of notes into the Research folder ("Not a folder: PATH" for
// anything else), or the program's own export into its system folders.
Result<std::string> import_markdown_folder_job(MarkdownImportRequest request);
Result<std::string> import_markdown_folder(db::Connection& conn, const MarkdownImportRequest& request);

// The book title when the folder is the program's own Markdown export (only
// the folders "Draft", "Research", "Notes" and "images", with Draft and one of
// the other two).
std::optional<std::string> detect_own_markdown_export(const std::filesystem::path& folder);

}  // namespace parvel::ingest
