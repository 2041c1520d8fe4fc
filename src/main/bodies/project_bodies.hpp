// Command bodies that put a project into the window's project slot and take it
// out again (open, create, close, new, discard), write copies of the open
// project (save as, save a copy), and keep its document templates.
//
// The slot is `AppState`: the connection, the current file and, held by this
// process, the open-project lock. Every command that changes the slot
// replaces the connection and the current file together, holding the current
// file's mutex and then the database mutex, so no one ever sees the
// connection of one project with the path of another.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/documents.hpp"
#include "db/sqlite.hpp"
#include "db/stores.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "main/bodies/held_changes.hpp"
#include "main/bodies/outside_book.hpp"
#include "main/commands/invoke.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// A document's text the open book refused to store, handed to the copy
// that takes the book's place so that the copy holds it.
struct KeptText {
  std::string id;
  std::string content;
};
PARVEL_JSON_RECORD(KeptText, "KeptText", field("id", &KeptText::id), field("content", &KeptText::content))

using AppHandlePtr = std::shared_ptr<commands::AppHandle>;

// The project file for what the user picked: the path itself unless it is a
// folder; for a folder named N, N.parvel or else N.db inside it, else the
// first regular file ending in exactly ".parvel" or ".db".
Result<std::filesystem::path> resolve_project_file(const std::filesystem::path& path);

// Whether an open failure is damage the repair may fix (the file is not a
// database, is malformed, or its journal or shared-memory files cannot be
// used). `extended_code` is the engine's extended code of the failure when it
// is known; without it the engine's message decides.
bool is_recoverable_open_error(std::string_view error, std::optional<int> extended_code);

// The ids of the system folders, or the early answer of an open
// ("wal_recoverable") that ends it.
struct Prepared {
  std::optional<db::SystemFolderIds> ids;
  std::optional<json::Value> early_reply;
};

// Makes a freshly opened project ready: the system folders and a read of every
// document (either failing ends the open), then the repairs, migrations and
// seeds, each logged under "db-migrate" on failure while the next one runs.
Result<Prepared> prepare_opened_project(db::Connection& conn, const std::filesystem::path& file);

// The three one-time seeding steps a new database runs (new and created
// projects), logged like the preparation.
void seed_new_project(db::Connection& conn);

// Prepares a book just opened on `file` (by `open_book_file`, whose claim
// it holds once the book is in) and puts it into the window's slot: the open
// answer, or the "wal_recoverable" answer of a damaged file.
Result<json::Value> migrate_on_open(const AppHandlePtr& app, AppState& state, ConfigState& cs, OpenedBook book,
                                    const std::filesystem::path& file);

// Adds `notice` to an answer of an open (an object), under "notice", after
// any notice it already carries.
void add_notice(json::Value& answer, const std::optional<std::string>& notice);

// The application data folder of the app, when it has one.
std::optional<std::filesystem::path> app_data_dir_of(const AppHandlePtr& app);

// The message of a project that another window of the program holds, if so.
std::optional<std::string> held_elsewhere(const AppHandlePtr& app, const std::filesystem::path& file);

// ---- Commands ----

Result<json::Value> open_project(const AppHandlePtr& app, AppState& state, ConfigState& cs, std::string path);
// Shows, in the file manager, the copy of the book as it was that the last
// open kept (named by its notice); fails when there is none.
Status show_kept_copy(AppState& state);
Result<json::Value> create_project(const AppHandlePtr& app, AppState& state, ConfigState& cs, std::string name,
                                   std::string parent_dir);
// Copies the open book under a new name beside its folder; `kept` texts
// (the writer's, which the book itself refused) are written into the copy
// before it takes its name, so a copy either holds them all or is not made.
// The `held` changes (the others the book refused) are then sent into the
// copy through their commands, before it takes its name; those it does not
// take are answered under "refused", the rest are in the copy.
Result<json::Value> save_project_as(AppState& state, std::string name, std::string parent_dir,
                                    std::optional<std::vector<KeptText>> kept,
                                    std::optional<std::vector<HeldChange>> held);
Status save_project_copy(AppState& state, std::string path);
Status close_project(AppState& state);
Status new_project(AppState& state);
Status discard_new_project(AppState& state, ConfigState& cs, std::string db_path);
Result<std::optional<std::string>> get_current_file(AppState& state);
Result<std::optional<std::string>> get_pending_file_to_open(AppState& state);
Status mark_project_closed_cleanly(AppState& state);

Result<std::vector<db::DocumentTemplate>> get_templates(AppState& state);
Result<db::DocumentTemplate> create_template(AppState& state, std::string name, std::string category,
                                             std::string content);
// A template (not built in) whose content is that of the document `note_id`.
Result<db::DocumentTemplate> create_template_from_note(AppState& state, std::string note_id, std::string name,
                                                       std::string category);
Status delete_template(AppState& state, std::string id);

}  // namespace parvel::bodies
