// Command bodies of compiling the book: the compile itself, the pre-export
// check and the repair of pictures that live on the web.
#pragma once

#include <memory>
#include <vector>

#include "compile/compile_request.hpp"
#include "json/shared_records.hpp"
#include "main/commands/command.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// Completes the request from the open project (its folder, the custom fonts
// folder, the stored citation sources) and compiles it while holding the
// project's database.
Result<std::vector<shared::ExportWarning>> run_compile(const std::shared_ptr<commands::AppHandle>& app,
                                                       AppState& state, compile::CompileRequest request);

void compile_document(commands::AsyncTask task, const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                      compile::CompileRequest request);
Result<std::vector<shared::PreflightIssue>> preflight_check(AppState& state);
void repair_external_images_cmd(commands::AsyncTask task, AppState& state);

}  // namespace parvel::bodies
