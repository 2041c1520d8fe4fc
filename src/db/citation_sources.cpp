#include "db/citation_sources.hpp"

#include "platform/app_log.hpp"

namespace parvel::db {

namespace {

using SourceList = std::vector<shared::CitationSource>;

constexpr const char* kReadSql = "SELECT value FROM project_metadata WHERE key = 'citation_sources'";
constexpr const char* kWriteSql =
    "INSERT INTO project_metadata (key, value) VALUES ('citation_sources', ?1)\n"
    "             ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kKeepSql =
    "INSERT INTO project_metadata (key, value) VALUES ('citation_sources_unreadable', ?1) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

std::optional<std::string> stored_text(Connection& conn) {
  auto row = conn.opt<std::optional<std::string>>(kReadSql);
  if (!row.ok() || !*row || !**row) return std::nullopt;
  return ***row;
}

}  // namespace

std::vector<shared::CitationSource> load_citation_sources(Connection& conn) {
  auto text = stored_text(conn);
  if (!text) return {};
  auto list = json::from_text_a<SourceList>(*text);
  return list.ok() ? std::move(list).value() : SourceList{};
}

Status write_citation_sources(Connection& conn, const std::vector<shared::CitationSource>& sources) {
  const std::string fresh = json::to_compact(sources);
  return with_savepoint(conn, "citation_sources_save", [&]() -> Status {
    auto text = stored_text(conn);
    if (text && !json::from_text_a<SourceList>(*text).ok()) {
      PARVEL_CHECK(conn.execute(kKeepSql, *text));
      write_app_log("citations", "stored citation sources could not be read; kept as citation_sources_unreadable");
    }
    PARVEL_CHECK(conn.execute(kWriteSql, fresh));
    return {};
  });
}

}  // namespace parvel::db
