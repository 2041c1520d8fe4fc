// Backup archives of the open project: a consistent copy of its database plus
// its asset, image and research folders, stored in one zip archive per
// attempt in the project's backup folder, with rotation of older archives.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"
#include "settings/config.hpp"

namespace parvel::backup {

inline constexpr std::string_view kBackupStatusEvent = "backup-status";
inline constexpr std::string_view kBackupErrorEvent = "backup-error";

// Sends a named event to every window.
using EmitFn = std::function<void(std::string_view event, const json::Value& payload)>;

// Writes "status: <text>" to the log and sends "backup-status".
void emit_backup_status(const EmitFn& emit, const std::string& text);
// Writes "error: <text>" to the log and sends "backup-error".
void emit_backup_error(const EmitFn& emit, const std::string& text);

// The database copy of a backup lives in a private folder (mode 0700) of the
// temporary folder named "parvel-backup-<process id>-XXXXXX".
inline constexpr std::string_view kDatabaseCopyPrefix = "parvel-backup-";

// VACUUM INTO a new file in a new private folder; the caller holds the
// database lock.
Result<std::filesystem::path> copy_database_for_backup(db::Connection& conn);
// Removes a copy made above, with its private folder.
void discard_database_copy(const std::filesystem::path& db_copy);
// At start: removes the private folders of this user's copies whose process
// is gone (a backup cut short by a crash).
void remove_stale_database_copies();

// One whole attempt: archive, rename, rotation, log lines, the "finished"
// status and, on failure, the "backup-error" event. Deletes the database copy.
// A keep count of 0 keeps the new archive only.
Status run_backup(const EmitFn& emit, const std::filesystem::path& db_copy, const std::filesystem::path& project_dir,
                  const std::string& stem, const std::filesystem::path& backup_dir, uint32_t keep_count);

// folder/base.zip, else folder/base (1).zip, (2) ... : the first free name.
std::filesystem::path unique_archive_path(const std::filesystem::path& folder, const std::string& base);

// Whether a file name is that of a complete backup archive of the project.
bool is_backup_archive_name(std::string_view name, std::string_view stem);

// The backup folder: the configured one when it exists or can be made, else
// the default folder for the stem.
Result<std::filesystem::path> resolve_backup_dir(const settings::Config& config, const std::optional<std::string>& stem);

// Raw archive of the whole project folder before a repair changes anything.
Result<std::filesystem::path> backup_before_repair(const std::filesystem::path& project_dir, const std::string& stem,
                                                   const std::filesystem::path& backup_dir);

// The logs beside a database file that opening it for writing would replay
// into it: its "-wal" (any size) and its "-journal" when not empty.
std::vector<std::filesystem::path> replayable_logs(const std::filesystem::path& db_file);

// Copies a database file and its logs byte for byte, before an open can
// replay them, into one archive "<stem>_pre-open_<timestamp>.zip" of stored
// entries named as the files are. Gives the archive's path.
Result<std::filesystem::path> backup_before_open(const std::filesystem::path& db_file,
                                                 const std::vector<std::filesystem::path>& logs,
                                                 const std::string& stem, const std::filesystem::path& backup_dir);
// Deletes the oldest of the project's pre-open copies beyond the keep count
// (they count apart from the backups).
Status rotate_pre_open_copies(const std::filesystem::path& backup_dir, const std::string& stem, uint32_t keep_count,
                              const std::filesystem::path& newest);

// Local time as "%Y-%m-%d_%H-%M-%S".
std::string archive_timestamp();

// ---- Backups in flight ----
//
// A backup counts as running while a `BackupRun` lives; one that is queued
// holds one from the moment it is queued, so the settling at exit waits for
// it as well. The temporary files
// it makes (the database copy, the archive being written) are held open under
// an exclusive lock from `hold_temp_file` to `let_go_temp_file`, so that a
// later start can tell a leftover from a file another process is writing.

// The longest the program waits for the backup before the window closes; the
// same cap applies to the running backups when the program quits.
inline constexpr std::chrono::seconds kCloseBackupWait{10};

class BackupRun {
 public:
  BackupRun();
  ~BackupRun();
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;
};

// Locks the file (waiting out a sweep that holds it a moment) and checks that
// it is still there under its name. Fails with a sentence when a sweep removed
// it first, and (removing the file) once the program is quitting.
Status hold_temp_file(const std::filesystem::path& p);
void let_go_temp_file(const std::filesystem::path& p);

// At exit: waits up to `cap` for the running backups; when some are still
// running, removes the temporary files they hold (with a log line each) and
// answers false. Later backups give up at once.
bool settle_backups_at_exit(std::chrono::milliseconds cap);
// Whether the settling at exit left a backup running. Its thread still uses
// the process's state, so the process must then end without running the
// destructors of its statics.
bool backups_abandoned();

// At start: removes, with a log line each and however new they are, the
// database copies of processes that are gone (`remove_stale_database_copies`)
// and the temporary archives in the backup folders (the configured one and
// every "<name> Backups" folder beside the default one) that no process holds
// locked (these wait for a later start while a backup of this process runs);
// an older version's copies in the folder for temporary files go once
// nothing holds them (its private folders once nothing wrote to them for a
// minute).
void remove_leftover_backup_files(const settings::Config& config);

}  // namespace parvel::backup
