#include "main/bodies/recovery_bodies.hpp"

#include <system_error>

#include "backup/backup_engine.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "main/bodies/backup_triggers.hpp"
#include "platform/paths.hpp"
#include "platform/unfinished.hpp"
#include "recovery/deep_recovery.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;

namespace {

bool is_recoverable_answer(const json::Value& answer) {
  const json::Value* status = answer.find("status");
  return status != nullptr && status->is_string() && status->as_string() == "wal_recoverable";
}

}  // namespace

Result<json::Value> repair_and_open_project(const AppHandlePtr& app, AppState& state, ConfigState& cs,
                                            std::string path) {
  PARVEL_TRY(fs::path file, resolve_project_file(fs::path(path)));
  if (auto refused = held_elsewhere(app, file)) return Err(*refused);
  const fs::path dir = file.parent_path();
  if (dir.empty()) return Err("Cannot resolve project folder");
  const std::optional<std::string> stem = project_stem_text(file);
  if (!stem) return Err("Cannot resolve project name");

  fs::path backup_dir;
  {
    PARVEL_TRY(auto cfg, cs.config.lock());
    PARVEL_TRY(backup_dir, backup::resolve_backup_dir(*cfg, *stem));
  }
  // A log that is not the book's own is set aside before the repair's plain
  // open could replay it, so the repair keeps the book and not another one.
  std::optional<fs::path> archive_made;
  PARVEL_TRY(std::optional<std::string> notice,
             set_aside_other_logs(file, [&]() -> Result<std::optional<fs::path>> {
               PARVEL_TRY(fs::path made, backup::backup_before_repair(dir, *stem, backup_dir));
               archive_made = made;
               return std::optional<fs::path>(made);
             }));
  const fs::path archive = *archive_made;

  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path side = file;
    side += suffix;
    fs::remove(side, ec);
  }

  // The plain open first: without the journal files many files open again.
  // A book whose schema is the program's but whose pages the engine finds
  // fault with, and any book from elsewhere, is read into a new file (the
  // book as it was is in the archive just made).
  db::OutsideOpenOptions options;
  options.check_pages = true;
  options.keep = [&archive](const fs::path&) -> Result<fs::path> { return archive; };
  if (auto opened = db::open_outside_book(file, options); opened.ok()) {
    PARVEL_TRY(json::Value answer, migrate_on_open(app, state, cs, std::move(opened->conn), file));
    if (!is_recoverable_answer(answer)) {
      add_notice(answer, notice);
      if (std::string rows = db::new_file_rows_words(opened->rows); !rows.empty()) add_notice(answer, rows);
      return answer;
    }
  }

  // The rebuilt copy is noted while it exists, so that the next start sweeps
  // away what a repair that was killed left; a repair that ends any other way
  // takes away what is left of it (once it has landed, only its journal).
  const fs::path repaired = recovery::repaired_path_for(file, *stem);
  fs::path repaired_journal = repaired;
  repaired_journal += "-journal";
  platform::note_unfinished(repaired);
  platform::note_unfinished(repaired_journal);
  struct Forget {
    fs::path copy, journal;
    ~Forget() {
      std::error_code gone;
      fs::remove(copy, gone);
      fs::remove(journal, gone);
      platform::forget_unfinished(copy);
      platform::forget_unfinished(journal);
    }
  } forget{repaired, repaired_journal};
  auto rebuilt = recovery::deep_recover_database(file, backup_dir, *stem);
  if (!rebuilt.ok())
    return Err("Repair failed. The project file itself is damaged beyond the automatic recovery. A backup of the "
               "broken project folder was saved to " +
               platform::path_to_text_lossy(archive) + " before anything was changed. Original error: " +
               rebuilt.error());
  const std::string kept = platform::path_to_text_lossy(archive);
  fs::path journal = rebuilt->repaired_path;
  journal += "-journal";
  // The rebuilt copy replaces the book only once it opens: a copy the
  // program would refuse (a rule of the book's own that could not be undone,
  // say) is set aside and the book left as it was.
  {
    auto trial = db::open_outside_project_db(rebuilt->repaired_path);
    if (!trial.ok()) {
      fs::remove(rebuilt->repaired_path, ec);
      fs::remove(journal, ec);
      return Err("Parvel rebuilt this book, but could not open the rebuilt copy either (" + trial.error() +
                 "), so the book was left as it was. A backup of the project folder, made before the repair "
                 "touched anything, is kept at " +
                 kept + ".");
    }
  }
  fs::rename(rebuilt->repaired_path, file, ec);
  if (ec)
    return Err("Parvel rebuilt this book but could not put the rebuilt copy in its place (" + ec.message() +
               "), so the book was left as it was. A backup of the project folder, made before the repair touched "
               "anything, is kept at " +
               kept + ".");
  fs::remove(journal, ec);

  auto reopened = db::open_outside_project_db(file);
  if (!reopened.ok())
    return Err(reopened.error() + " The book as it was before the repair is kept in the backup at " + kept + ".");
  db::Connection conn = std::move(*reopened);
  PARVEL_TRY(json::Value answer, migrate_on_open(app, state, cs, std::move(conn), file));
  if (answer.is_object()) {
    json::Value docs = json::Value::array();
    for (const auto& d : rebuilt->recovered_docs) docs.as_array().push_back(json::to_value(d));
    answer.as_object().set("recoveredDocs", std::move(docs));
    // Rows of other tables that could not be read whole are counted.
    if (rebuilt->unreadable_rows > 0)
      answer.as_object().set("unreadableRows", json::Value(static_cast<long long>(rebuilt->unreadable_rows)));
  }
  add_notice(answer, notice);
  return answer;
}

}  // namespace parvel::bodies
