#include "main/bodies/project_bodies.hpp"

#include <cctype>
#include <cstdio>
#include <system_error>
#include <utility>

#include "backup/backup_engine.hpp"
#include "backup/project_files.hpp"
#include "db/clock.hpp"
#include "db/book_logs.hpp"
#include "db/codex.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/session_journal.hpp"
#include "db/settings.hpp"
#include "db/stats.hpp"
#include "db/write_refusals.hpp"
#include "main/bodies/backup_triggers.hpp"
#include "main/bodies/image_bodies.hpp"
#include "main/bodies/outside_book.hpp"
#include "main/open_book_lock.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"
#include "platform/shell/core/shell_host.hpp"
#include "platform/paths.hpp"
#include "settings/recent_projects.hpp"
#include "settings/settings_file.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& p) { return platform::path_to_text_lossy(p); }

json::Value wal_recoverable_reply(const fs::path& file) {
  json::Object o;
  o.push_unique("status", json::Value("wal_recoverable"));
  o.push_unique("path", json::Value(text_of(file)));
  return json::Value(std::move(o));
}

void push_folder_ids(json::Object& o, const db::SystemFolderIds& ids) {
  o.push_unique("draftId", json::Value(ids.draft));
  o.push_unique("notesId", json::Value(ids.notes));
  o.push_unique("researchId", json::Value(ids.research));
  o.push_unique("trashId", json::Value(ids.trash));
}

// A failed step of the preparation goes to standard error and to the log;
// the open goes on.
void log_failed_step(std::string_view name, const std::string& error) {
  std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(name.size()), name.data(), error.c_str());
  write_app_log("db-migrate", std::string(name) + " failed: " + error);
}

void run_step(std::string_view name, const Status& st) {
  if (!st.ok()) log_failed_step(name, st.error());
}

// The engine's extended code of the connection's last failure, when `error`
// is the engine's own message of it (and not, say, a column conversion error).
std::optional<int> engine_code_of(db::Connection& conn, const std::string& error) {
  if (!conn.is_open()) return std::nullopt;
  const char* msg = sqlite3_errmsg(conn.raw());
  if (msg == nullptr || error != msg) return std::nullopt;
  return sqlite3_extended_errcode(conn.raw());
}

// For an opener failure, whose connection is gone: opens the file read-only
// (never creating it) and reads the schema, to learn the engine's code.
std::optional<int> probe_open_failure(const fs::path& file) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::optional<int> code;
  if (rc != SQLITE_OK) {
    code = raw ? sqlite3_extended_errcode(raw) : rc;
  } else {
    sqlite3_extended_result_codes(raw, 1);
    rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) code = sqlite3_extended_errcode(raw);
  }
  sqlite3_close_v2(raw);
  return code;
}

std::string trim_ws(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The canonical form when the path can be resolved; else the longest existing
// part resolved and the rest normalised; else the path as given.
fs::path canonical_where_possible(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (!ec) return c;
  c = fs::weakly_canonical(p, ec);
  if (!ec) return c;
  return p;
}

// Whether `inner` is `outer` or lies below it, component by component.
bool is_same_or_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
    ++i;
  }
  return true;
}

// A book's name becomes a folder and a file name: it must name one entry of
// the chosen folder. Checked before anything is made.
std::optional<std::string> book_name_refusal(const std::string& name) {
  if (trim_ws(name).empty()) return "Project name cannot be empty.";
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." || name == "..")
    return "A book's name can't contain \"/\" or be \".\" or \"..\".";
  return std::nullopt;
}

Result<db::Connection> open_in_memory() { return db::open_project_db(); }

// Puts `conn` into the slot with `file` as the current file, both mutexes
// held together (current file first).
Status install(AppState& state, db::Connection conn, std::optional<fs::path> file) {
  PARVEL_TRY(auto both, lock_file_and_db(state));
  *both.db = ProjectDb::adopt(std::move(conn));
  *both.file = std::move(file);
  // A copy kept by an earlier open belongs to that book (the open that kept
  // one names it again once the book is in).
  PARVEL_TRY(auto kept, state.kept_copy.lock());
  kept->reset();
  return {};
}


