/*
 * Runs the binder's commands against the project database: a body locks state.db, hands its
 * arguments to a function of the db or duplicate namespace and returns that function's answer, so
 * a failed lock or lookup ends the command there. The commands that work with the trash first
 * fetch the system folder ids under the same lock. Some writes pass their result through
 * db::unless_document_gone, together with the document's id, before answering. Restoring a
 * snapshot also looks at the project folder on disk, and it is done with the open-file lock before
 * it takes the database lock.
 */
#include "main/bodies/binder_bodies.hpp"

#include <filesystem>

#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "db/write_refusals.hpp"
#include "duplicate/duplicate.hpp"
#include "fonts/image_dirs.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::bodies {

// ---- Structure ----

Result<std::vector<db::Document>> get_all_documents(AppState& state) {
  // The guard lives to the end of the body, so the lock covers the whole load and is let go on
  // return.
  PARVEL_TRY(auto conn, state.db.lock());
  return db::load_all_documents(conn->conn());
}

Result<json::Value> get_system_folder_ids(AppState& state) {
  PARVEL_TRY(auto conn, state.db.lock());
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(conn->conn()));
  return db::system_folder_ids_value(ids);
}

Result<db::Document> create_document(AppState& state, std::optional<std::string> parent_id, std::string name,
                                     std::string doc_type, int32_t position) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::create_binder_document(conn->conn(), parent_id, std::move(name), std::move(doc_type), position,
                                    "");
}

// The type decides both the title and the starting content, so the caller gives neither;
// create_document takes its name from the caller instead.
Result<db::Document> create_special_page(AppState& state, std::string parent_id, std::string doc_type,
                                         int32_t position) {
  // Looked up before doc_type is moved into the create call below, after which its text can no
  // longer be relied on.
  const tiptap::SpecialPageDefault page = tiptap::special_page_defaults(doc_type);
  PARVEL_TRY(auto conn, state.db.lock());
  return db::create_binder_document(conn->conn(), parent_id, std::string(page.title), std::move(doc_type),
                                    position, std::string(page.content_json));
}

Status delete_document(AppState& state, std::string id) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::delete_document_tree(conn->conn(), id);
}

// The move is an argument of unless_document_gone, so it has already been tried when that function
// receives its result and the id.
Status trash_document(AppState& state, std::string id) {
  PARVEL_TRY(auto conn, state.db.lock());
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(conn->conn()));
  return db::unless_document_gone(conn->conn(), id, db::move_document_to_trash(conn->conn(), id, ids.trash));
}

Status restore_document(AppState& state, std::string id) {
  PARVEL_TRY(auto conn, state.db.lock());
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(conn->conn()));
  // Same wrapping as in trash_document. A kNoRows error that is still there afterwards becomes
  // kRestoreFolderGone; success and other errors go back as they are.
  Status restored =
      db::unless_document_gone(conn->conn(), id, db::restore_document_from_trash(conn->conn(), id, ids.trash));
  // The item is there, so a missing row is the folder it was to go back into.
  if (!restored.ok() && restored.error() == db::kNoRows) return Err(db::kRestoreFolderGone);
  return restored;
}

Status move_document(AppState& state, std::string id, std::optional<std::string> parent_id, int32_t position) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::move_document_in_binder(conn->conn(), id, parent_id, position);
}

// The trash folder's id is passed as the parent whose children are deleted; the folder itself is
// not the target.
Status empty_trash(AppState& state) {
  PARVEL_TRY(auto conn, state.db.lock());
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(conn->conn()));
  return db::delete_child_documents(conn->conn(), ids.trash);
}

// One call handles the whole list, and a success is returned at once. A failure goes through
// unless_document_gone once per id, in the given order, each call receiving what the one before
// returned: for ids a and b, b's check works on a's answer. With an empty list a failure is
// returned unchanged.
Result<std::vector<std::string>> duplicate_documents(AppState& state, std::vector<std::string> ids) {
  PARVEL_TRY(auto conn, state.db.lock());
  auto made = duplicate::duplicate_document(conn->conn(), ids);
  if (made.ok()) return made;
  for (const std::string& id : ids) made = db::unless_document_gone(conn->conn(), id, std::move(made));
  return made;
}

