#include "db/style_store.hpp"

#include "db/collections.hpp"
#include "db/documents.hpp"
#include "db/settings.hpp"
#include "theme_config/style_reads_back.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::db {

namespace {

const json::Value* value_at(const json::Value& root, const StyleKeyPath& path) {
  const json::Value* cur = &root;
  for (const auto& k : path) {
    if (!cur->is_object()) return nullptr;
    cur = cur->find(k);
    if (!cur) return nullptr;
  }
  return cur;
}

}  // namespace

bool parses_as_project_style(const json::Value& v) {
  return theme_config::style_from_value(v).ok();
}

std::pair<json::Value, std::vector<StyleKeyPath>> fill_style_defaults(const json::Value& stored) {
  json::Value working = theme_config::style_to_value(theme_config::default_project_style());
  std::vector<StyleKeyPath> rejected;
  if (stored.is_object()) {
    for (const auto& [key, value] : stored.as_object()) {
      tiptap::KeyPath path{key};
      tiptap::json_fill_missing(working, path, value, rejected, parses_as_project_style);
    }
  }
  return {std::move(working), std::move(rejected)};
}

Result<theme_config::ProjectStyleConfig> load_project_style(Connection& conn) {
  auto row = read_setting(conn, "project_style");
  if (!row.ok() || !*row) return theme_config::default_project_style();
  const std::string& text = **row;
  auto direct = theme_config::style_from_text_a(text);
  if (direct.ok()) return std::move(direct).value();
  PARVEL_TRY(json::Value stored, json::parse(text));
  auto [filled, rejected] = fill_style_defaults(stored);
  (void)rejected;
  return theme_config::style_from_value(filled);
}

Status store_project_style(Connection& conn, const theme_config::ProjectStyleConfig& style) {
  PARVEL_CHECK(theme_config::check_style_reads_back(style));
  json::Value fresh = theme_config::style_to_value(style);
  auto row = read_setting(conn, "project_style");
  if (row.ok() && *row && !theme_config::style_from_text_a(**row).ok()) {
    auto parsed = json::parse(**row);
    if (parsed.ok()) {
      const json::Value& stored = *parsed;
      auto [merged, rejected] = fill_style_defaults(stored);
      for (const auto& path : rejected) {
        const json::Value* n = value_at(fresh, path);
        const json::Value* o = value_at(merged, path);
        const json::Value* s = value_at(stored, path);
        const bool same = (!n && !o) || (n && o && *n == *o);
        if (same && s) tiptap::json_set_path(fresh, path, *s);
      }
    }
  }
  return write_setting(conn, "project_style", json::to_string(fresh));
}

std::string read_project_author(Connection& conn) {
  auto stored = read_setting(conn, "project_author");
  std::string value = stored.ok() && *stored ? **stored : std::string();
  if (!trim_unicode(value).empty()) return value;
  auto style = load_project_style(conn);
  if (!style.ok()) return "";
  return std::string(trim_unicode(style->book_metadata.author));
}

Status strip_project_for_template(Connection& conn) {
  if (auto ids = ensure_system_folders(conn); ids.ok())
    (void)delete_child_documents(conn, ids->trash);
  PARVEL_CHECK(conn.execute_batch(
      "DELETE FROM snapshots; DELETE FROM comments; DELETE FROM document_stats; "
      "DELETE FROM writing_activity; DELETE FROM doc_day_baseline; "
      "DELETE FROM writing_time_activity; DELETE FROM writing_events; "
      "DELETE FROM research_items; DELETE FROM research_files; "
      "DELETE FROM project_metadata WHERE key IN ('words_at_last_backup', 'manuscript_deadline', "
      "'manuscript_target_celebrated', 'last_open_doc_id', 'project_author'); "
      "UPDATE project_metadata SET value = '1' WHERE key = 'clean_shutdown';"));
  PARVEL_TRY(theme_config::ProjectStyleConfig style, load_project_style(conn));
  auto& m = style.book_metadata;
  m.title.clear();
  m.subtitle.clear();
  m.author.clear();
  m.publisher.clear();
  m.language.clear();
  m.year.clear();
  m.author_photo_path.clear();
  m.cover_image_path.clear();
  m.contact_info.clear();
  m.isbn.clear();
  m.is_fiction = false;
  PARVEL_CHECK(store_project_style(conn, style));
  return conn.execute_batch("VACUUM");
}

}  // namespace parvel::db
