// Command bodies of research material: the research tree (listing, folders,
// renaming, moving, deleting), files imported into the project's research
// folder, pages saved with a browser, and the asynchronous web commands that
// fetch a page as a snapshot, fetch it again, or fetch a picture into the
// project's assets folder. The web commands hold no lock while a request is
// in flight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/documents.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// ---- Research tree ----

Result<std::vector<db::Document>> get_research_items(AppState& state, std::string parent_id);
Result<std::vector<db::Document>> get_all_research_items(AppState& state);
Result<db::Document> create_research_folder(AppState& state, std::string parent_id, std::string name);
Status rename_research_item(AppState& state, std::string id, std::string name);
Status move_research_item(AppState& state, std::string id, std::string new_parent_id, int32_t position);
Status delete_research_item(AppState& state, std::string id);

// ---- Files ----

// Under the Research system folder (made when missing).
Result<db::Document> import_research_file(AppState& state, std::string source_path);
Result<db::Document> import_research_file_to(AppState& state, std::string source_path, std::string parent_id);
// The project folder joined with the path; whether it exists is not asked.
Result<std::string> get_research_file_url(AppState& state, std::string relative_path);
// A PDF, an HTML page or a web archive that a browser saved.
Result<db::Document> import_saved_webpage(AppState& state, std::string source_path, std::string parent_id);

// The address a browser wrote into a saved page ("saved from url=(NNNN)"),
// kept only when it begins with "http://" or "https://".
std::optional<std::string> saved_page_address(std::string_view html);

// ---- Web (asynchronous) ----

Result<db::Document> fetch_web_snapshot(AppState& state, std::string url, std::string parent_id);
Result<db::Document> reload_web_snapshot(AppState& state, std::string id);
Result<std::string> fetch_and_upload_image(AppState& state, std::string url);

// The extension of a fetched picture by its Content-Type (none: image/png).
std::string picture_extension_for(const std::optional<std::string>& content_type);

// The extension of fetched bytes by what they are: PNG, JPEG, GIF, WebP and
// AVIF by their leading bytes, HEIC as "heic" (refused later with its
// sentence), BMP and TIFF by theirs (refused as formats Parvel does not
// take), an SVG drawing when the Content-Type says so or the text starts as
// XML or SVG markup. Anything else (a web page, an error text) is refused
// with a sentence.
Result<std::string> fetched_picture_extension(std::string_view bytes, const std::optional<std::string>& content_type);

}  // namespace parvel::bodies
