#include "duplicate/duplicate.hpp"

#include <algorithm>
#include <unordered_set>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "json/value.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::duplicate {

namespace {

using db::Connection;
using db::SqlValue;

// The only tables whose rows a duplication copies.
constexpr std::string_view kCopiedTables[] = {"documents", "comments", "document_custom_field_values",
                                              "document_stats", "document_targets"};

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

SqlValue text_value(std::string s) {
  SqlValue v;
  v.type = SqlValue::Type::Text;
  v.text = std::move(s);
  return v;
}
SqlValue opt_text_value(const std::optional<std::string>& s) { return s ? text_value(*s) : SqlValue{}; }
SqlValue int_value(int64_t i) {
  SqlValue v;
  v.type = SqlValue::Type::Integer;
  v.i = i;
  return v;
}

// The content with every comment anchor given a new id; the map records
// old → new. Content that is not JSON is copied as it stands.
std::string remap_content(std::string stored, tiptap::CommentIdMap& map) {
  auto parsed = json::parse(stored);
  if (!parsed.ok()) return stored;
  tiptap::remap_comment_ids(*parsed, map);
  return json::to_string(*parsed);
}

struct Pending {
  std::string source;
  std::optional<std::string> parent;
  int64_t position;
  std::optional<std::string> name;
  std::string* new_id_out;  // where the top copy's id goes, or null
};

// Copies one document's own rows (not its children); its new id.
Result<std::string> copy_one(Connection& conn, const Pending& p, const std::string& now) {
  std::string new_id = db::new_id();
  PARVEL_TRY(std::string content,
             conn.one<std::string>("SELECT content FROM documents WHERE id = ?1", p.source));
  tiptap::CommentIdMap anchors;
  content = remap_content(std::move(content), anchors);
  std::vector<ColumnOverride> row = {
      {"id", text_value(new_id)},
      {"parent_id", opt_text_value(p.parent)},
      {"position", int_value(p.position)},
      {"content", text_value(std::move(content))},
      {"created_at", text_value(now)},
      {"updated_at", text_value(now)},
      {"system_role", SqlValue{}},
      {"original_parent_id", SqlValue{}},
      {"original_position", SqlValue{}},
      {"recovery_note", SqlValue{}},
  };
  if (p.name) row.push_back({"name", text_value(*p.name)});
  PARVEL_CHECK(copy_rows_with_overrides(conn, "documents", "id", p.source, row));

  using Comment = std::pair<std::string, std::string>;
  PARVEL_TRY(std::vector<Comment> comments,
             conn.all_map<Comment>("SELECT id, anchor_id FROM comments WHERE document_id = ?1",
                                   [](const db::Row& r) -> Result<Comment> {
                                     Comment c;
                                     PARVEL_CHECK(r.read_all(c.first, c.second));
                                     return c;
                                   },
                                   p.source));
  for (const auto& [comment_id, anchor] : comments) {
    std::string new_anchor = "global";
    if (anchor != "global") {
      auto it = anchors.find(anchor);
      if (it == anchors.end()) it = anchors.emplace(anchor, tiptap::new_uuid_v4()).first;
      new_anchor = it->second;
    }
    PARVEL_CHECK(copy_rows_with_overrides(conn, "comments", "id", comment_id,
                                          {{"id", text_value(db::new_id())},
                                           {"document_id", text_value(new_id)},
                                           {"anchor_id", text_value(std::move(new_anchor))}}));
  }
  PARVEL_CHECK(copy_rows_with_overrides(conn, "document_custom_field_values", "document_id", p.source,
                                        {{"document_id", text_value(new_id)}}));
  PARVEL_CHECK(copy_rows_with_overrides(conn, "document_stats", "doc_id", p.source,
                                        {{"doc_id", text_value(new_id)}}));
  PARVEL_CHECK(copy_rows_with_overrides(conn, "document_targets", "doc_id", p.source,
                                        {{"doc_id", text_value(new_id)}}));
  return new_id;
}

// Copies the subtree depth first, each document before its children and the
// children in position order. A document met a second time, and a copy made
// by this run, are not copied (again): with damaged parent links that loop,
// a copy can land inside the subtree being walked, and the walk still ends.
Result<std::string> copy_subtree(Connection& conn, Pending top, const std::string& now,
                                 std::unordered_set<std::string>& copied) {
  std::string top_id;
  top.new_id_out = &top_id;
  std::vector<Pending> stack{std::move(top)};
  using Child = std::pair<std::string, int64_t>;
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    if (!copied.insert(p.source).second) continue;
    PARVEL_TRY(std::string new_id, copy_one(conn, p, now));
    copied.insert(new_id);
    if (p.new_id_out) *p.new_id_out = new_id;
    PARVEL_TRY(std::vector<Child> children,
               conn.all_map<Child>("SELECT id, position FROM documents WHERE parent_id = ?1 ORDER BY position",
                                   [](const db::Row& r) -> Result<Child> {
                                     Child c;
                                     PARVEL_CHECK(r.read_all(c.first, c.second));
                                     return c;
                                   },
                                   p.source));
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({it->first, new_id, it->second, std::nullopt, nullptr});
  }
  return top_id;
}

