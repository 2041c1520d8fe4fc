#include "db/documents.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "db/clock.hpp"
#include "db/content_storage.hpp"
#include "db/counting.hpp"
#include "db/project_db.hpp"
#include "db/outside_files.hpp"
#include "db/record_rows.hpp"
#include "db/write_refusals.hpp"
#include "platform/app_log.hpp"

namespace parvel::db {

namespace {

// Upward walks over parent links stop after this many steps whatever the data
// holds, so damaged links can never keep a walk going.
constexpr int kMaxWalk = 100000;

#define PARVEL_DOCUMENT_COLUMNS                                                           \
  "id, parent_id, name, content, doc_type, position, created_at, updated_at, "            \
  "COALESCE(synopsis, '') AS synopsis, COALESCE(notes, '') AS notes, label_id, status_id, " \
  "system_role, original_parent_id, original_position, title_image_path, show_heading, "  \
  "COALESCE(file_path, '') AS file_path, COALESCE(file_type, '') AS file_type, "          \
  "COALESCE(mime_type, '') AS mime_type, folder_color, source_url, "                      \
  "COALESCE(linked_entry_ids, '[]') AS linked_entry_ids, recovery_note, "                 \
  "COALESCE(excluded_from_compile, 0) AS excluded_from_compile, "                         \
  "COALESCE(is_book, 0) AS is_book, chapter_kind"

Result<Document> read_document_row(const Row& row) {
  PARVEL_TRY(Document d, read_by_name<Document>(row));
  // Most contents hold no pasted text; they are not copied again.
  if (d.content.find("\"pastedText\"") != std::string::npos) d.content = content_from_storage(d.content);
  return d;
}

// The ids of a subtree (the item included), following children; the UNION
// keeps each id once, so a cycle in damaged links ends the walk.
constexpr const char* kSubtreeCte =
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT d.id FROM documents d "
    "JOIN sub ON d.parent_id = sub.id) ";

using IdPos = std::pair<std::string, int64_t>;

Result<IdPos> read_id_pos(const Row& r) {
  IdPos p;
  PARVEL_CHECK(r.read_all(p.first, p.second));
  return p;
}

// Renumbers a list in order: each row whose stored position differs from its
// index gets the index.
Status renumber(Transaction& tx, const std::vector<IdPos>& rows) {
  int64_t i = 0;
  for (const auto& [id, pos] : rows) {
    if (pos != i)
      PARVEL_CHECK(tx->execute("UPDATE documents SET position = ?1 WHERE id = ?2", i, id));
    ++i;
  }
  return {};
}

Result<std::vector<IdPos>> children_of(Connection& c, const std::optional<std::string>& parent,
                                       std::string_view except) {
  if (parent)
    return c.all_map<IdPos>(
        "SELECT id, position FROM documents WHERE parent_id = ?1 AND id <> ?2 ORDER BY position",
        read_id_pos, *parent, except);
  return c.all_map<IdPos>(
      "SELECT id, position FROM documents WHERE parent_id IS NULL AND id <> ?1 ORDER BY position",
      read_id_pos, except);
}

// A write that changed no row: fine when the document is there (its value
// was already the one given, or it is of another type), refused with `gone`
// when it is not.
Status changed_or_gone(Connection& conn, int64_t changed, std::string_view id, const char* gone = kDocumentGone) {
  if (changed > 0) return {};
  PARVEL_TRY(bool there, document_exists(conn, id));
  if (!there) return Err(gone);
  return {};
}

}  // namespace

Result<bool> document_exists(Connection& conn, std::string_view id) {
  PARVEL_TRY(int64_t n, conn.count("SELECT COUNT(*) FROM documents WHERE id = ?1", id));
  return n > 0;
}

Status parent_still_there(Connection& conn, const std::optional<std::string>& parent) {
  if (!parent) return {};
  PARVEL_TRY(bool there, document_exists(conn, *parent));
  if (!there) return Err(kFolderGone);
  return {};
}

Err document_gone_or(Connection& conn, std::string_view id, Err failure) {
  Result<bool> there = document_exists(conn, id);
  if (there.ok() && !*there) return Err(kDocumentGone);
  return failure;
}

std::string document_to_json(const Document& doc) { return json::to_compact(doc); }

// ---- Rows ----

Result<std::vector<Document>> load_all_documents(Connection& conn) {
  // Read in the table's own order and put in order here: an ORDER BY on a
  // column no index holds would have the engine sort every document's text,
  // in a temporary file once the book outgrows its cache.
  PARVEL_TRY(std::vector<Document> docs,
             conn.all_map<Document>("SELECT " PARVEL_DOCUMENT_COLUMNS " FROM documents", read_document_row));
  std::stable_sort(docs.begin(), docs.end(),
                   [](const Document& a, const Document& b) { return a.position < b.position; });
  return docs;
}

namespace {

SqlValue as_sql(const std::string& v) { return SqlValue{SqlValue::Type::Text, 0, 0, v, {}}; }
SqlValue as_sql(int64_t v) { return SqlValue{SqlValue::Type::Integer, v, 0, {}, {}}; }
SqlValue as_sql(bool v) { return as_sql(static_cast<int64_t>(v ? 1 : 0)); }
SqlValue as_sql(int32_t v) { return as_sql(static_cast<int64_t>(v)); }
template <typename T>
SqlValue as_sql(const std::optional<T>& v) {
  return v ? as_sql(*v) : SqlValue{};
}

// The writer's words for the fields of a document.
std::string field_words(std::string_view key) {
  static const std::pair<const char*, const char*> words[] = {
      {"name", "its name"},          {"content", "its text"},
      {"position", "its place in the binder"}, {"show_heading", "whether its heading shows"},
      {"synopsis", "its synopsis"},  {"notes", "its notes"},
      {"doc_type", "its kind"},      {"created_at", "when it was made"},
      {"updated_at", "when it was last changed"}, {"parent_id", "the folder it is in"},
      {"id", "its identifier"}};
  for (const auto& [k, w] : words)
    if (key == k) return w;
  std::string out = "its " + std::string(key);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

std::string mended_note(const std::vector<std::string>& fields) {
  std::string list;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) list += i + 1 == fields.size() ? " and " : ", ";
    list += field_words(fields[i]);
  }
  return "Parvel could not read some of this document as it was stored (" + list +
         ") and mended it: letters it could not read show as \uFFFD, and settings it could not read are back "
         "to their usual values. Everything else in the document is as it was. Check it, then dismiss this note.";
}

}  // namespace

