/*
 * Rebuilds one documents row that no longer reads whole, from whatever is left of it and of its
 * older copies. deep_recover_database calls recover_documents after a plain copy of the row has
 * failed, and inserts the returned values into the repaired file. Each column is first read on its
 * own; content that does not read is then looked for in the snapshots table, next in the backup
 * archives, and last replaced by a placeholder. The source found this way decides the note, the
 * dates and the report. Nothing here writes to the damaged database; archive copies go to a
 * private temporary folder.
 */
#include "recovery/document_recovery.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <system_error>

#include "backup/backup_engine.hpp"
#include "backup/zip.hpp"
#include "db/clock.hpp"
#include "db/collections.hpp"
#include "json/value.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/private_dir.hpp"
#include "recovery/deep_recovery.hpp"

namespace parvel::recovery {

namespace fs = std::filesystem;
using db::SqlValue;
using shared::RecoveryKind;
using shared::RecoverySource;

namespace {

// The type tag and its field are set together because bind_values in deep_recovery.cpp goes by the
// tag to choose the field it binds.
SqlValue text_value(std::string s) {
  SqlValue v;
  v.type = SqlValue::Type::Text;
  v.text = std::move(s);
  return v;
}
SqlValue int_value(int64_t i) {
  SqlValue v;
  v.type = SqlValue::Type::Integer;
  v.i = i;
  return v;
}
SqlValue real_value(double r) {
  SqlValue v;
  v.type = SqlValue::Type::Real;
  v.r = r;
  return v;
}

// Takes a whole string of one optional sign and decimal digits, nothing else: "-12" gives -12,
// while "12 ", "-" and "+-5" give none.
std::optional<int64_t> parse_i64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t at = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (at == s.size()) return std::nullopt;
  for (size_t i = at; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  int64_t v = 0;
  // from_chars accepts a leading minus but not a plus, so the plus is cut off first: "+12" is
  // parsed as "12".
  std::string_view digits = s[0] == '+' ? s.substr(1) : s;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // A number outside 64 bits ends here too: 9223372036854775808 gives none, and
  // default_column_value then reads it as a real.
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_f64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  if (body.empty() || body[0] == '+') return std::nullopt;
  std::string lower(body);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lowercase copy serves only the tests below; the number itself is parsed from body. The
  // first character can be read because an empty body has already returned.
  std::string_view unsigned_part = lower[0] == '-' ? std::string_view(lower).substr(1) : lower;
  if (unsigned_part == "inf" || unsigned_part == "infinity")
    return lower[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (unsigned_part == "nan") return std::nan("");
  // Digits, at most one point, an optional exponent: nothing else.
  for (char c : unsigned_part)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'e' && c != '-' && c != '+')
      return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // The whole text must be used up, so "1.5.2" gives none: parsing stops at the second point. A
  // value too large for a double, such as 1e400, gives none as well.
  if (ec != std::errc() || p != body.data() + body.size()) return std::nullopt;
  return v;
}

std::string upper_ascii(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
  // can have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The newest snapshot of the document whose content and date read as text.
std::optional<std::pair<std::string, std::string>> newest_snapshot(db::Connection& damaged,
                                                                   const std::string& id) {
  // The newest row comes first by its stored created_at, so the first row that passes the checks
  // below is the answer.
  auto st = damaged.prepare(
      "SELECT content, created_at FROM snapshots WHERE document_id=?1 ORDER BY created_at DESC");
  if (!st.ok() || !st->bind(id).ok()) return std::nullopt;
  for (;;) {
    auto has = st->step();
    // A read error ends the search just as the last row does, and the caller goes on to the
    // backups. A row that steps but does not decode is only skipped, for the next older one.
    if (!has.ok() || !*has) return std::nullopt;
    auto content = st->row().text(0);
    auto created = st->row().text(1);
    if (content.ok() && created.ok() && st->row().column_type(0) == SQLITE_TEXT &&
        st->row().column_type(1) == SQLITE_TEXT)
      return std::make_pair(std::move(*content), std::move(*created));
  }
}

// The backup archives of this project, newest first.
std::vector<fs::path> backup_archives(const fs::path& backup_dir, std::string_view stem) {
  struct Found {
    fs::path path;
    fs::file_time_type when;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(backup_dir, ec);
  // A backup folder that is missing or cannot be opened counts as having no archives; recovery
  // goes on without them.
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = platform::path_to_text_lossy(it->path().filename());
    if (!backup::is_backup_archive_name(name, stem)) continue;
    std::error_code te;
    auto when = it->last_write_time(te);
    // An archive whose time cannot be read is kept with the earliest possible time, so it is tried
    // last instead of being lost.
    found.push_back({it->path(), te ? fs::file_time_type::min() : when});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.when > b.when; });
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(std::move(f.path));
  return out;
}

// The document's content in the archive's project file, or none.
std::optional<std::string> content_in_backup(const fs::path& archive, std::string_view stem,
                                             const std::string& id, const fs::path& folder) {
  std::optional<fs::path> copy = extract_backup_project(archive, std::string(stem) + ".parvel", folder);
  // The project file inside an archive may carry either ending; ".db" is tried only when the
  // ".parvel" entry could not be extracted.
  if (!copy) copy = extract_backup_project(archive, std::string(stem) + ".db", folder);
  if (!copy) return std::nullopt;
  std::optional<std::string> content;
  {
    // The inner block closes the connection before the copy is removed below, as some platforms
    // refuse to delete an open file. A copy that does not open, or lacks the document, leaves
    // content empty, and the caller tries the next older archive.
    auto conn = db::Connection::open(copy->string(), SQLITE_OPEN_READONLY);
    if (conn.ok()) {
      auto row = conn->opt<std::string>("SELECT content FROM documents WHERE id=?1", id);
      if (row.ok() && *row) content = std::move(**row);
    }
  }
  std::error_code ec;
  fs::remove(*copy, ec);
  return content;
}

}  // namespace

// The text stored in the row's recovery_note column. The source's detail is the snapshot's date or
// the archive's name, depending on the kind.
std::string recovery_note(const RecoverySource& source) {
  switch (source.kind) {
    case RecoveryKind::PartialRepair:
      return "This document was affected by a data corruption event. Its text content is intact, but some "
             "details (like its position or last-edited date) had to be reconstructed and may not be exact.";
    case RecoveryKind::Snapshot:
      return "This document's live content was lost to a data corruption event. It was restored from a "
             "snapshot saved on " +
             source.detail.value_or("") + ". Any edits made after that snapshot could not be recovered.";
    case RecoveryKind::Backup:
      return "This document's live content was lost to a data corruption event. It was restored from the "
             "automatic backup \"" +
             source.detail.value_or("") + "\". Any edits made after that backup could not be recovered.";
    case RecoveryKind::Unrecoverable:
      break;
  }
  return "This document's content was lost to a data corruption event and could not be found in any "
         "snapshot or backup. The rest of your project was not affected.";
}

// Builds the same nesting as a JSON document: a doc holding one paragraph holding one text.
// Serializing it through the JSON library takes care of the quoting.
std::string placeholder_content() {
  json::Object text{{"type", "text"},
                    {"text",
                     "This document's content was lost to a data corruption event and could not be found "
                     "in any snapshot or backup. The rest of your project was not affected. you can rewrite "
                     "it here, or check any backups you keep outside Parvel."}};
  json::Object para{{"type", "paragraph"}, {"content", json::Array{json::Value(std::move(text))}}};
  json::Object doc{{"type", "doc"}, {"content", json::Array{json::Value(std::move(para))}}};
  return json::to_string(json::Value(std::move(doc)));
}

// The rebuilt row's INSERT names every column, so the table's own DEFAULT clauses do not apply and
// their values have to be worked out here. The result must also satisfy NOT NULL, since a failed
// insert ends the whole recovery.
SqlValue default_column_value(const std::optional<TableColumnInfo>& info) {
  if (!info) return SqlValue{};
  if (info->default_value) {
    std::string_view expr = db::trim_unicode(*info->default_value);
    // The length test keeps a lone quote from counting as both ends. For 'draft', 7 characters
    // long, the 5 between the quotes are taken.
    if (expr.size() >= 2 && expr.front() == '\'' && expr.back() == '\'')
      return text_value(std::string(expr.substr(1, expr.size() - 2)));
    // Integers are tried before reals because parse_f64 would also accept "7" and turn it into
    // 7.0.
    if (auto i = parse_i64(expr)) return int_value(*i);
    if (auto r = parse_f64(expr)) return real_value(*r);
    return text_value(std::string(expr));
  }
  if (!info->notnull) return SqlValue{};
  // With NOT NULL and no default, the declared type picks a neutral value by substring: BIGINT
  // contains INT and gives 0, DOUBLE gives 0.0, VARCHAR(20) gives an empty text.
  const std::string type = upper_ascii(info->decl_type);
  if (type.find("INT") != std::string::npos) return int_value(0);
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos)
    return real_value(0.0);
  return text_value("");
}

