// The project's stored pictures: where they live (the hidden assets folder
// beside the project file, filled once from the older picture folders), how
// an extension is checked, how a picture is named by its content and stored,
// which names count as pictures in listings, and the display names that
// uploads propose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

inline constexpr const char* kHeicRefused =
    "HEIC photos (from an iPhone) can't be added on this computer yet. Save it as a JPEG first, for example by "
    "opening it in Photos and choosing Save as, then add that.";

// The folder of the open project file: "No project open" without one,
// "Cannot resolve project folder" when the path has no parent.
Result<std::filesystem::path> project_folder_of(const std::optional<std::filesystem::path>& project_file);

// The project's ".parvel-assets" folder, made when missing, after moving the
// pictures of the older folders "Images" and "images" into it (logged under
// "assets" with their count). Errors as `project_folder_of`, or the system's
// text when the folder cannot be made.
Result<std::filesystem::path> resolve_project_assets_dir(const std::optional<std::filesystem::path>& project_file);

// A picture's bytes with its normalised extension (leading dots removed,
// lower case).
struct CheckedImage {
  std::string extension;
  std::string bytes;
};
// Accepts jpg, jpeg, png, gif, webp, svg and avif; heic and heif are refused
// with the HEIC sentence, anything else with "Unsupported image format: ."
// and the extension.
Result<CheckedImage> check_image_extension(std::string_view extension, std::string bytes);

// The gate of uploads from a file: the path's extension in lower case ("png"
// when it has none), one of the accepted ones or heic or heif (refused later,
// once read), else "Unsupported image format: ." and the extension.
Result<std::string> upload_source_extension(const std::filesystem::path& source);
// The gate of title images: "jpg" when the path has none; else refused
// before reading with "Unsupported image type: " and the extension.
Result<std::string> title_image_source_extension(const std::filesystem::path& source);

// The lower-case hexadecimal SHA-256 of the bytes, a dot and the extension.
std::string content_addressed_name(std::string_view bytes, std::string_view extension);

// Stores the bytes in `dir` under their content-addressed name unless a file
// of that name is there with the content its name says, and answers the name.
// The bytes go to a temporary file in the same folder that is then renamed
// into place, so an interrupted write never leaves a shortened picture under
// the final name. Failure: the system's text.
Result<std::string> store_content_addressed(const std::filesystem::path& dir, std::string_view bytes,
                                            std::string_view extension);

// Whether a file name counts as a picture in listings and the clean-up: it
// ends (case-sensitively) with jpg, jpeg, png, gif, webp, svg or avif.
bool is_listed_image_name(std::string_view name);

// The readable name of a picture file: the file name without its extension,
// "-" and "_" as spaces, white space collapsed; none when nothing is left.
std::optional<std::string> display_name_from_file_name(std::string_view path);
// Stores the display name unless the picture has one already; failures are
// dropped.
void remember_image_display_name(db::Connection& conn, std::string_view file_name, std::string_view display_name);

}  // namespace parvel::bodies