namespace {

// The columns that name a document by its identifier; a list is a JSON
// array of identifiers.
struct DocumentReference {
  const char* table;
  const char* column;
  bool list = false;
};
constexpr DocumentReference kDocumentReferences[] = {
    {"documents", "parent_id"},          {"documents", "original_parent_id"},
    {"snapshots", "document_id"},        {"comments", "document_id"},
    {"document_stats", "doc_id"},        {"document_targets", "doc_id"},
    {"document_custom_field_values", "document_id"}, {"doc_day_baseline", "doc_id"},
    {"writing_events", "doc_id"},        {"timeline_events", "document_id"},
    {"timeline_events", "linked_research_ids", true},
};

// Whether `named` (a readable identifier) may be what the damaged bytes
// `damaged` once were: as long, and the same wherever the damaged bytes
// are still plain letters (a damaged byte is one past ASCII).
bool may_have_been(std::string_view damaged, std::string_view named) {
  if (damaged.size() != named.size()) return false;
  for (size_t i = 0; i < damaged.size(); ++i)
    if (damaged[i] != named[i] && static_cast<unsigned char>(damaged[i]) < 0x80) return false;
  return true;
}

// The identifiers that rows of other tables name and no document holds.
Result<std::set<std::string>> unmatched_document_names(Connection& conn) {
  std::set<std::string> out;
  for (const DocumentReference& r : kDocumentReferences) {
    if (r.list) continue;
    const std::string sql = std::string("SELECT DISTINCT CAST(") + r.column + " AS BLOB) FROM " + r.table +
                            " AS t WHERE typeof(" + r.column + ") = 'text' AND NOT EXISTS (SELECT 1 FROM documents "
                            "AS d WHERE d.id = t." + r.column + ")";
    PARVEL_TRY(Statement st, conn.prepare_uncached(sql));
    PARVEL_CHECK(st.bind());
    for (;;) {
      PARVEL_TRY(bool has, st.step());
      if (!has) break;
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st.raw(), 0));
      std::string name(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st.raw(), 0)));
      if (is_valid_utf8(name)) out.insert(std::move(name));
    }
  }
  return out;
}

