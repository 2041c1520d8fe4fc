// Repairing a damaged project: a backup of its folder first, then a plain
// open without the journal files, and when that fails or reports damage, a
// rebuild of the database that replaces the project file before it is opened.
#pragma once

#include <string>

#include "json/value.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

Result<json::Value> repair_and_open_project(const AppHandlePtr& app, AppState& state, ConfigState& cs,
                                            std::string path);

}  // namespace parvel::bodies
