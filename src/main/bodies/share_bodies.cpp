#include "main/bodies/share_bodies.hpp"

#include <system_error>

#include "db/collections.hpp"
#include "main/bodies/compile_bodies.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/private_dir.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;

Result<std::string> share_reader_copy(const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                                      compile::CompileRequest request, const fs::path& copy_path,
                                      std::string title, const sharing::ShareService& service,
                                      platform::PrivateDir* folder) {
  auto compiled = run_compile(app, state, std::move(request));  // the warnings are not shown
  Result<std::string> bytes = Err("");
  if (compiled.ok()) {
    bytes = platform::read_file(copy_path);
    if (!bytes.ok()) bytes = Err("Couldn't read the reader's copy: " + bytes.error());
  }
  std::error_code ec;
  fs::remove(copy_path, ec);  // a copy that cannot be deleted is left to the system
  if (folder != nullptr) folder->remove();
  if (!compiled.ok()) return Err(compiled.error());
  if (!bytes.ok()) return Err(bytes.error());
  if (title.empty()) title = "Untitled";
  return sharing::upload_reader_copy(service, *bytes, title);
}

void share_with_beta_readers(commands::AsyncTask task, const std::shared_ptr<commands::AppHandle>& app,
                             compile::CompileRequest request) {
  if (request.format != compile::ExportFormat::Docx)
    return task.finish(Status(Err("Only a Word file can be shared with beta readers.")));
  // The reader's copy holds the whole manuscript, so it is written into a
  // folder of our own that no other user of the machine can read.
  auto dir = platform::make_private_dir("parvel-share-");
  if (!dir.ok()) return task.finish(Status(std::move(dir).take_error()));
  const fs::path copy_path = dir->path() / ("parvel-beta-readers-" + tiptap::new_uuid_v4() + ".docx");
  request.output_path = platform::path_to_text_lossy(copy_path);
  std::string title(db::trim_unicode(request.metadata.title));
  auto folder = std::make_shared<platform::PrivateDir>(std::move(*dir));
  std::move(task).blocking(
      [app, folder, request = std::move(request), copy_path, title = std::move(title)]() mutable -> Result<std::string> {
        AppState* state = app ? app->app_state() : nullptr;
        if (state == nullptr) return Err(commands::state_not_managed("state", "AppState", "share_with_beta_readers"));
        auto result = share_reader_copy(app, *state, std::move(request), copy_path, std::move(title),
                                        sharing::share_service(), folder.get());
        folder->remove();
        return result;
      },
      [folder](commands::AsyncTask task, commands::Joined<Result<std::string>> done) {
        folder->remove();
        if (!done.ok()) return task.finish(Status(Err(commands::sharing_failed(done.failure()))));
        task.finish(std::move(*done));
      });
}

}  // namespace parvel::bodies