// Points every column that named a document by `names` at `fresh`.
Status carry_identifier(Connection& conn, const std::vector<std::string>& names, const std::string& fresh) {
  for (const DocumentReference& r : kDocumentReferences) {
    for (const std::string& name : names) {
      if (r.list) {
        const std::string quoted = "\"" + name + "\"";
        PARVEL_TRY(Statement st, conn.prepare_uncached(std::string("UPDATE ") + r.table + " SET " + r.column +
                                                       " = replace(" + r.column + ", ?1, ?2) WHERE instr(" +
                                                       r.column + ", ?1) > 0"));
        sqlite3_bind_text(st.raw(), 1, quoted.data(), static_cast<int>(quoted.size()), SQLITE_TRANSIENT);
        const std::string to = "\"" + fresh + "\"";
        sqlite3_bind_text(st.raw(), 2, to.data(), static_cast<int>(to.size()), SQLITE_TRANSIENT);
        PARVEL_CHECK(st.run());
        continue;
      }
      // A row keyed by the identifier that meets one already under the
      // fresh identifier gives way to it (a count made since, say).
      PARVEL_TRY(Statement st, conn.prepare_uncached(std::string("UPDATE OR REPLACE ") + r.table + " SET " +
                                                     r.column + " = ?1 WHERE CAST(" + r.column + " AS BLOB) = ?2"));
      sqlite3_bind_text(st.raw(), 1, fresh.data(), static_cast<int>(fresh.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(st.raw(), 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      PARVEL_CHECK(st.run());
    }
  }
  return {};
}

}  // namespace

Result<int64_t> mend_damaged_documents(Connection& conn) {
  struct Damaged {
    int64_t rowid = 0;
    Document doc;
    std::vector<std::string> fields;
    std::optional<std::string> id_bytes;  // the identifier as stored, when it could not be read
  };
  std::vector<Damaged> found;
  {
    PARVEL_TRY(Statement st,
               conn.prepare("SELECT rowid AS parvel_rowid, CAST(id AS BLOB) AS parvel_id_bytes, " PARVEL_DOCUMENT_COLUMNS
                            " FROM documents"));
    PARVEL_CHECK(st.bind());
    for (;;) {
      PARVEL_TRY(bool has, st.step());
      if (!has) break;
      const Row row = st.row();
      if (reads_by_name<Document>(row)) continue;
      Damaged d;
      d.rowid = sqlite3_column_int64(row.raw(), 0);
      d.doc = read_by_name_lenient<Document>(row, d.fields);
      if (d.fields.empty()) continue;
      if (std::find(d.fields.begin(), d.fields.end(), "id") != d.fields.end() &&
          sqlite3_column_type(row.raw(), 1) != SQLITE_NULL) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(row.raw(), 1));
        d.id_bytes = std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(row.raw(), 1)));
      }
      found.push_back(std::move(d));
    }
  }
  if (found.empty()) return int64_t{0};
  PARVEL_TRY(Transaction tx, conn.transaction());
  // The rows that name a renamed row follow it before the links are checked.
  PARVEL_CHECK(conn.execute_batch("PRAGMA defer_foreign_keys=ON"));
  std::string log;
  // An identifier that had to be mended matches nothing that points at the
  // row any more; a fresh one cannot meet another row's.
  for (Damaged& d : found)
    if (std::find(d.fields.begin(), d.fields.end(), "id") != d.fields.end()) d.doc.id = new_id();

  // A fresh identifier is carried into every column that named the row
  // before any of those cells is mended (a child that names its folder by
  // the same damaged bytes would otherwise no longer hold them): by the
  // bytes it held, and by the one readable identifier that other rows name,
  // no document holds, and only this row's damaged bytes can have been (a
  // damaged cell keeps its length and its plain letters).
  bool carried = false;
  std::vector<const Damaged*> renamed;
  for (const Damaged& d : found)
    if (d.id_bytes) renamed.push_back(&d);
  if (!renamed.empty()) {
    PARVEL_TRY(std::set<std::string> unmatched, unmatched_document_names(conn));
    std::map<std::string, int> fits;  // readable name -> how many damaged rows it may have been
    for (const std::string& name : unmatched)
      for (const Damaged* d : renamed)
        if (may_have_been(*d->id_bytes, name)) ++fits[name];
    for (const Damaged* d : renamed) {
      // The bytes themselves, unless another document's identifier is made
      // of them (its rows stay with it).
      std::vector<std::string> names;
      PARVEL_TRY(Statement held, conn.prepare_uncached("SELECT COUNT(*) FROM documents WHERE CAST(id AS BLOB) = ?1 "
                                                       "AND rowid <> ?2"));
      sqlite3_bind_blob(held.raw(), 1, d->id_bytes->data(), static_cast<int>(d->id_bytes->size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(held.raw(), 2, d->rowid);
      PARVEL_TRY(bool counted, held.step());
      if (counted && sqlite3_column_int64(held.raw(), 0) == 0) names.push_back(*d->id_bytes);
      std::vector<std::string> could;
      for (const std::string& name : unmatched)
        if (may_have_been(*d->id_bytes, name)) could.push_back(name);
      if (could.size() == 1 && fits[could.front()] == 1 && could.front() != *d->id_bytes)
        names.push_back(could.front());
      PARVEL_CHECK(carry_identifier(conn, names, d->doc.id));
      carried = true;
      if (!log.empty()) log += "; ";
      log += "identifier carried to " + d->doc.id + (names.size() > 1 ? " from " + names.back() : "");
    }
  }

  int64_t mended = 0;
  for (Damaged& d : found) {
    // A link that now names its row's fresh identifier was carried, not
    // mended.
    if (carried) {
      PARVEL_TRY(Statement now, conn.prepare_uncached("SELECT parent_id, original_parent_id FROM documents WHERE "
                                                      "rowid = ?1"));
      sqlite3_bind_int64(now.raw(), 1, d.rowid);
      PARVEL_TRY(bool there, now.step());
      if (there) {
        const std::pair<const char*, std::optional<std::string> Document::*> links[] = {
            {"parent_id", &Document::parent_id}, {"original_parent_id", &Document::original_parent_id}};
        for (int i = 0; i < 2; ++i) {
          auto at = std::find(d.fields.begin(), d.fields.end(), links[i].first);
          if (at == d.fields.end() || sqlite3_column_type(now.raw(), i) != SQLITE_TEXT) continue;
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(now.raw(), i));
          std::string value(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(now.raw(), i)));
          if (!is_valid_utf8(value)) continue;
          d.doc.*(links[i].second) = std::move(value);
          d.fields.erase(at);
        }
      }
      if (d.fields.empty()) continue;
    }
    ++mended;
    d.doc.recovery_note = mended_note(d.fields);
    std::vector<std::string> keys = d.fields;
    keys.emplace_back("recovery_note");
    std::string sql = "UPDATE documents SET ";
    std::vector<SqlValue> values;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (std::find(keys.begin(), keys.end(), f.key) == keys.end()) return;
                if (!values.empty()) sql += ", ";
                values.push_back(as_sql(d.doc.*(f.member)));
                sql += std::string(f.key) + " = ?" + std::to_string(values.size());
              }(),
              ...);
        },
        json_record(json::Tag<Document>{}).fields);
    sql += " WHERE rowid = ?" + std::to_string(values.size() + 1);
    PARVEL_TRY(Statement st, conn.prepare_uncached(sql));
    sqlite3_reset(st.raw());
    int i = 0;
    for (const SqlValue& v : values) bind_detail::bind_one(st.raw(), ++i, v);
    sqlite3_bind_int64(st.raw(), ++i, d.rowid);
    PARVEL_CHECK(st.run());
    if (!log.empty()) log += "; ";
    log += "row " + std::to_string(d.rowid) + ":";
    for (const std::string& f : d.fields) log += " " + f;
  }
  if (carried) PARVEL_CHECK(recount_document_stats(conn, std::nullopt));
  PARVEL_CHECK(commit_transaction(tx));
  write_app_log("db-open", "mended " + std::to_string(mended) +
                               " document row(s) whose cells could not be read as stored (" + log + ")");
  return mended;
}

