// Command bodies of the text exports: the Draft as Markdown or plain text in
// one file, and the whole project as a folder of Markdown files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/results.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// `format` "markdown" writes Markdown; any other value plain text.
Status export_plain(AppState& state, std::string format, std::string output_path,
                    std::optional<std::vector<std::string>> include_ids, std::optional<bool> omit_struck_text);
Result<db::MarkdownExportSummary> export_project_markdown(AppState& state, std::string dest_dir);

}  // namespace parvel::bodies
