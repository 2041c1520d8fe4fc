#include "main/bodies/recovery_bodies.hpp"

#include <system_error>

#include "backup/backup_engine.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "main/bodies/backup_triggers.hpp"
#include "main/bodies/outside_book.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/open_books_sweep.hpp"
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
  if (std::optional<std::string> empty = db::empty_book_refusal(file)) return Err(*empty);
  // The book is held for this process from the first look to the last: no
  // batch run or other window works on it while it is rebuilt and put back.
  BookClaim working = claim_book_lock(app_data_dir_of(app), file);
  if (working.outcome == BookClaim::Outcome::HeldElsewhere) return Err(book_busy_words(file, "repaired"));
  const fs::path dir = file.parent_path();
  if (dir.empty()) return Err("Cannot resolve project folder");
  const std::optional<std::string> stem = project_stem_text(file);
  if (!stem) return Err("Cannot resolve project name");

  fs::path backup_dir;
  settings::Config config;
  {
    PARVEL_TRY(auto cfg, cs.config.lock());
    config = *cfg;
    PARVEL_TRY(backup_dir, backup::resolve_backup_dir(*cfg, *stem));
  }
  // The book's folder, its logs with it, is kept as it was before anything.
  PARVEL_TRY(const fs::path archive, backup::backup_before_repair(dir, *stem, backup_dir));
  auto keep_archive = [&archive](const fs::path&) -> Result<fs::path> { return archive; };

  // The plain open first, through the open of every door: a log the program
  // did not leave is set aside, not replayed, so the repair keeps the book
  // and not another one; a book whose pages the engine finds fault with, and
  // any book from elsewhere, is read into a new file (the book as it was is
  // in the archive just made).
  std::string told;
  auto opened = open_book_file(app_data_dir_of(app), config, file, keep_archive, &told, &working);
  std::optional<std::string> notice;
  if (!told.empty()) notice = told;
  if (opened.ok()) {
    if (!opened->notice.empty()) notice = opened->notice;
    PARVEL_TRY(json::Value answer, migrate_on_open(app, state, cs, std::move(*opened), file));
    if (!is_recoverable_answer(answer)) {
      add_notice(answer, notice);
      note_told(app_data_dir_of(app), file);
      return answer;
    }
    // The open that found the damage let the book go: it is held again.
    working = claim_book_lock(app_data_dir_of(app), file);
    if (working.outcome == BookClaim::Outcome::HeldElsewhere) return Err(book_busy_words(file, "repaired"));
  }
  std::error_code ec;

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
  // The rebuilt copy's lock is taken before it takes the book's place (the
  // lock goes by the file, which the rename keeps), so the book is never
  // free between the two.
  BookClaim rebuilt_claim = claim_book_lock(app_data_dir_of(app), rebuilt->repaired_path);
  if (rebuilt_claim.outcome == BookClaim::Outcome::HeldElsewhere)
    return Err(book_busy_words(file, "repaired") + " A backup of the project folder, made before the repair "
               "touched anything, is kept at " + kept + ".");
  rebuilt_claim.book = file;
  fs::rename(rebuilt->repaired_path, file, ec);
  if (ec)
    return Err("Parvel rebuilt this book but could not put the rebuilt copy in its place (" + ec.message() +
               "), so the book was left as it was. A backup of the project folder, made before the repair touched "
               "anything, is kept at " +
               kept + ".");
  fs::remove(journal, ec);
  if (auto data = app_data_dir_of(app); data && rebuilt_claim.outcome == BookClaim::Outcome::Claimed)
    remember_book_path(*data, rebuilt_claim.key, file);

  working = BookClaim();
  auto reopened = open_book_file(app_data_dir_of(app), config, file, keep_archive, nullptr,
                                 rebuilt_claim.outcome == BookClaim::Outcome::Claimed ? &rebuilt_claim : nullptr);
  if (!reopened.ok())
    return Err(reopened.error() + " The book as it was before the repair is kept in the backup at " + kept + ".");
  PARVEL_TRY(json::Value answer, migrate_on_open(app, state, cs, std::move(*reopened), file));
  if (answer.is_object()) {
    json::Value docs = json::Value::array();
    for (const auto& d : rebuilt->recovered_docs) docs.as_array().push_back(json::to_value(d));
    answer.as_object().set("recoveredDocs", std::move(docs));
    // Rows of other tables that could not be read whole are counted.
    if (rebuilt->unreadable_rows > 0)
      answer.as_object().set("unreadableRows", json::Value(static_cast<long long>(rebuilt->unreadable_rows)));
  }
  add_notice(answer, notice);
  note_told(app_data_dir_of(app), file);
  return answer;
}

}  // namespace parvel::bodies
