// Codex entries from another book of the series: the preview and the import.
// Both copy the open file's path, open the other book's private copy before
// taking the database mutex, and release the copy after letting it go.
#pragma once

#include <string>
#include <vector>

#include "codex_import/codex_import.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

Result<codex_import::CodexImportPreview> preview_codex_import(AppState& state, std::string path);
Result<codex_import::CodexImportSummary> import_codex_entries(AppState& state, std::string path,
                                                              std::vector<std::string> ids);

}  // namespace parvel::bodies
