// Command bodies of the small stores: snapshots of a document's text,
// comments, labels and statuses, and the custom field definitions.
//
// Each body holds the database lock for its statements. An id that matches
// nothing changes nothing and succeeds, except where a row must be read first
// (the document of a new snapshot, the snapshot to restore): those answer
// "Query returned no rows" and write nothing.
#pragma once

#include <string>
#include <vector>

#include "db/stores.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// ---- Snapshots ----

// Newest first.
Result<std::vector<db::DocumentSnapshot>> get_snapshots(AppState& state, std::string document_id);
// Records the document's title image of the moment ("" for none); the answer
// carries `content` as received, the stored copy is normalised.
Result<db::DocumentSnapshot> create_snapshot(AppState& state, std::string document_id, std::string content,
                                             std::string message);
Status rename_snapshot(AppState& state, std::string snapshot_id, std::string message);
Status delete_snapshot(AppState& state, std::string snapshot_id);
// Writes the text back as a save does, without counting it as the day's
// writing; the document's id. The title image and the snapshots stay.
Result<std::string> restore_snapshot(AppState& state, std::string snapshot_id);

// ---- Comments ----

// Oldest first.
Result<std::vector<db::DocumentComment>> get_document_comments(AppState& state, std::string doc_id);
// Oldest first, without the comments of documents anywhere below the Trash.
Result<std::vector<db::DocumentComment>> get_all_comments(AppState& state);
Result<db::DocumentComment> create_comment(AppState& state, std::string doc_id, std::string anchor_id,
                                           std::string content);
Status update_comment(AppState& state, std::string id, std::string content);
Status resolve_comment(AppState& state, std::string id);
Status delete_comment(AppState& state, std::string id);

// ---- Labels and statuses ----

Result<std::vector<db::Label>> get_labels(AppState& state);
Result<db::Label> create_label(AppState& state, std::string name, std::string color);
Status rename_label(AppState& state, std::string id, std::string name);
Status update_label_color(AppState& state, std::string id, std::string color);
Status delete_label(AppState& state, std::string id);
Result<std::vector<db::StatusEntry>> get_statuses(AppState& state);
Result<db::StatusEntry> create_status(AppState& state, std::string name, std::string color);
Status rename_status(AppState& state, std::string id, std::string name);
Status update_status_color(AppState& state, std::string id, std::string color);
Status delete_status(AppState& state, std::string id);

// ---- Custom field definitions ----

Result<std::vector<db::CustomFieldDef>> get_custom_field_defs(AppState& state);
Result<db::CustomFieldDef> create_custom_field_def(AppState& state, std::string name, std::string field_type,
                                                   std::string options);
Status rename_custom_field_def(AppState& state, std::string id, std::string name);
// Stores the position as sent; no other definition is renumbered.
Status move_custom_field_def(AppState& state, std::string id, double position);
Status delete_custom_field_def(AppState& state, std::string id);

}  // namespace parvel::bodies