// Makes the claim the held lock; a claim that could not be taken (the lock
// file could not be opened or locked) is reported, as the project is then
// open without protection against a second window.
void hold_claim(BookClaim claim, const fs::path& file) {
  if (claim.outcome == BookClaim::Outcome::Failed) {
    const std::string line = "could not claim " + text_of(file) + " for this window: " + claim.error;
    std::fprintf(stderr, "[open-lock] %s\n", line.c_str());
    write_app_log("open-lock", line);
  }
  hold_book_claim(std::move(claim));
}

// Puts the project file first in the recent projects, makes it the last
// project and saves the settings; a failed save is ignored.
void remember_recent(ConfigState& cs, const fs::path& file) {
  auto cfg = cs.config.lock();
  if (!cfg.ok()) return;
  settings::remember_recent_project(**cfg, text_of(file));
  (void)settings::write_global_config(**cfg);
}

// The completion of an open once the preparation gave the folder ids.
Result<json::Value> complete_open(const AppHandlePtr& app, AppState& state, ConfigState& cs, db::Connection conn,
                                  const fs::path& file, BookClaim claim, const db::SystemFolderIds& ids) {
  const fs::path dir = file.parent_path();
  if (dir.empty()) return Err("Cannot resolve project folder");
  // The lock goes by the file itself: a book that the open put in place by a
  // rename (a file made afresh) is claimed again as the file it now is, so
  // that another window finds it held.
  if (claim.outcome == BookClaim::Outcome::Claimed && open_book_lock_key(file) != claim.key) {
    BookClaim again = claim_book_lock(app_data_dir_of(app), file);
    if (again.outcome == BookClaim::Outcome::HeldElsewhere) return Err(again.error);
    claim = std::move(again);
  }
  const bool clean = db::read_clean_shutdown(conn);
  (void)db::write_clean_shutdown(conn, false);
  (void)remove_pictures_of_interrupted_imports(conn, file);
  // A book whose open could not be noted is never worked on unguarded: once
  // opened, it is held read-only.
  if (claim.outcome == BookClaim::Outcome::Failed) PARVEL_CHECK(db::hold_read_only(conn));
  PARVEL_CHECK(install(state, std::move(conn), file));
  hold_claim(std::move(claim), file);
  if (!clean) start_backup_after_unclean_open(app, cs, file);
  std::error_code ec;
  fs::create_directories(dir / "images", ec);
  remember_recent(cs, file);

  json::Object o;
  o.push_unique("status", json::Value("ok"));
  o.push_unique("dbPath", json::Value(text_of(file)));
  push_folder_ids(o, ids);
  return json::Value(std::move(o));
}

// A repair's rebuilt copy ("<stem>.repaired.parvel") is never taken as the
// book, and neither, when a folder is searched, is a hidden file (one being
// written, say).
bool is_rebuilt_copy_name(const std::string& name) {
  constexpr std::string_view kRebuilt = ".repaired";
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  return stem.size() >= kRebuilt.size() && stem.compare(stem.size() - kRebuilt.size(), kRebuilt.size(), kRebuilt) == 0;
}

}  // namespace

Result<fs::path> resolve_project_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return path;
  std::string native = path.native();
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const fs::path folder(native);
  const fs::path name = folder.filename();
  if (!name.empty() && name != "." && name != ".." && native != "/") {
    const std::string n = text_of(name);
    for (const char* ext : {".parvel", ".db"}) {
      fs::path candidate = folder / (n + ext);
      if (!is_rebuilt_copy_name(text_of(candidate.filename())) && fs::exists(fs::symlink_status(candidate, ec)))
        return candidate;
    }
  }
  fs::directory_iterator it(folder, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& p = it->path();
      std::error_code fe;
      if (!it->is_regular_file(fe)) continue;
      const std::string ext = p.extension().native();
      const std::string name = text_of(p.filename());
      if ((ext == ".parvel" || ext == ".db") && !is_rebuilt_copy_name(name) && name.rfind('.', 0) != 0) return p;
    }
  }
  return Err("Could not find a .parvel or .db project file in that folder.");
}

