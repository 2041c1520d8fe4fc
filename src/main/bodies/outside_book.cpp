#include "main/bodies/outside_book.hpp"

#include "backup/backup_engine.hpp"
#include "db/book_logs.hpp"
#include "platform/app_log.hpp"
#include "platform/paths.hpp"

namespace parvel::bodies {

Result<std::filesystem::path> keep_book_as_it_was(const settings::Config& config, const std::filesystem::path& file) {
  const std::string stem = platform::path_to_text_lossy(file.stem());
  auto refuse = [&](const std::string& why) -> Err {
    write_app_log("db-open", "could not keep " + platform::path_to_text_lossy(file) + " as it was: " + why);
    return Err("\u201C" + platform::path_to_text_lossy(file.filename()) +
               "\u201D was made or changed by another program, so Parvel reads it into a new file of its own, and "
               "keeps the book as it was in its backup folder first. It could not keep that copy (" + why +
               "), so the book was not opened. Nothing in the book was changed. Check the backup folder in the "
               "settings, then open the book again.");
  };
  auto dir = backup::resolve_backup_dir(config, stem);
  if (!dir.ok()) return refuse(dir.error());
  auto archive = backup::backup_before_open(file, backup::replayable_logs(file), stem, *dir);
  if (!archive.ok()) return refuse(archive.error());
  return *archive;
}

namespace {

// Once the book was opened from its new file, the pre-open copies beyond the
// settings' count go, the oldest first (never while the open may still fail
// and take its own copy away).
void rotate_kept_copies(const settings::Config& config, const std::filesystem::path& file,
                        const std::filesystem::path& kept) {
  auto dir = backup::resolve_backup_dir(config, platform::path_to_text_lossy(file.stem()));
  if (dir.ok())
    (void)backup::rotate_pre_open_copies(*dir, platform::path_to_text_lossy(file.stem()), config.backup_max_count,
                                         kept);
}

}  // namespace

db::OutsideOpenOptions keep_in_backup_folder(const settings::Config& config) {
  db::OutsideOpenOptions options;
  options.keep = [config](const std::filesystem::path& book) { return keep_book_as_it_was(config, book); };
  options.unkeep = [](const std::filesystem::path& kept) {
    std::error_code ec;
    std::filesystem::remove(kept, ec);
  };
  return options;
}

Result<OpenedBook> open_book_file(const std::optional<std::filesystem::path>& app_data_dir,
                                  const settings::Config& config, const std::filesystem::path& file,
                                  std::function<Result<std::filesystem::path>(const std::filesystem::path&)> keep,
                                  std::string* told, BookClaim* claimed) {
  if (std::optional<std::string> empty = db::empty_book_refusal(file)) return Err(*empty);
  BookClaim own;
  if (!claimed) {
    own = claim_book_lock(app_data_dir, file);
    if (own.outcome == BookClaim::Outcome::HeldElsewhere) return Err(own.error);
  }
  BookClaim& claim = claimed ? *claimed : own;
  db::OutsideOpenOptions options = keep ? db::OutsideOpenOptions{} : keep_in_backup_folder(config);
  const bool in_backup_folder = !keep;
  if (keep) options.keep = std::move(keep);
  options.notes_dir = app_data_dir;
  // The sentences of the open, gathered as they come so that they reach the
  // caller also when the open fails.
  std::string own_told;
  std::string& said = told ? *told : own_told;
  options.tell = [&said](const std::string& sentence) {
    if (!said.empty()) said += ' ';
    said += sentence;
  };
  // Without its lock another window could open the book too: the writer is
  // told, and the window that opens it holds it read-only.
  if (claim.outcome == BookClaim::Outcome::Failed)
    options.tell("Parvel could not note in its own folder that this book is open (" + claim.error +
                 "), so it cannot stop another Parvel window from opening it as well, and opens it read-only: "
                 "nothing you change is saved. Make room in (or give back write access to) Parvel's folder in "
                 "your home folder, then close the book and open it again.");
  PARVEL_TRY(db::OutsideOpen opened, db::open_outside_book(file, options));
  // A book put in place by a rename (read into a new file) is another file
  // now, and its lock goes by the file itself: it is claimed again as that.
  if (claim.outcome == BookClaim::Outcome::Claimed && open_book_lock_key(file) != claim.key) {
    BookClaim again = claim_book_lock(app_data_dir, file);
    if (again.outcome == BookClaim::Outcome::HeldElsewhere) return Err(again.error);
    claim = std::move(again);
  }
  OpenedBook book{std::move(opened.conn), std::move(claim), std::move(opened.read_anew), said};
  if (in_backup_folder && book.read_anew && !book.read_anew->empty()) rotate_kept_copies(config, file, *book.read_anew);
  if (book.read_anew && !book.read_anew->empty()) {
    if (!book.notice.empty()) book.notice += ' ';
    book.notice += read_anew_notice(*book.read_anew, db::new_file_rows_words(opened.rows));
  }
  return book;
}

void note_told(const std::optional<std::filesystem::path>& app_data_dir, const std::filesystem::path& file) {
  if (app_data_dir) db::note_versions_told(*app_data_dir, file);
}

std::string book_busy_words(const std::filesystem::path& file, const std::string& doing) {
  return "\u201C" + platform::path_to_text_lossy(file.stem()) +
         "\u201D is in use by Parvel elsewhere (open in a window, being repaired, or being exported or checked "
         "from the command line), so it was not " + doing +
         ". A book is worked on by one of them at a time. Nothing in the book was changed. Close it there, or "
         "wait until that work is done, then try again.";
}

std::string read_anew_notice(const std::filesystem::path& kept, const std::string& rows_note) {
  return "This book was made or changed by another program, so Parvel read it into a new file of its own and "
         "opens that. The book as it was is kept, unchanged, in \u201C" +
         platform::path_to_text_lossy(kept) + "\u201D." + (rows_note.empty() ? "" : " " + rows_note);
}

}  // namespace parvel::bodies
