/*
 * Runs the backups of the open project, from the decision to start one to the record kept
 * afterwards. A trigger reads the project file and settings, packs them into a job and queues it;
 * on the pool, the task bodies all go through attempt_backup. That function holds the backup lock
 * for the whole attempt, but the file and database locks only while it copies the database.
 * Because the open project can change between queuing and running, the job's file is compared with
 * the open one under those locks, and again before the word counter is saved.
 */
#include "main/bodies/backup_triggers.hpp"

#include <cstdio>
#include <utility>

#include "backup/backup_engine.hpp"
#include "backup/backup_log.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "db/stats.hpp"
#include "main/commands/command.hpp"
#include "main/commands/runtime.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;

namespace {

// The closure keeps its own share of the handle, so the handle lives as long as the emitter does.
// With a null handle the events are dropped.
backup::EmitFn emitter(const std::shared_ptr<commands::AppHandle>& app) {
  return [app](std::string_view event, const json::Value& payload) {
    if (app) app->emit(event, payload);
  };
}

enum class LockMode { Wait, Try };

// What became of one attempt: skipped before it began (lock taken or
// poisoned), skipped because another project is open, or the backup's outcome.
struct Attempt {
  // Ran also covers attempts that failed before the engine started: a copy that could not be made
  // or, when waiting, a missing state or a poisoned backup lock. The outcome then holds the error.
  enum class Kind { NotStarted, OtherProject, Ran } kind = Kind::NotStarted;
  Status outcome;
};

constexpr const char* kOtherProjectText =
    "The backup was skipped because another project was opened before it could start.";

// The common course of a backup task: backup lock, trigger line, "started",
// database copy under the open file and database locks, engine run.
Attempt attempt_backup(const BackupJob& job, LockMode mode, const std::string& trigger) {
  backup::BackupRun running;  // the program waits for it when quitting
  Attempt out;
  AppState* state = job.app ? job.app->app_state() : nullptr;
  if (state == nullptr) {
    out.kind = mode == LockMode::Wait ? Attempt::Kind::Ran : Attempt::Kind::NotStarted;
    out.outcome = Err("The open project's state is not available.");
    return out;
  }
  auto& backup_lock = state->backup_lock;
  // The two modes obtain their guard differently, but either one must stay held until the function
  // returns, engine run included. The optional gives both the same lifetime.
  std::optional<PoisonableMutex<std::monostate>::Guard> held;
  if (mode == LockMode::Try) {
    if (backup_lock.is_poisoned()) return out;
    auto guard = backup_lock.try_lock();
    // There are two ways to get no guard: the lock attempt failed, or it succeeded with an empty
    // result because another backup holds the lock. Both leave the attempt as NotStarted.
    if (!guard.ok() || !guard->has_value()) return out;
    held.emplace(std::move(**guard));
  } else {
    auto guard = backup_lock.lock();
    if (!guard.ok()) {
      out.kind = Attempt::Kind::Ran;
      out.outcome = std::move(guard).take_error();
      return out;
    }
    held.emplace(std::move(*guard));
  }

  const backup::EmitFn emit = emitter(job.app);
  backup::log_backup("trigger: " + trigger);
  backup::emit_backup_status(emit, "started");

  Result<fs::path> copy = Err("");
  {
    // Comparing and copying under the same two locks keeps another project from being opened in
    // between. A closed project counts as a different one. The block ends before the engine runs,
    // so archiving does not keep the project locked.
    auto both = lock_file_and_db(*state);
    if (!both.ok()) {
      copy = std::move(both).take_error();
    } else if (!both->file->has_value() || **both->file != job.project_file) {
      backup::log_backup("skipped: " + platform::path_to_text_lossy(job.project_file) +
                         " is no longer the open project");
      out.kind = Attempt::Kind::OtherProject;
    } else {
      copy = backup::copy_database_for_backup(both->db->conn());
    }
  }
  // Tested before copy is looked at, because in this case copy still holds only its initial
  // placeholder error.
  if (out.kind == Attempt::Kind::OtherProject) {
    backup::emit_backup_status(emit, "finished");
    out.outcome = Err(kOtherProjectText);
    return out;
  }
  out.kind = Attempt::Kind::Ran;
  if (!copy.ok()) {
    backup::emit_backup_status(emit, "finished");
    backup::emit_backup_error(emit, copy.error());
    out.outcome = std::move(copy).take_error();
    return out;
  }
  out.outcome = backup::run_backup(emit, *copy, job.project_dir, job.stem, job.backup_dir, job.keep_count);
  return out;
}

// Reads what every trigger needs from the settings: the backup folder for the
// stem and the keep count.
struct BackupPlace {
  fs::path dir;
  uint32_t keep_count;
};
Result<BackupPlace> backup_place(ConfigState& cs, const std::string& stem) {
  // The guard lasts to the end of the function, so the folder and the keep count come from the
  // same state of the settings.
  PARVEL_TRY(auto cfg, cs.config.lock());
  PARVEL_TRY(fs::path dir, backup::resolve_backup_dir(*cfg, stem));
  return BackupPlace{std::move(dir), cfg->backup_max_count};
}

}  // namespace