bool is_recoverable_open_error(std::string_view error, std::optional<int> extended_code) {
  if (extended_code) {
    const int code = *extended_code;
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || code == SQLITE_IOERR_SHORT_READ ||
           code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE || code == SQLITE_IOERR_SHMLOCK ||
           code == SQLITE_IOERR_SHMMAP;
  }
  return error == sqlite3_errstr(SQLITE_CORRUPT) || error == sqlite3_errstr(SQLITE_NOTADB) ||
         error.rfind("malformed database schema", 0) == 0;
}

void seed_new_project(db::Connection& conn) {
  run_step("seed_default_codex_sections", db::seed_default_codex_sections(conn));
  run_step("seed_builtin_codex_templates", db::seed_builtin_codex_templates(conn));
  auto split = db::migrate_codex_categories_per_section(conn);
  if (!split.ok()) {
    log_failed_step("migrate_codex_categories_per_section", split.error());
  } else if (*split >= 1) {
    write_app_log("db-migrate",
                  "split " + std::to_string(*split) + " shared Codex category value(s) into per-section lists");
  }
}

Result<Prepared> prepare_opened_project(db::Connection& conn, const fs::path& file) {
  auto stop = [&](const std::string& error) -> Result<Prepared> {
    if (is_recoverable_open_error(error, engine_code_of(conn, error)))
      return Prepared{std::nullopt, wal_recoverable_reply(file)};
    return Err(error);
  };
  auto ids = db::ensure_system_folders(conn);
  if (!ids.ok()) return stop(ids.error());
  {
    auto docs = db::load_all_documents(conn);
    if (!docs.ok()) return stop(docs.error());
  }
  {
    auto repaired = db::repair_parent_cycles(conn, ids->draft);
    if (!repaired.ok()) log_failed_step("repair_parent_cycles", repaired.error());
  }
  run_step("migrate_codex_entries_to_sections", db::migrate_codex_entries_to_sections(conn));
  run_step("migrate_sectionless_template_fields", db::migrate_sectionless_template_fields(conn));
  seed_new_project(conn);
  for (const char* type : {"character", "location", "item"}) {
    Status st = db::migrate_builtin_codex_entries_to_sections(conn, type, db::builtin_codex_layout(type));
    if (!st.ok()) {
      log_failed_step("migrate_builtin_codex_entries_to_sections", st.error());
      break;
    }
  }
  return Prepared{std::move(*ids), std::nullopt};
}

Result<json::Value> migrate_on_open(const AppHandlePtr& app, AppState& state, ConfigState& cs, OpenedBook book,
                                    const fs::path& file) {
  db::Connection conn = std::move(book.conn);
  BookClaim claim = std::move(book.claim);
  PARVEL_TRY(Prepared prepared, prepare_opened_project(conn, file));
  if (prepared.early_reply) return std::move(*prepared.early_reply);
  return complete_open(app, state, cs, std::move(conn), file, std::move(claim), *prepared.ids);
}

std::optional<std::string> held_elsewhere(const AppHandlePtr& app, const fs::path& file) {
  BookClaim claim = claim_book_lock(app_data_dir_of(app), file);
  if (claim.outcome == BookClaim::Outcome::HeldElsewhere) return claim.error;
  return std::nullopt;
}

void add_notice(json::Value& answer, const std::optional<std::string>& notice) {
  if (!notice || !answer.is_object()) return;
  json::Object& fields = answer.as_object();
  const json::Value* before = fields.find("notice");
  if (before && before->is_string() && !before->as_string().empty())
    fields.set("notice", json::Value(before->as_string() + " " + *notice));
  else
    fields.set("notice", json::Value(*notice));
}

