// What would go wrong with an export: pictures still on the web or missing
// from the project's image folders, and documents nested under a parent that
// the export does not walk into.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compile/compile_document.hpp"
#include "db/sqlite.hpp"
#include "theme_config/style.hpp"
#include "json/shared_records.hpp"
#include "json/value.hpp"

namespace parvel::compile {

using shared::ExportWarning;
using shared::PreflightIssue;

// Image findings in document and reference order, then placeholder findings
// ("placeholder": the page's title and the placeholder), then structure
// findings.
// `project_dir` is the folder of the project file (none while unsaved).
std::vector<PreflightIssue> run_preflight_checks(db::Connection& conn,
                                                 const std::optional<std::filesystem::path>& project_dir);

// Appends every non-empty string `attrs.src` of an object whose `type` is
// "image", anywhere in the value, in stored order.
void collect_image_srcs_in_value(const json::Value& value, std::vector<std::string>& out);

// One "placeholder" warning for each placeholder a page would print as it
// stands, once the book's details have filled a copyright page.
std::vector<ExportWarning> placeholder_warnings(const std::vector<CompileDocument>& documents,
                                                const theme_config::BookMetadata& meta);

}  // namespace parvel::compile
