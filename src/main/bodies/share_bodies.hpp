// Command bodies of sharing the book with beta readers: a Word reader's copy
// is compiled into a private temporary folder, read back, deleted and handed
// to the sharing service, which answers with the book's reading-page address.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "compile/compile_request.hpp"
#include "main/commands/command.hpp"
#include "main/state.hpp"
#include "platform/private_dir.hpp"
#include "platform/result.hpp"
#include "sharing/share_upload.hpp"

namespace parvel::bodies {

// The blocking work of one share: compiles the prepared request (whose
// `output_path` names the reader's copy), reads the copy back, deletes it in
// every case once the compile has returned (with `folder`, the private folder
// that holds it, when given), and uploads it under `title` ("Untitled" when
// empty).
Result<std::string> share_reader_copy(const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                                      compile::CompileRequest request, const std::filesystem::path& copy_path,
                                      std::string title, const sharing::ShareService& service,
                                      platform::PrivateDir* folder = nullptr);

void share_with_beta_readers(commands::AsyncTask task, const std::shared_ptr<commands::AppHandle>& app,
                             compile::CompileRequest request);

}  // namespace parvel::bodies