Result<std::optional<Document>> load_document(Connection& conn, std::string_view id) {
  return conn.opt_map<Document>("SELECT " PARVEL_DOCUMENT_COLUMNS " FROM documents WHERE id = ?1",
                                read_document_row, id);
}

Result<std::vector<Document>> load_child_documents(Connection& conn, std::string_view parent_id) {
  return conn.all_map<Document>("SELECT " PARVEL_DOCUMENT_COLUMNS
                                " FROM documents WHERE parent_id = ?1 ORDER BY position",
                                read_document_row, parent_id);
}

Status insert_document(Connection& conn, const Document& d) {
  if (d.parent_id) {
    PARVEL_CHECK(conn.execute(
        "UPDATE documents SET position = position + 1 WHERE parent_id = ?1 AND position >= ?2",
        *d.parent_id, d.position));
  }
  const std::string content = content_for_storage(d.content);
  PARVEL_CHECK(conn.execute(
      "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, "
      "updated_at, synopsis, notes, label_id, status_id, system_role, original_parent_id, "
      "original_position, title_image_path, show_heading, file_path, file_type, mime_type, "
      "source_url, is_book, chapter_kind) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
      "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)",
      d.id, d.parent_id, d.name, content, d.doc_type, d.position, d.created_at, d.updated_at,
      d.synopsis, d.notes, d.label_id, d.status_id, d.system_role, d.original_parent_id,
      d.original_position, d.title_image_path, d.show_heading, d.file_path, d.file_type,
      d.mime_type, d.source_url, d.is_book, d.chapter_kind));
  return {};
}

Result<std::string> read_document_content(Connection& conn, std::string_view id) {
  PARVEL_TRY(std::string stored,
             conn.one<std::string>("SELECT content FROM documents WHERE id = ?1", id));
  return content_from_storage(stored);
}

Result<Document> create_binder_document(Connection& conn, const std::optional<std::string>& parent,
                                        std::string name, std::string doc_type, int32_t index,
                                        std::string content) {
  PARVEL_CHECK(parent_still_there(conn, parent));
  Document d;
  if (parent) {
    PARVEL_TRY(d.position, load_child_positions(conn, *parent, index));
  } else {
    d.position = index;
  }
  d.id = new_id();
  d.parent_id = parent;
  d.name = std::move(name);
  d.content = std::move(content);
  d.doc_type = std::move(doc_type);
  d.created_at = d.updated_at = now_rfc3339();
  PARVEL_CHECK(insert_document(conn, d));
  return d;
}

Result<std::string> read_document_title_image(Connection& conn, std::string_view id) {
  PARVEL_TRY(auto path, conn.one<std::optional<std::string>>(
                            "SELECT title_image_path FROM documents WHERE id = ?1", id));
  return path.value_or("");
}

// ---- Moves and type conversion ----

Result<std::optional<std::string>> query_parent_id(Connection& conn, std::string_view id) {
  return conn.one<std::optional<std::string>>("SELECT parent_id FROM documents WHERE id = ?1", id);
}

Result<std::string> query_doc_type(Connection& conn, std::string_view id) {
  return conn.one<std::string>("SELECT doc_type FROM documents WHERE id = ?1", id);
}

