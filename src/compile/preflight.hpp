// What would go wrong with an export: pictures still on the web or missing
// from the project's image folders, and documents nested under a parent that
// the export does not walk into.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "json/shared_records.hpp"
#include "json/value.hpp"

namespace parvel::compile {

using shared::PreflightIssue;

// Image findings in document and reference order, then structure findings.
// `project_dir` is the folder of the project file (none while unsaved).
std::vector<PreflightIssue> run_preflight_checks(db::Connection& conn,
                                                 const std::optional<std::filesystem::path>& project_dir);

// Appends every non-empty string `attrs.src` of an object whose `type` is
// "image", anywhere in the value, in stored order.
void collect_image_srcs_in_value(const json::Value& value, std::vector<std::string>& out);

}  // namespace parvel::compile