// ---- Fields ----

Status update_document_name(AppState& state, std::string id, std::string name) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_document_name(conn->conn(), id, name);
}

// The conversion result is checked against the id as in trash_document, while the other writers of
// this group return the write's own status.
Status update_document_type(AppState& state, std::string id, std::string doc_type) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::unless_document_gone(conn->conn(), id, db::convert_document_type(conn->conn(), id, doc_type));
}

Status update_document_color(AppState& state, std::string id, std::optional<std::string> color) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_document_color(conn->conn(), id, color);
}

// The four values travel together on each call, so a caller that changes the notes still has to
// pass synopsis, label and status.
Status update_document_meta(AppState& state, std::string id, std::string synopsis, std::string notes,
                            std::optional<std::string> label_id, std::optional<std::string> status_id) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_document_meta(conn->conn(), id, synopsis, notes, label_id, status_id);
}

Status set_chapter_kind(AppState& state, std::string id, std::optional<std::string> kind) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_chapter_kind(conn->conn(), id, kind);
}

Status set_document_is_book(AppState& state, std::string id, bool is_book) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_document_is_book(conn->conn(), id, is_book);
}

Status clear_recovery_note(AppState& state, std::string id) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::clear_document_recovery_note(conn->conn(), id);
}

// ---- Content ----

Result<std::string> get_document_content(AppState& state, std::string id) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::read_document_content(conn->conn(), id);
}

Result<db::ContentSaveResult> update_document_content(AppState& state, std::string id, std::string content,
                                                      std::optional<int64_t>, std::optional<int64_t>,
                                                      std::optional<int64_t>) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::record_document_counts(conn->conn(), id, content);
}

Status seed_document_content(AppState& state, std::string id, std::string content) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_content_uncounted(conn->conn(), id, content);
}

// Works out whether the snapshot's title image can still be found on disk, then hands that answer
// to the row restore, which does not have to look at the file system for it.
Result<db::SnapshotRestoreResult> restore_snapshot_safely(AppState& state, std::string snapshot_id,
                                                          std::string safety_message) {
  // The project folder is read under the open-file lock, which is released
  // before the database lock is taken.
  std::optional<std::filesystem::path> folder;
  {
    PARVEL_TRY(auto file, read_current_file(state));
    // For a project at /books/novel/book.db the folder is /books/novel. With no open file, or a
    // bare file name without a parent, folder stays empty and the image counts as unavailable.
    if (file && file->has_parent_path()) folder = file->parent_path();
  }
  PARVEL_TRY(auto conn, state.db.lock());
  // The lock taken above is held from this query through the restore, so no other holder of it can
  // change the snapshot's rows in between.
  PARVEL_TRY(std::optional<std::string> image, db::query_snapshot_title_image(conn->conn(), snapshot_id));
  bool available = false;
  // A snapshot without an image, an empty image text or an unknown folder skips the disk check and
  // leaves available false; none of them stops the restore.
  if (image && !image->empty() && folder) {
    auto found = fonts::resolve_project_image_path(*folder, *image);
    std::error_code ec;
    // The error_code form keeps a file system error from being thrown; such an error simply gives
    // false.
    available = found && std::filesystem::is_regular_file(*found, ec);
  }
  return db::restore_snapshot_rows(conn->conn(), snapshot_id, safety_message, available);
}

// ---- Binder state ----

Result<std::optional<std::string>> get_binder_expansion(AppState& state) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::read_binder_expansion(conn->conn());
}

Status set_binder_expansion(AppState& state, std::string expansion) {
  // Checked before the lock is taken, so a refused text neither waits for the database nor reaches
  // the settings.
  PARVEL_CHECK(db::check_binder_expansion(expansion));
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_setting(conn->conn(), "binder_expansion", expansion);
}

Result<std::optional<std::string>> get_last_open_doc_id(AppState& state) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::read_last_open_doc_id(conn->conn());
}

Status set_last_open_doc_id(AppState& state, std::string doc_id) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::write_last_open_doc_id(conn->conn(), doc_id);
}

}  // namespace parvel::bodies
