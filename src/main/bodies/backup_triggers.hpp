// The three ways a backup of the open project starts: the command
// `backup_project_now` (Back Up Now, and before the main window closes), the
// word-count check `check_wordcount_backup`, and the open of a project whose
// previous use did not end cleanly.
//
// Each trigger gathers a `BackupJob` on the calling thread and hands it to the
// blocking pool of the command runtime. The job takes `backup_lock` (the
// manual one waits for it, the automatic ones give up when it is taken), sends
// "backup-status" "started", copies the database while holding the open file
// and the database together, and runs the backup engine on the copy.
//
// A job belongs to the project file it was started for: when another project
// is open by the time the job copies the database, it backs nothing up (and
// so never files an archive under the wrong book or rotates another book's
// archives away) and says so in the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "main/commands/invoke.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::commands {
class AsyncTask;
}

namespace parvel::bodies {

struct BackupJob {
  std::shared_ptr<commands::AppHandle> app;
  // The project file the backup was started for.
  std::filesystem::path project_file;
  std::filesystem::path project_dir;
  std::string stem;
  std::filesystem::path backup_dir;
  uint32_t keep_count = 20;
};

// The built-in sample projects, which are never backed up: the folder's text
// contains "Parvel Tour" or "Parvel Demo" (case matters).
bool is_sample_project(const std::filesystem::path& project_dir);

// The file stem as text, when the path has one and it is valid UTF-8.
std::optional<std::string> project_stem_text(const std::filesystem::path& file);

// The bodies of the three kinds of backup task. Each runs on the blocking pool.
// The manual one waits for the backup lock and answers the outcome.
Status run_manual_backup(const BackupJob& job);
// Only try the backup lock; a taken or poisoned lock ends them at once, silently.
void run_word_count_backup(const BackupJob& job, int64_t current, int64_t last, uint32_t threshold);
void run_unclean_shutdown_backup(const BackupJob& job);

// After an open whose previous use did not end cleanly: unless the project is
// a sample or its stem is not text, resolves the backup folder and keep count
// and starts the unclean-shutdown backup on the blocking pool without waiting.
// No folder, no backup, no message.
void start_backup_after_unclean_open(const std::shared_ptr<commands::AppHandle>& app, ConfigState& cs,
                                     const std::filesystem::path& project_file);

// At start, before any backup of this process: removes what backups of
// earlier runs left behind (a database copy, a temporary archive).
void remove_leftover_backups(ConfigState& cs);

// At exit: waits for the running backups as long as the window waits for its
// closing backup, then abandons them and removes their temporary files.
void settle_backups_at_exit();

// ---- Commands ----

// Asynchronous: answers null, or the error text of the checks or the backup.
void backup_project_now(commands::AsyncTask task, const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                        ConfigState& cs);

// Starts a backup in the background once the Draft has grown by the
// configured threshold since the last word-count backup.
Status check_wordcount_backup(const std::shared_ptr<commands::AppHandle>& app, AppState& state, ConfigState& cs);

}  // namespace parvel::bodies