Status move_document_in_binder(Connection& conn, std::string_view id,
                               const std::optional<std::string>& new_parent, int32_t new_index) {
  PARVEL_CHECK(changed_or_gone(conn, 0, id));
  PARVEL_CHECK(parent_still_there(conn, new_parent));
  if (new_parent) {
    if (*new_parent == id) return binder_refusal(kMoveIntoItself);
    // Walk up from the new parent; the item must not be among its ancestors.
    PARVEL_TRY(std::optional<std::string> up, query_parent_id(conn, *new_parent));
    std::unordered_set<std::string> seen{*new_parent};
    for (int steps = 0; up && steps < kMaxWalk; ++steps) {
      if (*up == id) return binder_refusal(kMoveIntoDescendant);
      if (!seen.insert(*up).second) break;  // a loop above that never reaches the item
      PARVEL_TRY(up, query_parent_id(conn, *up));
    }
    PARVEL_TRY(std::string moving_type, query_doc_type(conn, id));
    if (moving_type == "part") {
      PARVEL_TRY(std::string parent_type, query_doc_type(conn, *new_parent));
      if (parent_type == "chapter") return binder_refusal(kPartInChapter);
    }
  }
  PARVEL_TRY(std::optional<std::string> old_parent, query_parent_id(conn, id));
  const bool same_parent = old_parent == new_parent;

  PARVEL_TRY(Transaction tx, conn.transaction());
  PARVEL_TRY(std::vector<IdPos> siblings, children_of(tx.conn(), new_parent, id));
  size_t at = siblings.size();
  if (new_index >= 0 && static_cast<size_t>(new_index) < siblings.size())
    at = static_cast<size_t>(new_index);
  int64_t i = 0;
  for (size_t k = 0; k <= siblings.size(); ++k) {
    if (k == at) {
      PARVEL_CHECK(tx->execute("UPDATE documents SET parent_id = ?1, position = ?2 WHERE id = ?3",
                               new_parent, i, id));
      ++i;
    }
    if (k == siblings.size()) break;
    if (siblings[k].second != i)
      PARVEL_CHECK(tx->execute("UPDATE documents SET position = ?1 WHERE id = ?2", i,
                               siblings[k].first));
    ++i;
  }
  if (!same_parent) {
    PARVEL_TRY(std::vector<IdPos> rest, children_of(tx.conn(), old_parent, id));
    PARVEL_CHECK(renumber(tx, rest));
  }
  return commit_transaction(tx);
}

Status convert_document_type(Connection& conn, std::string_view id, std::string_view new_type) {
  struct RoleType {
    std::optional<std::string> role;
    std::string type;
  };
  PARVEL_TRY(RoleType rt, conn.one_with(
                              "SELECT system_role, doc_type FROM documents WHERE id = ?1",
                              [](const Row& r) -> Result<RoleType> {
                                RoleType v;
                                PARVEL_CHECK(r.read_all(v.role, v.type));
                                return v;
                              },
                              id));
  if (rt.role || rt.type == "system_folder") return binder_refusal(kSystemFolderConvert);
  if (rt.type == "folder" && new_type != "chapter" && new_type != "part") return binder_refusal(kFolderConvert);
  if (new_type == "part") {
    PARVEL_TRY(std::optional<std::string> parent, query_parent_id(conn, id));
    if (parent) {
      PARVEL_TRY(std::string parent_type, query_doc_type(conn, *parent));
      if (parent_type == "chapter") return binder_refusal(kPartConvertInChapter);
    }
  }
  PARVEL_CHECK(conn.execute(
      "UPDATE documents SET doc_type = ?1, updated_at = ?2, chapter_kind = NULL "
      "WHERE id = ?3 AND doc_type IS NOT ?1",
      new_type, now_rfc3339(), id));
  return {};
}

// ---- System folders ----

json::Value system_folder_ids_value(const SystemFolderIds& ids) {
  json::Object o;
  o.push_unique("draftId", ids.draft);
  o.push_unique("notesId", ids.notes);
  o.push_unique("researchId", ids.research);
  o.push_unique("trashId", ids.trash);
  return json::Value(std::move(o));
}

Result<SystemFolderIds> ensure_system_folders(Connection& conn) {
  using Pair = std::pair<std::string, std::string>;
  PARVEL_TRY(std::vector<Pair> found,
             conn.all_map<Pair>("SELECT id, system_role FROM documents WHERE system_role IS NOT NULL",
                                [](const Row& r) -> Result<Pair> {
                                  Pair p;
                                  PARVEL_CHECK(r.read_all(p.first, p.second));
                                  return p;
                                }));
  const std::string now = now_rfc3339();
  struct Folder {
    const char* role;
    const char* name;
    int32_t position;
    std::string SystemFolderIds::*field;
  };
  static const Folder folders[] = {{"draft", "Draft", 0, &SystemFolderIds::draft},
                                   {"notes", "Notes", 1, &SystemFolderIds::notes},
                                   {"research", "Research", 2, &SystemFolderIds::research},
                                   {"trash", "Trash", 3, &SystemFolderIds::trash}};
  SystemFolderIds ids;
  for (const auto& f : folders) {
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const Pair& p) { return p.second == f.role; });
    if (it != found.end()) {
      ids.*(f.field) = it->first;
      continue;
    }
    std::string id = new_id();
    PARVEL_CHECK(conn.execute(
        "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, "
        "updated_at, synopsis, system_role, title_image_path) "
        "VALUES (?1, NULL, ?2, '', 'system_folder', ?3, ?4, ?4, '', ?5, NULL)",
        id, f.name, f.position, now, f.role));
    ids.*(f.field) = std::move(id);
  }
  return ids;
}

