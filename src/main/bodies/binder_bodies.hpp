// Command bodies of the binder: listing, creating, moving, trashing,
// restoring, deleting and duplicating items, their single fields, their
// content with the day's writing figures, the binder state kept between
// sessions, and the restore of a snapshot that keeps the replaced text.
//
// Each body takes the database lock for its statements and answers what the
// data layer gives; the binder's refusals come from there as
// "Invalid parameter name: " and the sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/documents.hpp"
#include "db/stats.hpp"
#include "db/stores.hpp"
#include "json/value.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// ---- Structure ----

Result<std::vector<db::Document>> get_all_documents(AppState& state);
Result<json::Value> get_system_folder_ids(AppState& state);
Result<db::Document> create_document(AppState& state, std::optional<std::string> parent_id, std::string name,
                                     std::string doc_type, int32_t position);
Result<db::Document> create_special_page(AppState& state, std::string parent_id, std::string doc_type,
                                         int32_t position);
Status delete_document(AppState& state, std::string id);
Status trash_document(AppState& state, std::string id);
Status restore_document(AppState& state, std::string id);
Status move_document(AppState& state, std::string id, std::optional<std::string> parent_id, int32_t position);
Status empty_trash(AppState& state);
Result<std::vector<std::string>> duplicate_documents(AppState& state, std::vector<std::string> ids);

// ---- Fields ----

Status update_document_name(AppState& state, std::string id, std::string name);
Status update_document_type(AppState& state, std::string id, std::string doc_type);
Status update_document_color(AppState& state, std::string id, std::optional<std::string> color);
Status update_document_meta(AppState& state, std::string id, std::string synopsis, std::string notes,
                            std::optional<std::string> label_id, std::optional<std::string> status_id);
Status set_chapter_kind(AppState& state, std::string id, std::optional<std::string> kind);
Status set_document_is_book(AppState& state, std::string id, bool is_book);
Status clear_recovery_note(AppState& state, std::string id);

// ---- Content ----

Result<std::string> get_document_content(AppState& state, std::string id);
// The interface's own counts are accepted and play no part: every figure of
// the answer comes from `content` and the stored rows.
Result<db::ContentSaveResult> update_document_content(AppState& state, std::string id, std::string content,
                                                      std::optional<int64_t> word_count,
                                                      std::optional<int64_t> char_count,
                                                      std::optional<int64_t> pasted_words);
// Stores a text the book starts with (a sample book's, seeded before the
// writer types): its words are counted as the document's own and stand as
// found, so the day's progress and the writing log take none of them, and
// what is typed afterwards counts from there.
Status seed_document_content(AppState& state, std::string id, std::string content);
Result<db::SnapshotRestoreResult> restore_snapshot_safely(AppState& state, std::string snapshot_id,
                                                          std::string safety_message);

// ---- Binder state ----

Result<std::optional<std::string>> get_binder_expansion(AppState& state);
Status set_binder_expansion(AppState& state, std::string expansion);
Result<std::optional<std::string>> get_last_open_doc_id(AppState& state);
Status set_last_open_doc_id(AppState& state, std::string doc_id);

}  // namespace parvel::bodies