// Returns the path of a new file in the folder, which the caller has to remove. Any failure gives
// none, so that the search can move on to another entry or archive.
std::optional<fs::path> extract_backup_project(const fs::path& archive, std::string_view entry,
                                               const fs::path& folder) {
  auto reader = zip::Reader::open(archive);
  if (!reader.ok()) return std::nullopt;
  if (reader->find(entry) < 0) return std::nullopt;
  auto bytes = reader->read(entry);
  if (!bytes.ok()) return std::nullopt;
  const fs::path target = folder / ("parvel-recover-" + db::new_id() + ".parvel");
  if (!platform::write_file(target, *bytes).ok()) {
    std::error_code ec;
    // A failed write may leave part of a file behind, so it is removed before giving up.
    fs::remove(target, ec);
    return std::nullopt;
  }
  return target;
}

// Returns one value per entry of columns, in the same order: RowCopier::insert refuses another
// count and binds by position.
RebuiltDocument recover_documents(db::Connection& damaged, const fs::path& backup_dir, std::string_view stem,
                                  int64_t rowid, const std::vector<std::string>& columns,
                                  const std::vector<TableColumnInfo>& column_info) {
  // 1. Every column that still reads on its own.
  std::map<std::string, SqlValue> salvaged;
  // One SELECT per column, because a single unreadable value makes the copy of the whole row fail
  // while its neighbours may still decode. A column that fails is simply absent from the map; one
  // that reads as NULL is present and is kept as NULL.
  for (const auto& c : columns) {
    auto st = damaged.prepare_uncached("SELECT " + quoted_identifier(c) + " FROM documents WHERE rowid=?1");
    if (!st.ok() || !st->bind(rowid).ok()) continue;
    auto has = st->step();
    if (!has.ok() || !*has) continue;
    auto v = st->row().value(0);
    if (v.ok()) salvaged.emplace(c, std::move(*v));
  }
  auto salvaged_text = [&](const char* col) -> std::optional<std::string> {
    auto it = salvaged.find(col);
    if (it == salvaged.end() || it->second.type != SqlValue::Type::Text) return std::nullopt;
    return it->second.text;
  };

  // 2.-4. Id, parent, name.
  std::string id = salvaged_text("id").value_or("");
  // The snapshot and backup lookups below go by this id. When the stored one is lost, they search
  // for the new one, which older copies do not know.
  if (id.empty()) id = db::new_id();
  // Used only to estimate doc_type and position from the documents under the same parent; the
  // parent_id column itself is filled in the loop below.
  const std::optional<std::string> parent = salvaged_text("parent_id");
  std::string name = salvaged_text("name").value_or("");
  if (name.empty()) name = std::string(kRecoveredDocumentName);

  // 5. The content.
  std::string content;
  RecoverySource source = RecoverySource::unrecoverable();
  // Content that reads wins over older copies, even when it is an empty text: only a missing or
  // non-text value leads on to the snapshots.
  if (auto c = salvaged_text("content")) {
    content = std::move(*c);
    source = RecoverySource::partial_repair();
  } else if (auto snap = newest_snapshot(damaged, id)) {
    content = std::move(snap->first);
    source = RecoverySource::snapshot(std::move(snap->second));
  } else {
    bool found = false;
    auto archives = backup_archives(backup_dir, stem);
    if (!archives.empty()) {
      // Copies of the archives' project files are private and go with the folder.
      auto folder = platform::make_private_dir("parvel-recover-");
      for (const auto& archive : archives) {
        // Without a private folder no archive is unpacked, and the placeholder is used.
        if (!folder.ok()) break;
        auto text = content_in_backup(archive, stem, id, folder->path());
        if (!text) continue;
        content = std::move(*text);
        source = RecoverySource::backup(platform::path_to_text_lossy(archive.stem()));
        found = true;
        break;
      }
    }
    if (!found) content = placeholder_content();
  }

  // 6. The note.
  const std::string note = recovery_note(source);

  // 7. The values, column by column.
  auto info_of = [&](const std::string& col) -> std::optional<TableColumnInfo> {
    for (const auto& i : column_info)
      if (i.name == col) return i;
    return std::nullopt;
  };
  RebuiltDocument out;
  out.values.reserve(columns.size());
  // The four columns settled above come first, so a salvaged value cannot override them; an
  // earlier recovery_note, for example, gives way to the new one. The guesses further down apply
  // only to columns that did not read.
  for (const auto& col : columns) {
    auto kept = salvaged.find(col);
    if (col == "id") {
      out.values.push_back(text_value(id));
    } else if (col == "name") {
      out.values.push_back(text_value(name));
    } else if (col == "content") {
      out.values.push_back(text_value(content));
    } else if (col == "recovery_note") {
      out.values.push_back(text_value(note));
    } else if (kept != salvaged.end()) {
      out.values.push_back(kept->second);
    } else if (col == "doc_type") {
      std::string type = "chapter";
      if (parent) {
        // Another document under the same parent lends its type; rowid != ?2 leaves out the
        // damaged row itself.
        auto sibling = damaged.opt<std::string>(
            "SELECT doc_type FROM documents WHERE parent_id=?1 AND rowid != ?2 LIMIT 1", *parent, rowid);
        if (sibling.ok() && *sibling) type = **sibling;
      }
      out.values.push_back(text_value(type));
    } else if (col == "position") {
      int64_t position = 0;
      if (parent) {
        // Places the document after its siblings: positions 0, 1 and 4 give 5. With no position to
        // read, MAX is NULL, COALESCE gives -1 and the result is 0.
        auto next = damaged.one<int64_t>(
            "SELECT COALESCE(MAX(position),-1)+1 FROM documents WHERE parent_id=?1", *parent);
        if (next.ok()) position = *next;
      }
      out.values.push_back(int_value(position));
    } else if (col == "created_at" || col == "updated_at") {
      // Restored snapshot content keeps the snapshot's date; with other sources the time of the
      // rebuild stands in for the lost date.
      out.values.push_back(text_value(source.kind == RecoveryKind::Snapshot ? *source.detail
                                                                             : db::now_rfc3339()));
    } else {
      out.values.push_back(default_column_value(info_of(col)));
    }
  }
  // The moves come last because the id, the name and the source are still read while the values
  // are filled in.
  out.report = RecoveredDoc{std::move(id), std::move(name), std::move(source)};
  return out;
}

}  // namespace parvel::recovery
