// Zipped ".scriv" project bundles into the binder: the binder manifest (the
// ".scrivx" entry) with its labels, statuses and item tree, each item's data
// folder under "Files/Data/<id>/" (RTF text, notes, synopsis, paragraph-style
// list, comments, and one other content file: a picture, a PDF, a web archive
// or anything else), and the project's style table "Files/styles.xml".
//
// Reading comes first and writes nothing; then labels, statuses, the two
// import folders (under Draft and Research) and every item go into the
// project in one transaction. A failure rolls it back and deletes the
// pictures, research files and saved pages the import wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ingest/import_job.hpp"

namespace parvel::ingest {

// ---- What the archive holds ----

struct ScrivResearchFile {
  std::string extension;  // ASCII letters and digits only, lower case, at most 16
  std::string bytes;
};

// The data folder of one binder item.
struct ScrivItemFiles {
  std::vector<std::string> style_kinds;  // block kind of paragraph style N at N
  std::optional<std::string> content_rtf;
  std::optional<std::string> notes_rtf;
  std::optional<std::string> synopsis;
  bool synopsis_is_text = false;
  std::optional<ScrivResearchFile> research_file;
  std::unordered_map<std::string, std::string> comments;  // comment id -> text
};

using ScrivItems = std::unordered_map<std::string, ScrivItemFiles>;
// Item id -> the bytes of its picture content file.
using ScrivImages = std::unordered_map<std::string, std::string>;

struct ScrivArchive {
  std::string manifest;  // UTF-8 text
  ScrivItems items;
  ScrivImages images;
};

// Finds the manifest (the first entry ending in ".scrivx" that is not a "._"
// companion file) and reads everything under its folder that the import uses.
// Errors: the archive layer's, "No .scrivx manifest found in archive", a
// manifest or "content.styles" that is not UTF-8, an unreadable item file.
Result<ScrivArchive> read_scriv_archive(std::string bytes, std::string archive_name);

// A research file's extension: the ASCII letters and digits at the start of
// what follows "content.", lower-cased, at most 16 of them.
std::string scriv_research_extension(std::string_view after_content_dot);

// "Files/styles.xml": style ID -> name.
std::unordered_map<std::string, std::string> read_scriv_style_names(std::string_view xml);
// "content.styles" as a comma-separated list of style IDs or as a property
// list: the block kind of each paragraph style, in order.
std::vector<std::string> read_scriv_style_kinds(std::string_view text,
                                                const std::unordered_map<std::string, std::string>& names);
// "content.comments" / "comments.xml": comment ID -> text (plain text, also
// where the file keeps it as RTF).
std::unordered_map<std::string, std::string> read_scriv_comments(std::string_view bytes);

// ---- The manifest ----

struct ScrivBinderItem {
  std::optional<int64_t> target;
  std::string id;
  std::string type;
  std::string title;
  std::string synopsis;
  std::string notes;
  std::vector<ScrivBinderItem> children;
  std::optional<std::string> label_id;
  std::optional<std::string> status_id;
};

struct ScrivLabel {
  std::string id;
  std::string name;
  std::string color;  // "#RRGGBB"
};

struct ScrivStatus {
  std::string id;
  std::string name;
};

struct ScrivManifest {
  std::vector<ScrivBinderItem> items;  // top level, in manifest order
  std::vector<ScrivLabel> labels;
  std::vector<ScrivStatus> statuses;
};

// "XML parse error: " and the reader's description, or the empty-binder
// message when no item is left at the top level.
Result<ScrivManifest> read_scriv_manifest(std::string_view text);

// "r g b[ a]" with components from 0 to 1 as "#RRGGBB" (upper case); "#888888"
// with fewer than three numbers.
std::string scriv_color_to_hex(std::string_view color);

// The item's synopsis: its synopsis file (plain text or RTF) when that has
// text, else the manifest's synopsis; trimmed.
std::string scriv_synopsis_text(const ScrivItemFiles* files, std::string_view manifest_synopsis);

// ---- Importing ----

// Writes the manifest's labels, statuses and items into the project (see the
// top of this file); answers the id of the import folder under Draft.
Result<std::string> import_scriv(std::string_view manifest, const ScrivItems& items, const ScrivImages& images,
                                 db::Connection& conn, std::string_view draft_folder_id,
                                 std::string_view research_folder_id,
                                 const std::optional<std::filesystem::path>& assets_dir,
                                 const std::optional<std::filesystem::path>& project_dir);

// The importer of ".zip".
Result<std::string> import_scriv_archive(const ImportSource& source);

}  // namespace parvel::ingest