std::optional<fs::path> app_data_dir_of(const AppHandlePtr& app) {
  if (!app) return std::nullopt;
  auto dir = app->app_data_dir();
  if (!dir.ok()) return std::nullopt;
  return *dir;
}

// ---- Commands ----

Result<json::Value> open_project(const AppHandlePtr& app, AppState& state, ConfigState& cs, std::string path) {
  PARVEL_TRY(fs::path file, resolve_project_file(fs::path(path)));
  // Opening never creates a book: a path that no longer exists (a stale
  // recent entry, a moved folder) is reported as such.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec)))
    return Err("Could not find \"" + text_of(file) + "\". The book may have been moved, renamed or deleted.");
  PARVEL_CHECK(db::check_project_file_kind(file));

  std::string told;
  auto opened = [&]() -> Result<OpenedBook> {
    settings::Config config;
    {
      PARVEL_TRY(auto cfg, cs.config.lock());
      config = *cfg;
    }
    return open_book_file(app_data_dir_of(app), config, file, {}, &told);
  }();
  if (!opened.ok()) {
    std::optional<int> code;
    if (!is_recoverable_open_error(opened.error(), std::nullopt)) code = probe_open_failure(file);
    if (is_recoverable_open_error(opened.error(), std::nullopt) ||
        (code && is_recoverable_open_error(opened.error(), code))) {
      json::Value answer = wal_recoverable_reply(file);
      if (!told.empty()) add_notice(answer, told);
      note_told(app_data_dir_of(app), file);
      return answer;
    }
    if (!told.empty()) return Err(opened.error() + " " + told);
    return std::move(opened).take_error();
  }
  std::optional<std::string> notice;
  if (!opened->notice.empty()) notice = opened->notice;
  PARVEL_TRY(Prepared prepared, prepare_opened_project(opened->conn, file));
  if (prepared.early_reply) {
    add_notice(*prepared.early_reply, notice);
    return std::move(*prepared.early_reply);
  }
  PARVEL_TRY(json::Value answer, complete_open(app, state, cs, std::move(opened->conn), file,
                                                std::move(opened->claim), *prepared.ids));
  add_notice(answer, notice);
  note_told(app_data_dir_of(app), file);
  // The copy the notice names, for the button that shows it in its folder.
  std::optional<fs::path> kept = opened->read_anew;
  if (kept && kept->empty()) kept.reset();
  if (kept && answer.is_object()) answer.as_object().set("keptCopy", json::Value(text_of(*kept)));
  PARVEL_TRY(auto remembered, state.kept_copy.lock());
  *remembered = std::move(kept);
  return answer;
}

Status show_kept_copy(AppState& state) {
  std::optional<fs::path> kept;
  {
    PARVEL_TRY(auto remembered, state.kept_copy.lock());
    kept = *remembered;
  }
  std::error_code ec;
  if (!kept || !fs::exists(*kept, ec))
    return Err("The copy of the book as it was is no longer there (it may have been moved, or removed with older "
               "backups), so there is nothing to show.");
  return shell::reveal_in_file_manager(*kept);
}

