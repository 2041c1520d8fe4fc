#include "db/schema_listing.hpp"

namespace parvel::db {

std::optional<SchemaEntry> next_schema_statement_row(Statement& query) {
  for (;;) {
    const int rc = sqlite3_step(query.raw());
    if (rc != SQLITE_ROW) return std::nullopt;  // done, or an error ends the list
    SchemaEntry e;
    if (query.row().read_all(e.type, e.name, e.sql).ok()) return e;
  }
}

std::vector<SchemaEntry> collect_schema_statements(Statement& query) {
  std::vector<SchemaEntry> out;
  while (auto e = next_schema_statement_row(query)) out.push_back(std::move(*e));
  return out;
}

bool is_safe_sql_identifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::optional<std::string> next_user_table(const std::vector<SchemaEntry>& entries, size_t& pos) {
  while (pos < entries.size()) {
    const SchemaEntry& e = entries[pos++];
    if (e.type == "table" && e.name != "sqlite_sequence" && is_safe_sql_identifier(e.name))
      return e.name;
  }
  return std::nullopt;
}

std::vector<std::string> collect_user_tables(const std::vector<SchemaEntry>& entries) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (auto t = next_user_table(entries, pos)) out.push_back(std::move(*t));
  return out;
}

std::vector<int64_t> collect_rows_of_table(Statement& query) {
  return Connection::collect_lossy<int64_t>(query, [](const Row& r) { return r.i64(0); });
}

Result<std::vector<SqlValue>> collect_row_column_values(const Row& row, int first, int end) {
  std::vector<SqlValue> out;
  if (end > first) out.reserve(static_cast<size_t>(end - first));
  for (int i = first; i < end; ++i) {
    PARVEL_TRY(SqlValue v, row.value(i));
    out.push_back(std::move(v));
  }
  return out;
}

Result<ColumnDescription> read_column_description(const Row& row) {
  ColumnDescription d;
  PARVEL_TRY(d.name, row.text(1));
  PARVEL_TRY(d.declared_type, row.text(2));
  PARVEL_TRY(int64_t nn, row.i64(3));
  d.not_null = nn != 0;
  PARVEL_TRY(d.default_value, row.opt_text(4));
  return d;
}

Result<std::vector<ColumnDescription>> table_columns(Connection& conn, std::string_view table) {
  return conn.all_map<ColumnDescription>(
      "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)",
      read_column_description, table);
}

Result<int64_t> query_documents_table_count(Statement& query) {
  PARVEL_CHECK(query.bind());
  PARVEL_TRY(bool has, query.step());
  if (!has) return Err(kNoRows);
  return query.row().i64(0);
}

}  // namespace parvel::db
