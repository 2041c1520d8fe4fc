/*
 * Carries out the inspector's attribute commands by passing a database call to with_db and
 * returning its result. The title-image upload is the exception: it needs the open project's
 * folder as well as its database, so it takes both locks itself and works through a chain of
 * checks before it writes the row. Setting and clearing the image share that same row writer, and
 * the word counts are reshaped into plain lists before they are returned.
 */
#include "main/bodies/attribute_bodies.hpp"

#include "db/documents.hpp"
#include "db/stats.hpp"
#include "main/bodies/project_images.hpp"
#include "platform/file_io.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;
using db::Connection;

// ---- Title images ----

Status set_document_title_image(AppState& state, std::string document_id, std::string filename) {
  return with_db(state, [&](Connection& c) { return db::write_document_title_image(c, document_id, filename); });
}

Status clear_document_title_image(AppState& state, std::string document_id) {
  return with_db(state, [&](Connection& c) { return db::write_document_title_image(c, document_id, std::nullopt); });
}

Result<std::string> upload_document_title_image(AppState& state, std::string document_id, std::string source_path) {
  // The read-only refusal comes first, before a lock is taken or a picture is stored in the
  // project's folder.
  PARVEL_CHECK(refuse_when_held_read_only(state));
  // Both locks last until the return, so the assets folder and the database row belong to the same
  // open project.
  PARVEL_TRY(FileAndDb locks, lock_file_and_db(state));
  PARVEL_TRY(fs::path assets, resolve_project_assets_dir(*locks.file));
  const fs::path source(source_path);
  PARVEL_TRY(std::string ext, title_image_source_extension(source));
  PARVEL_TRY(std::string bytes, platform::read_file(source));
  PARVEL_TRY(CheckedImage image, check_image_extension(ext, std::move(bytes)));
  // The stored name uses the extension that check_image_extension returned with the bytes, not the
  // one taken from the source path.
  PARVEL_TRY(std::string name, store_content_addressed(assets, image.bytes, image.extension));
  // The row is written last, so a failure in an earlier step leaves the document's present title
  // image in place.
  PARVEL_CHECK(db::write_document_title_image(locks.db->conn(), document_id, name));
  return name;
}

// ---- Other fields ----

Status update_document_linked_entries(AppState& state, std::string id, std::string linked_entry_ids) {
  return with_db(state, [&](Connection& c) { return db::write_document_linked_entries(c, id, linked_entry_ids); });
}

Status set_document_excluded_from_compile(AppState& state, std::string id, bool excluded) {
  return with_db(state, [&](Connection& c) { return db::write_document_excluded_from_compile(c, id, excluded); });
}

Status update_document_heading_visibility(AppState& state, std::string id, bool show_heading) {
  return with_db(state, [&](Connection& c) { return db::write_document_show_heading(c, id, show_heading); });
}

// ---- Custom-field values ----

Result<std::vector<db::DocumentCustomFieldValue>> get_document_custom_field_values(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_document_custom_field_values(c); });
}

Status set_document_custom_field_value(AppState& state, std::string document_id, std::string field_def_id,
                                       std::string value) {
  return with_db(state, [&](Connection& c) {
    return db::upsert_document_custom_field_value(c, document_id, field_def_id, value);
  });
}

Status update_custom_field_def_type(AppState& state, std::string id, std::string field_type, std::string options) {
  return with_db(state, [&](Connection& c) { return db::write_custom_field_def_type(c, id, field_type, options); });
}

// ---- Counts ----

Result<std::map<std::string, std::vector<int64_t>>> get_document_word_counts(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<std::map<std::string, std::vector<int64_t>>> {
    PARVEL_TRY(auto counts, db::load_document_word_counts(c));
    std::map<std::string, std::vector<int64_t>> out;
    // The position gives the meaning: 1200 words and 6400 characters become [1200, 6400], so the
    // order must not change.
    for (auto& [id, wc] : counts) out.emplace(id, std::vector<int64_t>{wc.words, wc.chars});
    return out;
  });
}

}  // namespace parvel::bodies
