/*
 * Serves the citation commands: the stored source list, the import of a file, the check of a style
 * file and the usage counts. Bodies that need the database lock it and answer "No project open"
 * when it has no connection, before conn() is used. Importing holds that lock just long enough to
 * copy the stored list.
 */
#include "main/bodies/citation_bodies.hpp"

#include "citations/csl_style.hpp"
#include "citations/import.hpp"
#include "citations/usage.hpp"
#include "db/citation_sources.hpp"

namespace parvel::bodies {

Result<std::vector<shared::CitationSource>> get_citation_sources(AppState& state) {
  PARVEL_TRY(auto db, state.db.lock());
  if (!db->has_connection()) return Err("No project open");
  return db::load_citation_sources(db->conn());
}

Status save_citation_sources(AppState& state, std::vector<shared::CitationSource> sources) {
  PARVEL_TRY(auto db, state.db.lock());
  if (!db->has_connection()) return Err("No project open");
  return db::write_citation_sources(db->conn(), sources);
}

Result<std::vector<shared::CitationSource>> import_citation_file(AppState& state, std::string path) {
  // The file is read and parsed before the database is locked.
  PARVEL_TRY(auto imported, citations::read_citation_file(path));
  std::vector<shared::CitationSource> existing;
  {
    // The inner block ends the lock before the merge, which works on the copy in existing.
    PARVEL_TRY(auto db, state.db.lock());
    if (!db->has_connection()) return Err("No project open");
    existing = db::load_citation_sources(db->conn());
  }
  return citations::merge_imported_citation_sources(existing, imported);
}

// Takes no state, so it works without a project. A throwaway config with citations enabled and the
// custom style points the ordinary style loader at the path, so the file is judged by that loader.
Result<std::string> validate_csl_file(std::string path) {
  theme_config::CitationsConfig config;
  config.enabled = true;
  config.style = theme_config::CitationStyleId::Custom;
  config.custom_csl_path = std::move(path);
  auto style = citations::load_csl_style(config);
  if (!style.ok()) return Err(style.error());
  return style->title;
}

Result<std::map<std::string, uint32_t>> citation_usage(AppState& state) {
  PARVEL_TRY(auto db, state.db.lock());
  if (!db->has_connection()) return Err("No project open");
  return citations::count_citation_usage(db->conn());
}

}  // namespace parvel::bodies
