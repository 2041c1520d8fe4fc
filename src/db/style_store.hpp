// The book style stored in the `project_style` setting, read so that every
// stored value that still reads survives and everything else takes its
// default, and written so that stored values this version cannot read stay
// where the new style still holds the default that replaced them. Also the
// project-author fallback and the stripping of a template copy.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::db {

using StyleKeyPath = std::vector<std::string>;

Result<theme_config::ProjectStyleConfig> load_project_style(Connection& conn);
Status store_project_style(Connection& conn, const theme_config::ProjectStyleConfig& style);
// The default style's JSON with the stored values laid over it as far as they
// read, and the paths whose stored values were rejected, in order.
std::pair<json::Value, std::vector<StyleKeyPath>> fill_style_defaults(const json::Value& stored);
bool parses_as_project_style(const json::Value& v);

// `project_author`, else the book style's author, trimmed; "" when neither.
std::string read_project_author(Connection& conn);

// Turns a copy of a project into a clean template: empties the Trash, drops
// history, statistics and personal settings, blanks the book metadata and
// compacts the file.
Status strip_project_for_template(Connection& conn);

}  // namespace parvel::db
