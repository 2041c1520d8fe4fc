#include "main/bodies/codex_import_bodies.hpp"

#include <optional>

#include "db/sqlite.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;
using codex_import::SeriesBookCopy;

Result<codex_import::CodexImportPreview> preview_codex_import(AppState& state, std::string path) {
  PARVEL_TRY(auto open_file, read_current_file(state));
  PARVEL_TRY(SeriesBookCopy book, codex_import::open_series_book(path, open_file));
  // The copy outlives the guard: it is released after the mutex.
  PARVEL_TRY(auto conn, state.db.lock());
  return codex_import::build_codex_import_preview(conn->conn(), book);
}

Result<codex_import::CodexImportSummary> import_codex_entries(AppState& state, std::string path,
                                                              std::vector<std::string> ids) {
  PARVEL_TRY(auto open_file, read_current_file(state));
  PARVEL_TRY(SeriesBookCopy book, codex_import::open_series_book(path, open_file));
  std::optional<fs::path> open_folder;
  if (open_file && open_file->has_parent_path()) open_folder = open_file->parent_path();

  PARVEL_TRY(auto guard, state.db.lock());
  db::Connection& open = guard->conn();
  PARVEL_CHECK(open.execute_batch("BEGIN"));
  auto summary =
      codex_import::import_codex_from_book(book.conn(), book.source_folder(), open, open_folder, ids);
  if (!summary.ok()) {
    (void)open.execute_batch("ROLLBACK");
    return summary;
  }
  PARVEL_CHECK(open.execute_batch("COMMIT"));
  return summary;
}

}  // namespace parvel::bodies
