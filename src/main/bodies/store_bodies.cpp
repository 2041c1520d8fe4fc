#include "main/bodies/store_bodies.hpp"

#include "db/documents.hpp"
#include "db/sqlite.hpp"

namespace parvel::bodies {

using db::Connection;
using db::TagList;

// ---- Snapshots ----

Result<std::vector<db::DocumentSnapshot>> get_snapshots(AppState& state, std::string document_id) {
  return with_db(state, [&](Connection& c) { return db::load_snapshots(c, document_id); });
}

Result<db::DocumentSnapshot> create_snapshot(AppState& state, std::string document_id, std::string content,
                                             std::string message) {
  return with_db(state, [&](Connection& c) {
    return db::unless_document_gone(c, document_id, db::create_snapshot(c, document_id, content, message));
  });
}

Status rename_snapshot(AppState& state, std::string snapshot_id, std::string message) {
  return with_db(state, [&](Connection& c) { return db::rename_snapshot_row(c, snapshot_id, message); });
}

Status delete_snapshot(AppState& state, std::string snapshot_id) {
  return with_db(state, [&](Connection& c) { return db::delete_snapshot_row(c, snapshot_id); });
}

Result<std::string> restore_snapshot(AppState& state, std::string snapshot_id) {
  return with_db(state, [&](Connection& c) { return db::restore_snapshot_content(c, snapshot_id); });
}

// ---- Comments ----

Result<std::vector<db::DocumentComment>> get_document_comments(AppState& state, std::string doc_id) {
  return with_db(state, [&](Connection& c) { return db::load_document_comments(c, doc_id); });
}

Result<std::vector<db::DocumentComment>> get_all_comments(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_comments_outside_trash(c); });
}

Result<db::DocumentComment> create_comment(AppState& state, std::string doc_id, std::string anchor_id,
                                           std::string content) {
  return with_db(state, [&](Connection& c) {
    return db::unless_document_gone(c, doc_id, db::create_comment_row(c, doc_id, anchor_id, content));
  });
}

Status update_comment(AppState& state, std::string id, std::string content) {
  return with_db(state, [&](Connection& c) { return db::write_comment_content(c, id, content); });
}

Status resolve_comment(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::resolve_comment_row(c, id); });
}

Status delete_comment(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_comment_row(c, id); });
}

// ---- Labels and statuses ----

Result<std::vector<db::Label>> get_labels(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_labels(c); });
}

Result<db::Label> create_label(AppState& state, std::string name, std::string color) {
  return with_db(state, [&](Connection& c) { return db::create_label_row(c, name, color); });
}

Status rename_label(AppState& state, std::string id, std::string name) {
  return with_db(state, [&](Connection& c) { return db::rename_tag(c, TagList::labels, id, name); });
}

Status update_label_color(AppState& state, std::string id, std::string color) {
  return with_db(state, [&](Connection& c) { return db::write_tag_color(c, TagList::labels, id, color); });
}

Status delete_label(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_tag(c, TagList::labels, id); });
}

Result<std::vector<db::StatusEntry>> get_statuses(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_statuses(c); });
}

Result<db::StatusEntry> create_status(AppState& state, std::string name, std::string color) {
  return with_db(state, [&](Connection& c) { return db::create_status_row(c, name, color); });
}

Status rename_status(AppState& state, std::string id, std::string name) {
  return with_db(state, [&](Connection& c) { return db::rename_tag(c, TagList::statuses, id, name); });
}

Status update_status_color(AppState& state, std::string id, std::string color) {
  return with_db(state, [&](Connection& c) { return db::write_tag_color(c, TagList::statuses, id, color); });
}

Status delete_status(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_tag(c, TagList::statuses, id); });
}

// ---- Custom field definitions ----

Result<std::vector<db::CustomFieldDef>> get_custom_field_defs(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_custom_field_defs(c); });
}

Result<db::CustomFieldDef> create_custom_field_def(AppState& state, std::string name, std::string field_type,
                                                   std::string options) {
  return with_db(state,
                 [&](Connection& c) { return db::create_custom_field_def_row(c, name, field_type, options); });
}

Status rename_custom_field_def(AppState& state, std::string id, std::string name) {
  return with_db(state, [&](Connection& c) { return db::rename_custom_field_def_row(c, id, name); });
}

Status move_custom_field_def(AppState& state, std::string id, double position) {
  return with_db(state, [&](Connection& c) { return db::move_custom_field_def_row(c, id, position); });
}

Status delete_custom_field_def(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_custom_field_def_row(c, id); });
}

}  // namespace parvel::bodies
