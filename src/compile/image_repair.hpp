// Pictures whose source is a web address are fetched once into the project's
// asset folder, named by their content, and the documents point at the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "db/sqlite.hpp"
#include "json/shared_records.hpp"

namespace parvel::compile {

// The largest picture the repair downloads (a bigger one gets a warning).
inline constexpr uint64_t kMaxRepairedImageBytes = 100ull * 1024 * 1024;

// `"src"\s*:\s*"(https?://[^"]+)"`, compiled once.
const std::string& external_image_src_pattern();

// The stored extension for a Content-Type header value (none: "image/png").
std::string image_extension_for_content_type(const std::optional<std::string>& content_type);

// Repairs every document of the list in place and stores the rewritten image
// references in the project; one warning per picture that failed.
std::vector<shared::ExportWarning> repair_external_images(std::vector<CompileDocument>& docs,
                                                          const std::filesystem::path& asset_dir,
                                                          db::Connection& conn);

}  // namespace parvel::compile