Result<json::Value> create_project(const AppHandlePtr& app, AppState& state, ConfigState& cs, std::string name,
                                   std::string parent_dir) {
  if (auto refusal = book_name_refusal(name)) return Err(*refusal);
  const fs::path folder = fs::path(parent_dir) / name;
  const fs::path file = folder / (name + ".parvel");
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec)))
    return Err("There is already a book called \"" + name + "\" in that folder. Choose another name or folder.");

  for (const char* sub : {"images", "files"}) {
    fs::create_directories(folder / "research" / sub, ec);
    if (ec) return Err(ec.message());
  }
  PARVEL_TRY(db::Connection conn, db::open_project_db_truncate(file, app_data_dir_of(app)));
  // Claimed once the file exists, so that the lock is named by its canonical path.
  BookClaim claim = claim_book_lock(app_data_dir_of(app), file);
  if (claim.outcome == BookClaim::Outcome::HeldElsewhere) return Err(claim.error);
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(conn));

  int32_t position = 0;
  for (const char* kind : {"title_page", "copyright"}) {
    const tiptap::SpecialPageDefault starter = tiptap::special_page_defaults(kind);
    db::Document doc;
    doc.id = db::new_id();
    doc.parent_id = ids.draft;
    doc.name = std::string(starter.title);
    doc.content = std::string(starter.content_json);
    doc.doc_type = kind;
    doc.position = position++;
    doc.created_at = db::now_rfc3339();
    doc.updated_at = doc.created_at;
    doc.show_heading = true;
    doc.is_book = false;
    Status st = db::insert_document(conn, doc);
    if (!st.ok()) std::fprintf(stderr, "seeding %s failed: %s\n", kind, st.error().c_str());
  }
  seed_new_project(conn);

  PARVEL_CHECK(install(state, std::move(conn), file));
  hold_claim(std::move(claim), file);
  remember_recent(cs, file);

  json::Object o;
  o.push_unique("projectFolder", json::Value(text_of(folder)));
  o.push_unique("dbPath", json::Value(text_of(file)));
  push_folder_ids(o, ids);
  return json::Value(std::move(o));
}

Result<json::Value> save_project_as(AppState& state, std::string name, std::string parent_dir,
                                    std::optional<std::vector<KeptText>> kept,
                                    std::optional<std::vector<HeldChange>> held) {
  const std::string trimmed = trim_ws(name);
  if (auto refusal = book_name_refusal(trimmed)) return Err(*refusal);
  PARVEL_TRY(auto current, read_current_file(state));
  if (!current) return Err("No project open");
  const fs::path source = current->parent_path();
  if (source.empty()) return Err("Cannot resolve project folder");

  const fs::path dest = fs::path(parent_dir) / trimmed;
  if (is_same_or_inside(canonical_where_possible(dest), canonical_where_possible(source)))
    return Err("Can't save into \"" + parent_dir +
               "\", which is inside the project's own folder and which would nest a copy of the project inside "
               "itself endlessly. Choose a location outside the current project folder.");

  std::error_code ec;
  if (fs::exists(fs::symlink_status(dest, ec)))
    return Err("A folder named \"" + trimmed + "\" already exists at that location.");
  const fs::path new_file = dest / (trimmed + ".parvel");
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return Err(ec.message());
  // The copy is made in a hidden folder beside its place and takes its name
  // only when whole: an interrupted copy leaves no book that opens.
  PARVEL_TRY(fs::path partial, platform::make_partial_folder(dest));
  platform::RemovedFolder unfinished(partial);
  {
    PARVEL_TRY(auto conn, state.db.lock());
    PARVEL_CHECK(db::copy_database_to(conn->conn(), partial / new_file.filename()));
  }
  if (kept && !kept->empty()) {
    PARVEL_TRY(db::Connection copy, db::open_project_db_truncate(partial / new_file.filename()));
    for (const KeptText& text : *kept) PARVEL_CHECK(db::record_document_counts(copy, text.id, text.content));
  }
  PARVEL_TRY(std::vector<RefusedChange> refused,
             apply_held_changes(partial / new_file.filename(), held.value_or(std::vector<HeldChange>{})));
  // The files the book names are read from the copy, which is whole.
  PARVEL_CHECK(backup::copy_project_files(source, partial / new_file.filename(), partial));
  PARVEL_CHECK(platform::sync_file(partial / new_file.filename()));
  PARVEL_CHECK(platform::rename_new(partial, dest));
  unfinished.path.clear();
  json::Object o;
  o.push_unique("projectFolder", json::Value(text_of(dest)));
  o.push_unique("dbPath", json::Value(text_of(new_file)));
  if (!refused.empty()) o.push_unique("refused", json::to_value(refused));
  return json::Value(std::move(o));
}

