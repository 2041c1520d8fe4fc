/*
 * Turns an import command into a request and hands it to a job on the blocking pool. The
 * manuscript body builds its request itself, while the two Markdown bodies share one helper and
 * differ only in the job they pass and the system folder they aim at. Each run checks the
 * read-only hold, then reads the project path, then the folder ids, and stops at the first of
 * these that fails. The task is finished either by such an early return or by the callback that
 * receives the job's result.
 */
#include "main/bodies/import_bodies.hpp"

#include "db/documents.hpp"
#include "fonts/image_dirs.hpp"
#include "ingest/import_job.hpp"
#include "ingest/markdown_folders.hpp"
#include "json/value.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;

void import_manuscript(commands::AsyncTask task, AppState& state, std::string path) {
  ingest::ManuscriptImportRequest request;
  if (Status held = refuse_when_held_read_only(state); !held.ok()) return task.finish(std::move(held));
  {
    // The guard lives only in this block: the path is copied into the request, so the lock is
    // released before the database lock is taken below.
    auto file = state.current_file.lock();
    if (!file.ok()) return task.finish(Status(std::move(file).take_error()));
    const std::optional<fs::path>& open_file = **file;
    if (!open_file) return task.finish(Status(Err("No project file open. In-memory projects cannot import")));
    request.project_path = *open_file;
    // An assets folder that cannot be resolved does not stop the import; the field then keeps its
    // default value.
    if (auto assets = resolve_project_assets_dir(request.project_path); assets.ok())
      request.assets_dir = std::move(*assets);
  }
  {
    auto guard = state.db.lock();
    if (!guard.ok()) return task.finish(Status(std::move(guard).take_error()));
    auto ids = db::ensure_system_folders((**guard).conn());
    if (!ids.ok()) return task.finish(Status(std::move(ids).take_error()));
    request.draft_folder_id = ids->draft;
    request.research_folder_id = ids->research;
  }
  request.source_path = std::move(path);
  // The job owns its request and captures neither the state nor a guard, so no lock taken here is
  // held while it runs.
  std::move(task).blocking(
      [request = std::move(request)]() mutable { return ingest::import_manuscript_job(std::move(request)); },
      [](commands::AsyncTask task, commands::Joined<Result<std::string>> done) {
        // Two layers can fail: the outer one when the pool brings back no result, the inner one
        // when the job itself reports an error, which is passed on as it is.
        if (!done.ok()) return task.finish(Status(Err(done.failure())));
        task.finish(std::move(*done));
      });
}

namespace {

// Both Markdown imports: the project file, its images folder and the target
// system folder, then the job on the blocking pool.
void run_markdown_import(commands::AsyncTask task, AppState& state, std::string path, bool into_research,
                         Result<std::string> (*job)(ingest::MarkdownImportRequest)) {
  ingest::MarkdownImportRequest request;
  if (Status held = refuse_when_held_read_only(state); !held.ok()) return task.finish(std::move(held));
  {
    auto file = state.current_file.lock();
    if (!file.ok()) return task.finish(Status(std::move(file).take_error()));
    const std::optional<fs::path>& open_file = **file;
    if (!open_file) return task.finish(Status(Err("No project file open. In-memory projects cannot import")));
    request.project_path = *open_file;
    if (auto assets = resolve_project_assets_dir(request.project_path); assets.ok())
      request.images_folder = std::move(*assets);
  }
  {
    auto guard = state.db.lock();
    if (!guard.ok()) return task.finish(Status(std::move(guard).take_error()));
    auto ids = db::ensure_system_folders((**guard).conn());
    if (!ids.ok()) return task.finish(Status(std::move(ids).take_error()));
    // One folder is chosen out of the pair: Research for notes, the Draft for a manuscript.
    request.parent_id = into_research ? ids->research : ids->draft;
  }
  request.source_path = std::move(path);
  std::move(task).blocking(
      [request = std::move(request), job]() mutable { return job(std::move(request)); },
      [](commands::AsyncTask task, commands::Joined<Result<std::string>> done) {
        if (!done.ok()) return task.finish(Status(Err(done.failure())));
        task.finish(std::move(*done));
      });
}

}  // namespace

void import_markdown_manuscript(commands::AsyncTask task, AppState& state, std::string path) {
  run_markdown_import(std::move(task), state, std::move(path), false, ingest::import_markdown_manuscript_job);
}

void import_markdown_folder(commands::AsyncTask task, AppState& state, std::string path) {
  run_markdown_import(std::move(task), state, std::move(path), true, ingest::import_markdown_folder_job);
}

}  // namespace parvel::bodies