// Whether an ancestor of `id` is among `listed`. The walk up stops at a
// document met before, so damaged links that loop cannot keep it going.
Result<bool> has_listed_ancestor(Connection& conn, const std::string& id,
                                 const std::unordered_set<std::string>& listed) {
  std::unordered_set<std::string> seen{id};
  PARVEL_TRY(std::optional<std::string> up, db::query_parent_id(conn, id));
  while (up) {
    if (!seen.insert(*up).second) return false;
    if (listed.count(*up)) return true;
    PARVEL_TRY(up, db::query_parent_id(conn, *up));
  }
  return false;
}

}  // namespace

Result<int64_t> copy_rows_with_overrides(Connection& conn, std::string_view table,
                                         std::string_view key_column, std::string_view key,
                                         const std::vector<ColumnOverride>& overrides) {
  if (std::find(std::begin(kCopiedTables), std::end(kCopiedTables), table) == std::end(kCopiedTables))
    return Err("Cannot copy rows of table " + std::string(table));
  PARVEL_TRY(std::vector<std::string> columns, db::table_column_names(conn, table));
  std::string names;
  std::string exprs;
  std::vector<const SqlValue*> bound;
  for (const auto& col : columns) {
    if (!names.empty()) {
      names += ',';
      exprs += ',';
    }
    names += quote_identifier(col);
    auto it = std::find_if(overrides.begin(), overrides.end(),
                           [&](const ColumnOverride& o) { return o.first == col; });
    if (it == overrides.end()) {
      exprs += quote_identifier(col);
    } else {
      bound.push_back(&it->second);
      exprs += "?" + std::to_string(bound.size());
    }
  }
  const std::string sql = "INSERT INTO " + std::string(table) + " (" + names + ") SELECT " + exprs +
                          " FROM " + std::string(table) + " WHERE " + quote_identifier(key_column) +
                          " = ?" + std::to_string(bound.size() + 1);
  PARVEL_TRY(db::Statement st, conn.prepare(sql));
  int i = 0;
  for (const SqlValue* v : bound)
    if (db::bind_detail::bind_one(st.raw(), ++i, *v) != SQLITE_OK) return conn.error();
  if (db::bind_detail::bind_one(st.raw(), ++i, key) != SQLITE_OK) return conn.error();
  return st.run();
}

Result<std::string> duplicate_subtree(Connection& conn, std::string_view source_id,
                                      const std::optional<std::string>& parent, int64_t position,
                                      const std::optional<std::string>& name, const std::string& now) {
  std::unordered_set<std::string> copied;
  return copy_subtree(conn, {std::string(source_id), parent, position, name, nullptr}, now, copied);
}

Result<std::vector<std::string>> duplicate_document(Connection& conn, const std::vector<std::string>& ids) {
  PARVEL_TRY(db::Transaction tx, conn.transaction());
  const std::unordered_set<std::string> listed(ids.begin(), ids.end());
  std::vector<std::string> kept;
  for (const auto& id : ids) {
    PARVEL_TRY(bool inside, has_listed_ancestor(conn, id, listed));
    if (!inside) kept.push_back(id);
  }
  const std::string now = db::now_rfc3339();
  struct Source {
    std::optional<std::string> parent;
    int64_t position = 0;
    std::string name;
    std::optional<std::string> role;
  };
  std::vector<std::string> out;
  std::unordered_set<std::string> copied;
  for (const auto& id : kept) {
    PARVEL_TRY(Source src,
               conn.one_with("SELECT parent_id, position, name, system_role FROM documents WHERE id = ?1",
                             [](const db::Row& r) -> Result<Source> {
                               Source s;
                               PARVEL_CHECK(r.read_all(s.parent, s.position, s.name, s.role));
                               return s;
                             },
                             id));
    if (src.role) continue;
    if (src.parent)
      PARVEL_CHECK(conn.execute(
          "UPDATE documents SET position = position + 1 WHERE parent_id = ?1 AND position > ?2",
          *src.parent, src.position));
    PARVEL_TRY(std::string new_id,
               copy_subtree(conn, {id, src.parent, src.position + 1, src.name + " (copy)", nullptr}, now,
                            copied));
    out.push_back(std::move(new_id));
  }
  PARVEL_CHECK(db::commit_transaction(tx));
  return out;
}

}  // namespace parvel::duplicate