Status save_project_copy(AppState& state, std::string path) {
  if (path.empty()) return Err("Choose where to save the copy.");
  if (path.find('\0') != std::string::npos) return Err("A file name can't contain a NUL character.");
  if (!fs::path(path).is_absolute()) return Err("The copy needs a full path, starting at \"/\": " + path);
  PARVEL_TRY(auto conn, state.db.lock());
  return db::copy_database_to(conn->conn(), fs::path(path));
}

Status close_project(AppState& state) {
  PARVEL_TRY(db::Connection memory, open_in_memory());
  PARVEL_CHECK(install(state, std::move(memory), std::nullopt));
  release_open_book_lock();
  return {};
}

Status new_project(AppState& state) {
  PARVEL_TRY(db::Connection memory, open_in_memory());
  seed_new_project(memory);
  PARVEL_CHECK(install(state, std::move(memory), std::nullopt));
  release_open_book_lock();
  return {};
}

Status discard_new_project(AppState& state, ConfigState& cs, std::string db_path) {
  const fs::path file(db_path);
  if (file.extension().native() != ".parvel") return Err("Not a Parvel project.");
  // A project that another window has open is not ours to delete.
  if (auto refusal = ensure_book_not_open_elsewhere(file)) return Err(*refusal);

  PARVEL_TRY(auto current, read_current_file(state));
  if (current && *current == file) {
    PARVEL_TRY(db::Connection memory, open_in_memory());
    PARVEL_CHECK(install(state, std::move(memory), std::nullopt));
    release_open_book_lock();
  }
  const fs::path dir = file.parent_path();
  if (dir.empty()) return {};
  std::error_code ec;
  fs::remove(file, ec);
  for (const char* sidecar : {"-wal", "-shm", "-journal"}) fs::remove(fs::path(file.native() + sidecar), ec);
  // fs::remove leaves a folder that is not empty alone.
  for (const fs::path& folder : {dir / "research" / "images", dir / "research" / "files", dir / "research",
                                 dir / ".parvel-assets", dir}) {
    if (fs::is_directory(fs::symlink_status(folder, ec))) fs::remove(folder, ec);
  }

  PARVEL_TRY(auto cfg, cs.config.lock());
  settings::forget_recent_project(*cfg, text_of(file));
  if (cfg->last_project_path &&
      settings::recent_project_key(*cfg->last_project_path) == settings::recent_project_key(text_of(file)))
    cfg->last_project_path.reset();
  return settings::write_global_config(*cfg);
}

Result<std::optional<std::string>> get_current_file(AppState& state) {
  PARVEL_TRY(auto file, read_current_file(state));
  if (!file) return std::optional<std::string>();
  return std::optional<std::string>(text_of(*file));
}

Result<std::optional<std::string>> get_pending_file_to_open(AppState& state) { return take_pending_file(state); }

Status mark_project_closed_cleanly(AppState& state) {
  // The book stays open (the window may still read it): its content is
  // noted as closed only once its connection is closed.
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_clean_shutdown(conn->conn(), true);
}

Result<std::vector<db::DocumentTemplate>> get_templates(AppState& state) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::load_templates(conn->conn());
}

Result<db::DocumentTemplate> create_template(AppState& state, std::string name, std::string category,
                                             std::string content) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::insert_template_row(conn->conn(), name, category, content);
}

Result<db::DocumentTemplate> create_template_from_note(AppState& state, std::string note_id, std::string name,
                                                       std::string category) {
  PARVEL_TRY(auto conn, state.db.lock());
  Result<std::string> content =
      db::unless_document_gone(conn->conn(), note_id, db::read_document_content(conn->conn(), note_id));
  if (!content.ok()) {
    if (content.error() == db::kDocumentGone) return Err(db::kNoteGoneTemplate);
    return std::move(content).take_error();
  }
  return db::insert_template_row(conn->conn(), name, category, *content);
}

Status delete_template(AppState& state, std::string id) {
  PARVEL_TRY(auto conn, state.db.lock());
  PARVEL_CHECK(conn->conn().execute("DELETE FROM templates WHERE id=?1 AND is_builtin=0", id));
  return {};
}

}  // namespace parvel::bodies
