// The small stores: labels and statuses, snapshots, comments, document
// templates, custom fields, word targets and image names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "platform/result.hpp"

namespace parvel::db {

// ---- Labels and statuses (one form for both) ----

struct Label {
  std::string id;
  std::string name;
  std::string color;
  int32_t position = 0;
  bool operator==(const Label&) const = default;
};
PARVEL_JSON_RECORD(Label, "Label", field("id", &Label::id), field("name", &Label::name),
                   field("color", &Label::color), field("position", &Label::position))
// A status has the same fields and JSON form as a label; its record is named
// "Status" (in C++ `Status` is the error-or-nothing result type).
struct StatusEntry {
  std::string id;
  std::string name;
  std::string color;
  int32_t position = 0;
  bool operator==(const StatusEntry&) const = default;
};
PARVEL_JSON_RECORD(StatusEntry, "Status", field("id", &StatusEntry::id), field("name", &StatusEntry::name),
                   field("color", &StatusEntry::color), field("position", &StatusEntry::position))

Result<std::vector<Label>> load_labels(Connection& conn);
Result<std::vector<StatusEntry>> load_statuses(Connection& conn);
Status insert_status(Connection& conn, std::string_view id, std::string_view name,
                     std::string_view color, int32_t position);
Status delete_status_row(Connection& conn, std::string_view id);

// The two lists share their statements; each names its own table.
enum class TagList { labels, statuses };
// A new row at the end: its position is the number of rows the list held
// before (a count, so positions repeat after a deletion).
Result<Label> create_label_row(Connection& conn, std::string_view name, std::string_view color);
Result<StatusEntry> create_status_row(Connection& conn, std::string_view name, std::string_view color);
Status rename_tag(Connection& conn, TagList list, std::string_view id, std::string_view name);
Status write_tag_color(Connection& conn, TagList list, std::string_view id, std::string_view color);
// Documents that carried it keep none (the schema sets their column to null).
Status delete_tag(Connection& conn, TagList list, std::string_view id);

// ---- Snapshots ----

struct DocumentSnapshot {
  std::string id;
  std::string document_id;
  std::string content;
  std::string message;
  std::string created_at;
  std::optional<std::string> title_image;
  bool operator==(const DocumentSnapshot&) const = default;
};
PARVEL_JSON_RECORD(DocumentSnapshot, "DocumentSnapshot", field("id", &DocumentSnapshot::id),
                   field("document_id", &DocumentSnapshot::document_id),
                   field("content", &DocumentSnapshot::content),
                   field("message", &DocumentSnapshot::message),
                   field("created_at", &DocumentSnapshot::created_at),
                   field("title_image", &DocumentSnapshot::title_image))

struct SnapshotRestoreResult {
  std::string document_id;
  DocumentSnapshot safety;
  bool image_restored = false;
  bool operator==(const SnapshotRestoreResult&) const = default;
};
PARVEL_JSON_RECORD(SnapshotRestoreResult, "SnapshotRestoreResult",
                   field("document_id", &SnapshotRestoreResult::document_id),
                   field("safety", &SnapshotRestoreResult::safety),
                   field("image_restored", &SnapshotRestoreResult::image_restored))

// Newest first.
Result<std::vector<DocumentSnapshot>> load_snapshots(Connection& conn, std::string_view document_id);
Status insert_snapshot(Connection& conn, const DocumentSnapshot& snapshot);
// A new snapshot of the document's current title image with the given text.
Result<DocumentSnapshot> create_snapshot(Connection& conn, std::string_view document_id,
                                         std::string_view content, std::string_view message);
// Puts the snapshot's text back (not counted as writing); the document id.
Result<std::string> restore_snapshot_content(Connection& conn, std::string_view snapshot_id);
Status rename_snapshot_row(Connection& conn, std::string_view snapshot_id, std::string_view message);
Status delete_snapshot_row(Connection& conn, std::string_view snapshot_id);
Result<std::optional<std::string>> query_snapshot_title_image(Connection& conn,
                                                              std::string_view snapshot_id);
// Keeps the current state as a safety snapshot, then restores, in one
// transaction.
Result<SnapshotRestoreResult> restore_snapshot_rows(Connection& conn, std::string_view snapshot_id,
                                                    std::string_view safety_message,
                                                    bool restore_image);

// ---- Comments ----

struct DocumentComment {
  std::string id;
  std::string document_id;
  std::string anchor_id;
  std::string content;
  std::string author;
  std::string created_at;
  bool is_resolved = false;
  bool operator==(const DocumentComment&) const = default;
};
PARVEL_JSON_RECORD(DocumentComment, "DocumentComment", field("id", &DocumentComment::id),
                   field("document_id", &DocumentComment::document_id),
                   field("anchor_id", &DocumentComment::anchor_id),
                   field("content", &DocumentComment::content),
                   field("author", &DocumentComment::author),
                   field("created_at", &DocumentComment::created_at),
                   field("is_resolved", &DocumentComment::is_resolved))

Result<std::vector<DocumentComment>> load_document_comments(Connection& conn,
                                                            std::string_view document_id);
Result<std::vector<DocumentComment>> load_comments_outside_trash(Connection& conn);
// A new unresolved comment by the project's author, created now.
Result<DocumentComment> create_comment_row(Connection& conn, std::string_view document_id,
                                           std::string_view anchor_id, std::string_view content);
Status write_comment_content(Connection& conn, std::string_view id, std::string_view content);
// There is no way back: a resolved comment stays resolved.
Status resolve_comment_row(Connection& conn, std::string_view id);
Status delete_comment_row(Connection& conn, std::string_view id);

// ---- Document templates ----

struct DocumentTemplate {
  std::string id;
  std::string name;
  std::string category;
  std::string content;
  bool is_builtin = false;
  std::string created_at;
  bool operator==(const DocumentTemplate&) const = default;
};
PARVEL_JSON_RECORD(DocumentTemplate, "DocumentTemplate", field("id", &DocumentTemplate::id),
                   field("name", &DocumentTemplate::name),
                   field("category", &DocumentTemplate::category),
                   field("content", &DocumentTemplate::content),
                   field("is_builtin", &DocumentTemplate::is_builtin),
                   field("created_at", &DocumentTemplate::created_at))

Result<std::vector<DocumentTemplate>> load_templates(Connection& conn);
Result<DocumentTemplate> insert_template_row(Connection& conn, std::string_view name,
                                             std::string_view category, std::string_view content);

// ---- Custom fields, targets, image names ----

struct CustomFieldDef {
  std::string id;
  std::string name;
  double position = 0;
  std::string field_type = "text";
  std::string options = "[]";
  bool operator==(const CustomFieldDef&) const = default;
};
PARVEL_JSON_RECORD(CustomFieldDef, "CustomFieldDef", field("id", &CustomFieldDef::id),
                   field("name", &CustomFieldDef::name),
                   field("position", &CustomFieldDef::position),
                   field("field_type", &CustomFieldDef::field_type),
                   field("options", &CustomFieldDef::options))

struct DocumentCustomFieldValue {
  std::string document_id;
  std::string field_def_id;
  std::string value;
  bool operator==(const DocumentCustomFieldValue&) const = default;
};
PARVEL_JSON_RECORD(DocumentCustomFieldValue, "DocumentCustomFieldValue",
                   field("document_id", &DocumentCustomFieldValue::document_id),
                   field("field_def_id", &DocumentCustomFieldValue::field_def_id),
                   field("value", &DocumentCustomFieldValue::value))

Result<std::vector<CustomFieldDef>> load_custom_field_defs(Connection& conn);
Status insert_custom_field_def(Connection& conn, std::string_view id, std::string_view name,
                               double position, std::string_view field_type,
                               std::string_view options);
// The position after every other definition: the largest position together
// with 0, plus 1 (NaN passed over); 0 for the first definition.
double next_custom_field_position(const std::vector<CustomFieldDef>& defs);
Result<CustomFieldDef> create_custom_field_def_row(Connection& conn, std::string_view name,
                                                   std::string_view field_type, std::string_view options);
Status rename_custom_field_def_row(Connection& conn, std::string_view id, std::string_view name);
Status move_custom_field_def_row(Connection& conn, std::string_view id, double position);
Status write_custom_field_def_type(Connection& conn, std::string_view id, std::string_view field_type,
                                   std::string_view options);
// Its values on every document go with it (the schema's cascade).
Status delete_custom_field_def_row(Connection& conn, std::string_view id);
Status upsert_document_custom_field_value(Connection& conn, std::string_view document_id,
                                          std::string_view field_def_id, std::string_view value);
Result<std::vector<DocumentCustomFieldValue>> load_document_custom_field_values(Connection& conn);

Result<std::map<std::string, int64_t>> load_document_targets(Connection& conn);
// Sets (count > 0) or clears the target of every listed document, all or none.
Status write_document_targets(Connection& conn, const std::vector<std::string>& doc_ids,
                              std::optional<int64_t> words);

Result<std::optional<std::string>> read_image_display_name(Connection& conn,
                                                           std::string_view file_name);
Result<std::map<std::string, std::string>> load_image_names(Connection& conn);
// Stores the display name, replacing one that is there.
Status write_image_display_name(Connection& conn, std::string_view file_name, std::string_view display_name);
Status delete_image_display_name(Connection& conn, std::string_view file_name);

// What may name a stored picture, as read from the rows: bare names (title
// images of documents and snapshots, codex portraits, the project
// background) and JSON texts to search (the content of documents, snapshots
// and document templates, the fields of codex entries).
struct ImageReferenceSources {
  std::vector<std::string> names;
  std::vector<std::string> document_texts;  // editor documents
  std::vector<std::string> field_texts;     // codex entry fields
};
Result<ImageReferenceSources> load_image_reference_sources(Connection& conn);

// A JSON array of records, in list order.
template <json::DeclaredRecord T>
std::string list_to_json(const std::vector<T>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += json::to_compact(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace parvel::db