// ---- Trash ----

namespace {
Result<bool> subtree_has_system_folder(Connection& conn, std::string_view id) {
  PARVEL_TRY(int64_t n, conn.count(std::string(kSubtreeCte) +
                                   "SELECT COUNT(*) FROM documents WHERE id IN (SELECT id FROM sub) "
                                   "AND system_role IS NOT NULL",
                                   id));
  return n > 0;
}
}  // namespace

Status move_document_to_trash(Connection& conn, std::string_view id, std::string_view trash_id) {
  struct ParentPos {
    std::optional<std::string> parent;
    int64_t position;
    std::optional<std::string> role;
  };
  PARVEL_TRY(ParentPos pp,
             conn.one_with("SELECT parent_id, position, system_role FROM documents WHERE id = ?1",
                           [](const Row& r) -> Result<ParentPos> {
                             ParentPos v;
                             PARVEL_CHECK(r.read_all(v.parent, v.position, v.role));
                             return v;
                           },
                           id));
  // A system folder in the Trash (the Trash itself above all) would close a
  // loop of parent links or be emptied away with it.
  if (pp.role) return binder_refusal(kSystemFolderTrash);
  PARVEL_TRY(bool holds_system, subtree_has_system_folder(conn, id));
  if (holds_system) return binder_refusal(kSystemFolderTrash);
  PARVEL_CHECK(conn.execute(
      "UPDATE documents SET parent_id = ?1, original_parent_id = ?2, original_position = ?3 "
      "WHERE id = ?4",
      trash_id, pp.parent, pp.position, id));
  return {};
}

Result<bool> is_within_subtree(Connection& conn, std::string_view start, std::string_view target) {
  std::optional<std::string> current{std::string(start)};
  for (int i = 0; i < 1000 && current; ++i) {
    if (*current == target) return true;
    PARVEL_TRY(current, query_parent_id(conn, *current));
  }
  return false;
}

Status restore_document_from_trash(Connection& conn, std::string_view id,
                                   std::string_view trash_id, uint32_t depth) {
  if (depth >= 1001) return {};
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  PARVEL_TRY(Pair links,
             conn.one_with("SELECT parent_id, original_parent_id FROM documents WHERE id = ?1",
                           [](const Row& r) -> Result<Pair> {
                             Pair p;
                             PARVEL_CHECK(r.read_all(p.first, p.second));
                             return p;
                           },
                           id));
  const auto& [parent, original_parent] = links;
  if (original_parent) {
    const std::string& p = *original_parent;
    // The remembered parent must still exist: otherwise the item stays in
    // the Trash and the missing row is reported.
    PARVEL_CHECK(query_parent_id(conn, p));
    // Placing the item under a parent that now lies inside the item itself
    // would close a loop of parent links.
    PARVEL_TRY(bool inside, is_within_subtree(conn, p, id));
    if (inside) return binder_refusal(kRestoreIntoItself);
    PARVEL_TRY(auto k, conn.one<std::optional<int64_t>>(
                           "SELECT original_position FROM documents WHERE id = ?1", id));
    const int64_t slot = k.value_or(0);
    PARVEL_TRY(int64_t taken,
               conn.count("SELECT COUNT(*) FROM documents WHERE parent_id = ?1 AND position = ?2 "
                          "AND id <> ?3",
                          p, slot, id));
    const int64_t t = taken > 0 ? slot + 1 : slot;
    PARVEL_CHECK(conn.execute(
        "UPDATE documents SET position = position + 1 WHERE parent_id = ?1 AND position >= ?2 "
        "AND id <> ?3",
        p, t, id));
    PARVEL_CHECK(conn.execute(
        "UPDATE documents SET parent_id = ?1, position = ?2, original_parent_id = NULL, "
        "original_position = NULL WHERE id = ?3",
        p, t, id));
    PARVEL_TRY(bool parent_in_trash, is_within_subtree(conn, p, trash_id));
    if (parent_in_trash) return restore_document_from_trash(conn, p, trash_id, depth + 1);
    return {};
  }
  if (parent) {
    PARVEL_TRY(bool parent_in_trash, is_within_subtree(conn, *parent, trash_id));
    if (parent_in_trash) return restore_document_from_trash(conn, *parent, trash_id, depth + 1);
  }
  return {};
}

Status delete_document_tree(Connection& conn, std::string_view id) {
  PARVEL_TRY(bool holds_system, subtree_has_system_folder(conn, id));
  if (holds_system) return binder_refusal(kSystemFolderDelete);
  return with_savepoint(conn, "delete_tree", [&]() -> Status {
    PARVEL_CHECK(conn.execute(std::string(kSubtreeCte) +
                                  "DELETE FROM timeline_events WHERE document_id IN "
                                  "(SELECT id FROM sub)",
                              id));
    PARVEL_CHECK(conn.execute(
        std::string(kSubtreeCte) + "DELETE FROM documents WHERE id IN (SELECT id FROM sub)", id));
    return {};
  });
}

