// The genre-kit templates: every variant of the kit table read from its
// sources and written as a project template archive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "genre_kits/kit_text.hpp"
#include "platform/result.hpp"

namespace parvel::genre_kits {

// Reads the kit's sources for the variant (every read and parse error comes
// before anything is written), then writes the project in a scratch folder
// under the temporary folder, packs it at `output_path` and removes the
// scratch folder.
Status build_kit_template(const std::filesystem::path& kit_folder, const KitVariant& variant,
                          const std::string& launch_checklist, const std::filesystem::path& output_path);

// The archive's file name: the title with every ":" made " -", and
// ".parveltemplate".
std::string kit_archive_name(const std::string& title);

// Every variant of the kit table into the output folder, in table order; the
// paths written, or the first failure's line ("<title>: <message>").
Result<std::vector<std::filesystem::path>> build_all_kit_templates(const std::filesystem::path& kits_root,
                                                                   const std::filesystem::path& out_dir);

}  // namespace parvel::genre_kits
