#include "main/commands/startup_project.hpp"

#include <type_traits>

#include "backup/backup_engine.hpp"
#include "db/book_logs.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/session_journal.hpp"
#include "fonts/builtin.hpp"
#include "json/record.hpp"
#include "main/bodies/outside_book.hpp"
#include "main/open_book_lock.hpp"
#include "platform/app_log.hpp"
#include "platform/paths.hpp"
#include "settings/config.hpp"
#include "settings/settings_file.hpp"

namespace parvel::commands {

namespace {

bool ends_with_parvel(const std::string& s) {
  static constexpr std::string_view ext = ".parvel";
  return s.size() >= ext.size() && s.compare(s.size() - ext.size(), ext.size(), ext) == 0;
}

// Makes sure a project file that just opened has its system folders (Draft,
// Notes, Research, Trash). The outcome is not the start's concern: a failure
// leaves the project open as it is, and the interface's own calls report the
// problem.
void prepare_opened_project(db::Connection& conn) { (void)db::ensure_system_folders(conn); }

// The state's settings record is either the settings record itself or its
// JSON value form.
template <class Record>
Record settings_record(settings::Config config) {
  if constexpr (std::is_constructible_v<Record, settings::Config>)
    return Record(std::move(config));
  else
    return Record{json::to_value(config)};
}

}  // namespace

Result<StartupProject> open_startup_project(const std::optional<std::string>& named,
                                            const std::optional<std::filesystem::path>& app_data_dir) {
  StartupProject out;
  if (named && ends_with_parvel(*named)) {
    out.pending_file = *named;
    std::filesystem::path path(*named);
    std::optional<std::string> refusal;
    if (app_data_dir) refusal = check_book_open_elsewhere(*app_data_dir, path);
    if (refusal) {
      out.not_opened_because = *refusal;
    } else if (!backup::replayable_logs(path).empty() || db::has_log_that_is_not_a_file(path)) {
      // Opening would replay a log from elsewhere into the book; the open
      // from the interface keeps a copy of both first.
      out.not_opened_because = "a log file lies beside the book; it is opened once a copy of both is kept";
    } else if (auto kind = db::check_project_file_kind(path); !kind.ok()) {
      out.not_opened_because = kind.error();
    } else if (auto foreign = db::foreign_schema_row_of(path); foreign.ok() && *foreign) {
      // A book from elsewhere is read into a new file; the open from the
      // interface keeps the book as it was first.
      out.not_opened_because = "the book was made or changed by another program; it is read into a new file once "
                               "a copy of it is kept";
    } else {
      auto loaded = settings::load_global_config();
      const settings::Config config = loaded.ok() ? std::move(loaded).value() : settings::default_global_config();
      auto opened = bodies::open_book_file(app_data_dir, config, path);
      if (!opened.ok()) {
        out.not_opened_because = opened.error();
      } else {
        prepare_opened_project(opened->conn);
        // Never worked on unguarded: a book whose open could not be noted
        // is held read-only.
        if (opened->claim.outcome == BookClaim::Outcome::Failed) (void)db::hold_read_only(opened->conn);
        out.db = ProjectDb::adopt(std::move(opened->conn));
        hold_book_claim(std::move(opened->claim));
        out.current_file = path;
        return out;
      }
    }
  }
  auto memory = db::open_project_db();
  if (!memory.ok()) return Err(memory.error());
  out.db = ProjectDb::adopt(std::move(memory).value());
  return out;
}

std::unique_ptr<AppState> make_app_state(StartupProject project, std::shared_ptr<fonts::SharedFontCache> fonts) {
  return std::make_unique<AppState>(std::move(project.db), std::move(project.current_file),
                                    std::move(project.pending_file), std::move(fonts));
}

std::filesystem::path startup_fonts_dir() {
  auto res = platform::resource_dir();
  if (!res.ok()) return fonts::builtin_fonts_dir();
  std::error_code ec;
  if (std::filesystem::exists(*res / "assets" / "fonts", ec)) return *res / "assets" / "fonts";
  return *res / "fonts";
}

}  // namespace parvel::commands

namespace parvel::commands {

std::unique_ptr<ConfigState> load_startup_settings() {
  auto loaded = settings::load_global_config();
  settings::Config config = loaded.ok() ? std::move(loaded).value() : settings::default_global_config();
  return std::make_unique<ConfigState>(settings_record<ConfigRecord>(std::move(config)));
}

}  // namespace parvel::commands
