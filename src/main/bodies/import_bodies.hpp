// Command bodies of the manuscript imports. The command learns where the
// project file is and makes sure of the system folders on the shared
// connection; the import itself runs on the blocking pool over a connection of
// its own, so the interface keeps working meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "main/commands/command.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// The project's asset folder, the hidden ".parvel-assets" beside the project
// file, made when missing. "No project open" without a path, "Cannot resolve
// project folder" when the path has no parent folder.
Result<std::filesystem::path> resolve_project_assets_dir(const std::optional<std::filesystem::path>& project_file);

// Replies with the id of the new import folder as a JSON string.
void import_manuscript(commands::AsyncTask task, AppState& state, std::string path);
// A folder of Markdown files into the Draft; replies with the new folder's id.
void import_markdown_manuscript(commands::AsyncTask task, AppState& state, std::string path);
// A folder of notes into Research; replies with the new folder's id.
void import_markdown_folder(commands::AsyncTask task, AppState& state, std::string path);

}  // namespace parvel::bodies