Status delete_child_documents(Connection& conn, std::string_view id) {
  PARVEL_TRY(std::vector<std::string> children,
             conn.all<std::string>("SELECT id FROM documents WHERE parent_id = ?1 AND id <> ?1", id));
  for (const auto& child : children) PARVEL_CHECK(delete_document_tree(conn, child));
  return {};
}

Result<int64_t> repair_parent_cycles(Connection& conn, std::string_view draft_id) {
  using Link = std::pair<std::string, std::optional<std::string>>;
  PARVEL_TRY(std::vector<Link> rows,
             conn.all_map<Link>("SELECT id, parent_id FROM documents",
                                [](const Row& r) -> Result<Link> {
                                  Link l;
                                  PARVEL_CHECK(r.read_all(l.first, l.second));
                                  return l;
                                }));
  // Each row by its place in `rows`, its parent by the same (-1: none, or
  // not a row of the table).
  std::unordered_map<std::string_view, int64_t> index;
  index.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].first, static_cast<int64_t>(i));
  std::vector<int64_t> parent(rows.size(), -1);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].second) continue;
    auto it = index.find(*rows[i].second);
    if (it != index.end()) parent[i] = it->second;
  }
  // Every row is walked up once: a walk stops at a row an earlier walk has
  // been through, so the whole costs one step a row however deep the
  // folders. A walk that meets its own path has found a cycle, which is
  // broken at its row of the smallest identifier, moved into the draft
  // folder (which is never moved: a walk stops there).
  const auto draft = index.find(draft_id);
  const int64_t draft_at = draft == index.end() ? -1 : draft->second;
  enum : char { kUnseen, kOnPath, kDone };
  std::vector<char> state(rows.size(), kUnseen);
  std::vector<int64_t> path, moved;
  for (size_t start = 0; start < rows.size(); ++start) {
    if (state[start] != kUnseen) continue;
    path.clear();
    int64_t at = static_cast<int64_t>(start);
    while (at >= 0 && at != draft_at && state[static_cast<size_t>(at)] == kUnseen) {
      state[static_cast<size_t>(at)] = kOnPath;
      path.push_back(at);
      at = parent[static_cast<size_t>(at)];
    }
    if (at >= 0 && at != draft_at && state[static_cast<size_t>(at)] == kOnPath) {
      int64_t first = at;
      for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it)
        if (rows[static_cast<size_t>(*it)].first < rows[static_cast<size_t>(first)].first) first = *it;
      moved.push_back(first);
    }
    for (int64_t p : path) state[static_cast<size_t>(p)] = kDone;
  }
  if (moved.empty()) return int64_t{0};
  std::sort(moved.begin(), moved.end(), [&](int64_t a, int64_t b) {
    return rows[static_cast<size_t>(a)].first < rows[static_cast<size_t>(b)].first;
  });
  PARVEL_TRY(int64_t next, conn.one<int64_t>(
                               "SELECT COALESCE(MAX(position), -1) + 1 FROM documents WHERE "
                               "parent_id = ?1",
                               draft_id));
  for (int64_t m : moved) {
    PARVEL_CHECK(conn.execute("UPDATE documents SET parent_id = ?1, position = ?2 WHERE id = ?3", draft_id, next,
                              rows[static_cast<size_t>(m)].first));
    ++next;
  }
  return static_cast<int64_t>(moved.size());
}

std::string find_document_root_role(Connection& conn, std::string_view id) {
  auto role = conn.opt<std::optional<std::string>>(
      "WITH RECURSIVE up(id, depth) AS (SELECT parent_id, 1 FROM documents WHERE id = ?1 "
      "UNION ALL SELECT d.parent_id, up.depth + 1 FROM documents d JOIN up ON d.id = up.id "
      "WHERE up.depth < 1000) "
      "SELECT d.system_role FROM up JOIN documents d ON d.id = up.id "
      "WHERE d.system_role IS NOT NULL ORDER BY up.depth LIMIT 1",
      id);
  if (role.ok() && *role && **role) {
    const std::string& r = ***role;
    if (r == "notes" || r == "research" || r == "trash") return r;
  }
  return "draft";
}

Result<int32_t> count_child_documents(Connection& conn, std::string_view parent_id) {
  return conn.one<int32_t>("SELECT COUNT(*) FROM documents WHERE parent_id = ?1", parent_id);
}

Result<int32_t> load_child_positions(Connection& conn, std::string_view parent_id, int32_t index) {
  PARVEL_TRY(std::vector<int32_t> positions,
             conn.all<int32_t>("SELECT position FROM documents WHERE parent_id = ?1 ORDER BY position",
                               parent_id));
  const size_t i = index < 0 ? 0 : static_cast<size_t>(index);
  if (i < positions.size()) return positions[i];
  if (!positions.empty()) return positions.back() + 1;
  return 0;
}