bool is_sample_project(const fs::path& project_dir) {
  const std::string text = platform::path_to_text_lossy(project_dir);
  // A plain substring search over the whole path: "/books/Parvel Demo 2" counts as a sample,
  // "/books/parvel demo" does not.
  return text.find("Parvel Tour") != std::string::npos || text.find("Parvel Demo") != std::string::npos;
}

std::optional<std::string> project_stem_text(const fs::path& file) {
  std::string stem = file.stem().native();
  // A path ending in a slash has no file name and gives nothing. Only the last extension is
  // removed, so "novel.v2.db" gives "novel.v2".
  if (file.filename().empty() || stem.empty() || !platform::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

Status run_manual_backup(const BackupJob& job) {
  // The kind is dropped because a waiting attempt puts its error in the outcome in each case,
  // including the one where another project is open.
  return attempt_backup(job, LockMode::Wait, "backup_project_now (pre-close or manual Back Up Now)").outcome;
}

void run_word_count_backup(const BackupJob& job, int64_t current, int64_t last, uint32_t threshold) {
  const std::string trigger = "word-count-idle (current=" + std::to_string(current) +
                              ", last_backup=" + std::to_string(last) + ", threshold=" + std::to_string(threshold) +
                              ")";
  Attempt a = attempt_backup(job, LockMode::Try, trigger);
  // This return also guards the dereference of app_state() below: in Try mode, Ran is reached only
  // after the state was found.
  if (a.kind != Attempt::Kind::Ran) return;
  if (!a.outcome.ok()) {
    std::fprintf(stderr, "[backup] word-count backup failed: %s\n", a.outcome.error().c_str());
    return;
  }
  // The counter belongs to the project that was backed up; it is written only
  // while that project is still the open one.
  Status written;
  if (auto both = lock_file_and_db(*job.app->app_state()); !both.ok()) {
    written = std::move(both).take_error();
  } else if (!both->file->has_value() || **both->file != job.project_file) {
    backup::log_backup("skipped updating words_at_last_backup: " + platform::path_to_text_lossy(job.project_file) +
                       " is no longer the open project");
    return;
  } else {
    // Stores the count measured when the backup was triggered, not a new one, so words typed
    // during the backup count towards the next. With a threshold of 500, a run at 10520 makes the
    // next one due at 11020.
    written = db::write_words_at_last_backup(both->db->conn(), current);
  }
  if (!written.ok()) {
    std::fprintf(stderr, "[backup] failed to update words_at_last_backup: %s\n", written.error().c_str());
    backup::log_backup("failed to update words_at_last_backup: " + written.error());
  }
}

void run_unclean_shutdown_backup(const BackupJob& job) {
  Attempt a = attempt_backup(job, LockMode::Try, "open-project (unclean previous shutdown)");
  if (a.kind != Attempt::Kind::Ran || a.outcome.ok()) return;
  std::fprintf(stderr, "[backup] on-open backup failed: %s\n", a.outcome.error().c_str());
  backup::log_backup("on-open backup failed: " + a.outcome.error());
}

void start_backup_after_unclean_open(const std::shared_ptr<commands::AppHandle>& app, ConfigState& cs,
                                     const fs::path& project_file) {
  const fs::path dir = project_file.parent_path();
  auto stem = project_stem_text(project_file);
  if (dir.empty() || !stem || is_sample_project(dir)) return;
  auto place = backup_place(cs, *stem);
  if (!place.ok()) return;
  BackupJob job{app, project_file, dir, *stem, std::move(place->dir), place->keep_count};
  // Counted as running from here: the settling at exit waits for a backup
  // that is queued but has not begun.
  auto queued = std::make_shared<backup::BackupRun>();
  commands::Runtime::global().spawn_blocking(
      [job = std::move(job), queued] { run_unclean_shutdown_backup(job); }, [](commands::Joined<commands::Unit>) {});
}

void remove_leftover_backups(ConfigState& cs) {
  auto cfg = cs.config.lock();
  if (!cfg.ok()) return;
  backup::remove_leftover_backup_files(**cfg);
}

void settle_backups_at_exit() {
  if (!backup::settle_backups_at_exit(backup::kCloseBackupWait))
    std::fprintf(stderr, "[backup] quit while a backup was running; it was abandoned\n");
}

void backup_project_now(commands::AsyncTask task, const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                        ConfigState& cs) {
  // The result has three forms: an error, a job, or an empty optional for a sample project, which
  // finishes the command successfully without a backup.
  auto prepared = [&]() -> Result<std::optional<BackupJob>> {
    PARVEL_TRY(auto file, read_current_file(state));
    if (!file) return Err("No project open");
    const fs::path dir = file->parent_path();
    if (dir.empty()) return Err("Cannot resolve project folder");
    if (is_sample_project(dir)) return std::optional<BackupJob>();
    auto stem = project_stem_text(*file);
    if (!stem) return Err("Cannot resolve project name");
    PARVEL_TRY(BackupPlace place, backup_place(cs, *stem));
    return std::optional<BackupJob>(BackupJob{app, *file, dir, *stem, std::move(place.dir), place.keep_count});
  }();
  if (!prepared.ok()) return task.finish(Status(std::move(prepared).take_error()));
  if (!prepared->has_value()) return task.finish(Status());
  std::move(task).blocking([job = std::move(**prepared)] { return run_manual_backup(job); },
                           [](commands::AsyncTask task, commands::Joined<Status> done) {
                             // A failed done means the pool task itself did not complete; the
                             // backup's own error arrives inside it as the Status passed on below.
                             if (!done.ok()) return task.finish(Status(Err(done.failure())));
                             task.finish(std::move(*done));
                           });
}

Status check_wordcount_backup(const std::shared_ptr<commands::AppHandle>& app, AppState& state, ConfigState& cs) {
  PARVEL_TRY(auto file, read_current_file(state));
  if (!file) return {};
  uint32_t threshold = 0;
  {
    // The block releases the settings lock before the database lock is taken, so this function
    // does not hold the two together.
    PARVEL_TRY(auto cfg, cs.config.lock());
    threshold = cfg->backup_word_threshold;
  }
  int64_t current = 0;
  int64_t last = 0;
  {
    PARVEL_TRY(auto conn, state.db.lock());
    PARVEL_TRY(db::WordsChars counts, db::sum_draft_counts(conn->conn()));
    current = counts.words;
    auto stored = db::read_words_at_last_backup(conn->conn());
    if (!stored.ok()) {
      // Read as 0 it would start a backup nothing asked for.
      backup::log_backup("could not read the words at the last backup: " + stored.error());
      return {};
    }
    last = *stored;
  }
  // With a threshold of 500 and 10000 words at the last backup, 10499 returns here and 10500 goes
  // on. After large deletions the difference is negative, so no backup starts until the draft has
  // grown past the old count again.
  if (current - last < static_cast<int64_t>(threshold)) return {};
  const fs::path dir = file->parent_path();
  auto stem = project_stem_text(*file);
  if (dir.empty() || !stem || is_sample_project(dir)) return {};
  auto place = backup_place(cs, *stem);
  if (!place.ok()) {
    // A poisoned settings lock is the command's failure; no backup folder is not.
    if (place.error() == kPoisonedLockMessage) return std::move(place).take_error();
    return {};
  }
  BackupJob job{app, *file, dir, *stem, std::move(place->dir), place->keep_count};
  // Held by the queued closure, so this backup too is counted as running before the pool begins
  // it.
  auto queued = std::make_shared<backup::BackupRun>();
  // The command returns without waiting, so a later failure of the backup reaches only the error
  // output and the log, not the caller.
  commands::Runtime::global().spawn_blocking(
      [job = std::move(job), queued, current, last, threshold] {
        run_word_count_backup(job, current, last, threshold);
      },
      [](commands::Joined<commands::Unit>) {});
  return {};
}

}  // namespace parvel::bodies
