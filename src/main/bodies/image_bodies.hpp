// Command bodies of the project's pictures: the assets folder and its
// listing, uploads from a file, from bytes and from the clipboard, display
// names, opening and deleting one picture, the clean-up of pictures nothing
// names, and the project and application backgrounds.
//
// Lock order: a body that needs the open file's path and the database at the
// same time takes the path first (`lock_file_and_db`); the others release the
// path before they take the database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/commands/arg_types.hpp"
#include "main/commands/invoke.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

Result<std::string> get_images_dir_path(AppState& state);
// Picture names of the three image folders, ascending by bytes, each once.
Result<std::vector<std::string>> list_images(AppState& state);
Result<std::string> get_image_path(AppState& state, std::string filename);
// One answer per name; false for every name while no project file is open.
Result<std::vector<bool>> project_images_exist(AppState& state, std::vector<std::string> filenames);

Result<std::string> upload_image(AppState& state, std::string source_path);
Result<std::string> upload_image_bytes(AppState& state, commands::Bytes bytes, std::string extension,
                                       std::optional<std::string> original_filename);
Result<std::string> paste_clipboard_image(AppState& state);

Result<std::map<std::string, std::string>> get_image_names(AppState& state);
// A name of white space alone removes the display name.
Status set_image_name(AppState& state, std::string filename, std::string name);
Status open_project_image(AppState& state, std::string name, bool reveal);
// Deletes the picture from every image folder, then its display name.
Status delete_image(AppState& state, std::string filename);
// The number of pictures deleted because nothing in the project names them.
Result<uint64_t> cleanup_orphaned_images(AppState& state);
// Pictures that an import killed part-way left in the book's pictures folder:
// newer than its marker and named by nothing. Removed, with the marker; the
// number removed.
uint64_t remove_pictures_of_interrupted_imports(db::Connection& conn, const std::filesystem::path& project_file);

Result<std::optional<std::string>> get_project_bg_image(AppState& state);
Result<std::optional<std::string>> set_project_bg_image(AppState& state, std::optional<std::string> source_path);
// Copies the picture into the application's "backgrounds" folder, which then
// holds it alone; its path.
Result<std::string> set_bg_image(std::shared_ptr<commands::AppHandle> app, std::string source_path);

}  // namespace parvel::bodies
