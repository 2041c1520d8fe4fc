// Command bodies of a document's attributes shown in the inspector: its title
// image, linked codex entries, custom-field values, compile exclusion and
// heading visibility, and every document's word and character counts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/stores.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

Status set_document_title_image(AppState& state, std::string document_id, std::string filename);
// The picture file stays in the project.
Status clear_document_title_image(AppState& state, std::string document_id);
// Stores the picture by its content in the assets folder and makes it the
// document's title image; the stored name.
Result<std::string> upload_document_title_image(AppState& state, std::string document_id, std::string source_path);

Status update_document_linked_entries(AppState& state, std::string id, std::string linked_entry_ids);
Status set_document_excluded_from_compile(AppState& state, std::string id, bool excluded);
Status update_document_heading_visibility(AppState& state, std::string id, bool show_heading);

Result<std::vector<db::DocumentCustomFieldValue>> get_document_custom_field_values(AppState& state);
Status set_document_custom_field_value(AppState& state, std::string document_id, std::string field_def_id,
                                       std::string value);
// The values already stored for the field stay.
Status update_custom_field_def_type(AppState& state, std::string id, std::string field_type, std::string options);

// Every document's id → [words, characters].
Result<std::map<std::string, std::vector<int64_t>>> get_document_word_counts(AppState& state);

}  // namespace parvel::bodies