Result<std::vector<std::pair<std::string, int64_t>>> query_map_subtree_rows(Statement& st) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (;;) {
    PARVEL_TRY(bool has, st.step());
    if (!has) break;
    std::pair<std::string, int64_t> p;
    PARVEL_CHECK(st.row().read_all(p.first, p.second));
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>> collect_text_pair_rows(Statement& st) {
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    PARVEL_TRY(bool has, st.step());
    if (!has) break;
    std::pair<std::string, std::string> p;
    PARVEL_CHECK(st.row().read_all(p.first, p.second));
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<std::string>> table_column_names(Connection& conn, std::string_view table) {
  return conn.all<std::string>("SELECT name FROM pragma_table_info(?1) ORDER BY cid", table);
}

std::vector<const TreeRow*> select_child_rows(const std::vector<TreeRow>& rows,
                                              std::string_view parent_id) {
  std::vector<const TreeRow*> out;
  for (const auto& r : rows)
    if (r.parent_id && *r.parent_id == parent_id) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(),
                   [](const TreeRow* a, const TreeRow* b) { return a->position < b->position; });
  return out;
}

// ---- Field updates ----

Status write_document_content(Connection& conn, std::string_view id, std::string_view content) {
  const std::string now = now_rfc3339();
  const std::string stored = content_for_storage(content);
  PARVEL_TRY(int64_t changed, conn.execute(
      "UPDATE documents SET content = ?1, updated_at = ?2 WHERE id = ?3 AND content IS NOT ?1",
      stored, now, id));
  return changed_or_gone(conn, changed, id, kDocumentGoneSave);
}

Status write_document_name(Connection& conn, std::string_view id, std::string_view name) {
  PARVEL_TRY(int64_t changed, conn.execute(
      "UPDATE documents SET name = ?1, updated_at = ?2 WHERE id = ?3 AND name IS NOT ?1", name,
      now_rfc3339(), id));
  return changed_or_gone(conn, changed, id);
}

Status write_document_meta(Connection& conn, std::string_view id, std::string_view synopsis,
                           std::string_view notes, const std::optional<std::string>& label_id,
                           const std::optional<std::string>& status_id) {
  PARVEL_TRY(int64_t changed, conn.execute(
      "UPDATE documents SET synopsis = ?1, notes = ?2, label_id = ?3, status_id = ?4, "
      "updated_at = ?5 WHERE id = ?6 AND (synopsis IS NOT ?1 OR notes IS NOT ?2 OR "
      "label_id IS NOT ?3 OR status_id IS NOT ?4)",
      synopsis, notes, label_id, status_id, now_rfc3339(), id));
  return changed_or_gone(conn, changed, id);
}

Status write_document_color(Connection& conn, std::string_view id,
                            const std::optional<std::string>& color) {
  PARVEL_TRY(int64_t changed, conn.execute("UPDATE documents SET folder_color = ?1 WHERE id = ?2", color, id));
  return changed_or_gone(conn, changed, id);
}

Status write_chapter_kind(Connection& conn, std::string_view id,
                          const std::optional<std::string>& kind) {
  std::optional<std::string> stored;
  if (kind && (*kind == "prologue" || *kind == "epilogue")) stored = kind;
  PARVEL_TRY(int64_t changed, conn.execute(
      "UPDATE documents SET chapter_kind = ?1 WHERE id = ?2 AND doc_type = 'chapter'", stored, id));
  return changed_or_gone(conn, changed, id);
}

Status write_document_is_book(Connection& conn, std::string_view id, bool is_book) {
  PARVEL_TRY(int64_t changed, conn.execute("UPDATE documents SET is_book = ?1 WHERE id = ?2 AND doc_type = 'part'",
                            is_book, id));
  return changed_or_gone(conn, changed, id);
}

Status clear_document_recovery_note(Connection& conn, std::string_view id) {
  PARVEL_TRY(int64_t changed,
             conn.execute("UPDATE documents SET recovery_note = NULL WHERE id = ?1 AND recovery_note IS NOT NULL", id));
  return changed_or_gone(conn, changed, id);
}

Status write_document_show_heading(Connection& conn, std::string_view id, bool show) {
  PARVEL_TRY(int64_t changed, conn.execute(
      "UPDATE documents SET show_heading = ?1, updated_at = ?2 WHERE id = ?3 AND "
      "show_heading IS NOT ?1",
      show, now_rfc3339(), id));
  return changed_or_gone(conn, changed, id);
}

Status write_document_linked_entries(Connection& conn, std::string_view id, std::string_view linked_entry_ids) {
  PARVEL_TRY(int64_t changed, conn.execute("UPDATE documents SET linked_entry_ids=?1 WHERE id=?2", linked_entry_ids, id));
  return changed_or_gone(conn, changed, id);
}

Status write_document_excluded_from_compile(Connection& conn, std::string_view id, bool excluded) {
  PARVEL_TRY(int64_t changed, conn.execute("UPDATE documents SET excluded_from_compile=?1 WHERE id=?2", excluded ? 1 : 0, id));
  return changed_or_gone(conn, changed, id);
}

Status write_document_title_image(Connection& conn, std::string_view id,
                                  const std::optional<std::string>& path) {
  PARVEL_TRY(int64_t changed, conn.execute(
      "UPDATE documents SET title_image_path = ?1, updated_at = ?2 WHERE id = ?3 AND "
      "title_image_path IS NOT ?1",
      path, now_rfc3339(), id));
  return changed_or_gone(conn, changed, id);
}

}  // namespace parvel::db
