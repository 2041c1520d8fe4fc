// Command bodies of the manuscript imports. The command learns where the
// project file is and makes sure of the system folders on the shared
// connection; the import itself runs on the blocking pool over a connection of
// its own, so the interface keeps working meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "main/bodies/project_images.hpp"
#include "main/commands/command.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// Replies with the id of the new import folder as a JSON string.
void import_manuscript(commands::AsyncTask task, AppState& state, std::string path);
// A folder of Markdown files into the Draft; replies with the new folder's id.
void import_markdown_manuscript(commands::AsyncTask task, AppState& state, std::string path);
// A folder of notes into Research; replies with the new folder's id.
void import_markdown_folder(commands::AsyncTask task, AppState& state, std::string path);

}  // namespace parvel::bodies
