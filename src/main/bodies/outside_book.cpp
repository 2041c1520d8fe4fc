#include "main/bodies/outside_book.hpp"

#include "backup/backup_engine.hpp"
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
  (void)backup::rotate_pre_open_copies(*dir, stem, config.backup_max_count, *archive);
  return *archive;
}

db::OutsideOpenOptions keep_in_backup_folder(const settings::Config& config) {
  db::OutsideOpenOptions options;
  options.keep = [config](const std::filesystem::path& book) { return keep_book_as_it_was(config, book); };
  return options;
}

std::string read_anew_notice(const std::filesystem::path& kept, const std::string& rows_note) {
  return "This book was made or changed by another program, so Parvel read it into a new file of its own and "
         "opens that. The book as it was is kept, unchanged, in \u201C" +
         platform::path_to_text_lossy(kept) + "\u201D." + (rows_note.empty() ? "" : " " + rows_note);
}

}  // namespace parvel::bodies
