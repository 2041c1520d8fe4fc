// The state that the desktop shell keeps for the whole run and hands to every
// command: `AppState` (the open project) and `ConfigState` (the settings).
//
// Lock order. `backup_lock` is taken before `db` (only backup jobs take it).
// A body that needs the open file's path and the database together takes
// `current_file` first and `db` second (use `lock_file_and_db`). Nothing that
// holds `db` waits for `backup_lock`. `pending_file`, `current_file` and
// `ConfigState` are held only for the moment of reading or replacing them;
// `db` only for the length of a body's statements.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "json/value.hpp"
#include "settings/config.hpp"
#include "main/poisonable_mutex.hpp"
#include "platform/result.hpp"

namespace parvel {

namespace db {
class Connection;
}
namespace fonts {
class SharedFontCache;
}

// Owns the open project's database connection. The connection type stays
// opaque here so that this header does not pull in the database layer;
// `ProjectDb::adopt` is instantiated where the type is complete.
class ProjectDb {
 public:
  using Deleter = void (*)(db::Connection*);

  ProjectDb() = default;
  ProjectDb(ProjectDb&& o) noexcept
      : conn_(std::exchange(o.conn_, nullptr)), deleter_(std::exchange(o.deleter_, nullptr)) {}
  ProjectDb& operator=(ProjectDb&& o) noexcept {
    if (this != &o) {
      reset();
      conn_ = std::exchange(o.conn_, nullptr);
      deleter_ = std::exchange(o.deleter_, nullptr);
    }
    return *this;
  }
  ProjectDb(const ProjectDb&) = delete;
  ProjectDb& operator=(const ProjectDb&) = delete;
  ~ProjectDb() { reset(); }

  // Takes over a connection (moved into a heap object owned by this).
  template <typename C>
  static ProjectDb adopt(C&& conn) {
    using Conn = std::remove_cvref_t<C>;
    static_assert(std::is_same_v<Conn, db::Connection>, "ProjectDb holds a db::Connection");
    return ProjectDb(new Conn(std::forward<C>(conn)), [](Conn* p) { delete p; });
  }

  bool has_connection() const { return conn_ != nullptr; }
  db::Connection& conn() const { return *conn_; }
  db::Connection* operator->() const { return conn_; }
  db::Connection& operator*() const { return *conn_; }

  // Closes the connection now.
  void reset() {
    if (conn_ != nullptr && deleter_ != nullptr) deleter_(conn_);
    conn_ = nullptr;
    deleter_ = nullptr;
  }

 private:
  ProjectDb(db::Connection* c, Deleter d) : conn_(c), deleter_(d) {}
  db::Connection* conn_ = nullptr;
  Deleter deleter_ = nullptr;
};

// The application settings record.
using ConfigRecord = settings::Config;

struct AppState {
  AppState() = default;
  AppState(ProjectDb database, std::optional<std::filesystem::path> current,
           std::optional<std::string> pending, std::shared_ptr<fonts::SharedFontCache> font_cache)
      : db(std::move(database)),
        current_file(std::move(current)),
        pending_file(std::move(pending)),
        fonts(std::move(font_cache)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The open project's connection: the project file, or an in-memory
  // database while no file is open. Never empty once start-up is done.
  PoisonableMutex<ProjectDb> db;
  // The file that `db` belongs to; none while the project lives in memory.
  PoisonableMutex<std::optional<std::filesystem::path>> current_file;
  // The project path named on the command line, until the interface takes it.
  PoisonableMutex<std::optional<std::string>> pending_file;
  // The copy of the open book as it was, when opening it kept one (a book
  // from elsewhere read into a new file, a log beside it set aside): the
  // only place "show_kept_copy" shows.
  PoisonableMutex<std::optional<std::filesystem::path>> kept_copy;
  // Held by a backup job for its whole run, so backups run one at a time.
  PoisonableMutex<std::monostate> backup_lock;
  // The font faces loaded at start-up, shared by every typesetting command;
  // its faces never change (only its own internal caches fill up).
  std::shared_ptr<fonts::SharedFontCache> fonts;
};

struct ConfigState {
  ConfigState() = default;
  explicit ConfigState(ConfigRecord c) : config(std::move(c)) {}
  ConfigState(const ConfigState&) = delete;
  ConfigState& operator=(const ConfigState&) = delete;

  PoisonableMutex<ConfigRecord> config;
};

// Both guards of a body that works on the open file and its database, taken
// in the one allowed order (current_file, then db).
struct FileAndDb {
  PoisonableMutex<std::optional<std::filesystem::path>>::Guard file;
  PoisonableMutex<ProjectDb>::Guard db;
};
Result<FileAndDb> lock_file_and_db(AppState& state);

// Takes the start-up path out of `pending_file`, leaving none: the interface
// receives it at most once per process.
Result<std::optional<std::string>> take_pending_file(AppState& state);

// A copy of the open project file's path (none while in memory).
Result<std::optional<std::filesystem::path>> read_current_file(AppState& state);

// Refuses, in the writer's sentence, work that writes into the open book or
// its folder (an import, a picture) while the book is held read-only.
Status refuse_when_held_read_only(AppState& state);

// Runs `work` on the open project's connection, holding the database mutex
// for all of it: `with_db(state, [&](db::Connection& c) { return ...; })`.
template <typename F>
auto with_db(AppState& state, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  PARVEL_TRY(auto guard, state.db.lock());
  return work(guard->conn());
}

}  // namespace parvel
