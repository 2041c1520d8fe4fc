#include "ingest/import_job.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include <map>
#include <system_error>
#include <unordered_map>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/importers.hpp"
#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/chapter_kinds.hpp"

namespace parvel::ingest {

namespace fs = std::filesystem;

ImportUnderWay::ImportUnderWay(const std::optional<fs::path>& pictures_folder) {
  if (!pictures_folder) return;
  static std::atomic<uint64_t> counter{0};
  const fs::path marker = *pictures_folder / (std::string(kImportMarkerPrefix) + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter++));
  std::error_code ec;
  fs::create_directories(*pictures_folder, ec);
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  if (out) marker_ = marker;
}

ImportUnderWay::~ImportUnderWay() {
  if (marker_.empty()) return;
  std::error_code ec;
  fs::remove(marker_, ec);
}

Result<std::string> import_manuscript_job(ManuscriptImportRequest request) {
  const ImportUnderWay under_way(request.assets_dir);
  PARVEL_TRY(db::Connection conn, db::open_project_db_truncate(request.project_path));
  ImportSource source;
  source.source_path = std::move(request.source_path);
  source.conn = &conn;
  source.draft_folder_id = std::move(request.draft_folder_id);
  source.research_folder_id = std::move(request.research_folder_id);
  source.assets_dir = std::move(request.assets_dir);
  if (request.project_path.has_parent_path()) source.project_dir = request.project_path.parent_path();
  return import_manuscript_file(source);
}

std::string import_extension(std::string_view source_path) {
  const std::string name = fs::path(std::string(source_path)).filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  if (!platform::is_valid_utf8(ext)) return "";
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

Result<std::string> import_manuscript_file(const ImportSource& source) {
  const std::string ext = import_extension(source.source_path);
  auto existing = existing_document_ids(*source.conn);
  const Importer* importer = importer_for_extension(ext);
  if (importer == nullptr) return Err("Unsupported file type: ." + ext);
  auto result = (*importer)(source);
  if (result.ok()) fix_imported_prologue_epilogue(*source.conn, existing);
  return result;
}

std::unordered_set<std::string> existing_document_ids(db::Connection& conn) {
  auto ids = conn.all<std::string>("SELECT id FROM documents");
  if (!ids.ok()) return {};
  return std::unordered_set<std::string>(ids->begin(), ids->end());
}

namespace {
struct Row {
  std::string id;
  std::optional<std::string> parent_id;
  std::string name;
  std::string doc_type;
};
}  // namespace

void fix_imported_prologue_epilogue(db::Connection& conn, const std::unordered_set<std::string>& existing) {
  auto rows = conn.all_map<Row>(
      "SELECT id, parent_id, name, doc_type FROM documents ORDER BY position", [](const db::Row& r) -> Result<Row> {
        Row row;
        PARVEL_CHECK(r.read_all(row.id, row.parent_id, row.name, row.doc_type));
        return row;
      });
  if (!rows.ok()) return;
  std::unordered_map<std::string, std::string> type_of;
  std::unordered_set<std::string> parents;
  for (const auto& r : *rows) {
    type_of[r.id] = r.doc_type;
    if (r.parent_id) parents.insert(*r.parent_id);
  }
  for (const auto& r : *rows) {
    if (!existing.empty() && existing.count(r.id)) continue;
    const std::string lower = tiptap::uni::to_lower(tiptap::uni::trim(r.name));
    if (lower != "prologue" && lower != "epilogue") continue;
    if (r.parent_id) {
      auto it = type_of.find(*r.parent_id);
      if (it != type_of.end() && it->second == "chapter") continue;
    }
    if (r.doc_type != "chapter" && r.doc_type != "scene") continue;
    if (r.doc_type == "scene") {
      if (parents.count(r.id)) continue;
      bool chapter_sibling = false;
      for (const auto& o : *rows) {
        if (o.id != r.id && o.doc_type == "chapter" && o.parent_id == r.parent_id) {
          chapter_sibling = true;
          break;
        }
      }
      if (!chapter_sibling) continue;
      if (!db::convert_document_type(conn, r.id, "chapter").ok()) continue;
      // Only the rows that turn into chapters have their content read.
      if (auto content = db::read_document_content(conn, r.id); content.ok()) {
        if (auto doc = tiptap::read_doc_json(*content); doc.ok()) {
          const size_t before = doc->content.size();
          drop_leading_title_node(doc->content, r.name);
          if (doc->content.size() != before)
            (void)db::write_document_content(conn, r.id, tiptap::doc_json_from_nodes(*doc));
        }
      }
    }
    (void)conn.execute("UPDATE documents SET chapter_kind=?1 WHERE id=?2 AND doc_type='chapter'", lower, r.id);
  }
}

std::string import_folder_name() {
  std::string stamp = db::now_rfc3339().substr(0, 16);  // YYYY-MM-DDTHH:MM
  stamp[10] = ' ';
  return "Imported " + stamp;
}

void ImportFiles::discard() {
  for (const auto& p : written_) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  written_.clear();
}

Result<std::string> commit_import(db::Connection& conn, ImportFiles& files,
                                  const std::function<Result<std::string>(db::Connection&)>& insert) {
  auto fail = [&](std::string text) -> Result<std::string> {
    files.discard();
    return Err(std::move(text));
  };
  auto tx = conn.transaction_immediate();
  if (!tx.ok()) return fail(tx.error());
  auto id = insert(conn);
  if (!id.ok()) {
    tx->rollback();
    return fail(id.error());
  }
  if (auto st = tx->commit(); !st.ok()) return fail(st.error());
  files.keep();
  return id;
}

std::string imported_content(std::vector<tiptap::TiptapNode> nodes) {
  if (nodes.empty()) return "";
  tiptap::TiptapDoc doc;
  doc.content = std::move(nodes);
  return tiptap::doc_json_from_nodes(doc);
}

Result<std::string> insert_imported_document(db::Connection& conn, std::string_view parent_id, std::string_view name,
                                             std::vector<tiptap::TiptapNode> nodes, std::string_view doc_type) {
  headings_to_subheadings(nodes);
  if (typst_markup::is_front_matter_kind(doc_type) || typst_markup::is_back_matter_kind(doc_type)) drop_leading_title_node(nodes, name);
  std::string id = new_uuid_string();
  auto count = db::count_child_documents(conn, parent_id);
  const int32_t position = count.ok() ? *count : 0;
  db::Document d = new_document_record(id, std::string(parent_id), std::string(name),
                                       imported_content(std::move(nodes)), std::string(doc_type), position, "", "");
  PARVEL_CHECK(db::insert_document(conn, d));
  return id;
}

Status insert_imported_chapters(const std::vector<ImportedChapter>& chapters, db::Connection& conn,
                                std::string_view parent_id) {
  int32_t position = 0;
  for (const auto& ch : chapters) {
    std::vector<tiptap::TiptapNode> nodes = ch.nodes;
    headings_to_subheadings(nodes);
    db::Document d = new_document_record(new_uuid_string(), std::string(parent_id), ch.name,
                                         imported_content(std::move(nodes)), ch.doc_type, position++, ch.synopsis, "");
    PARVEL_CHECK(db::insert_document(conn, d));
  }
  return {};
}

}  // namespace parvel::ingest
