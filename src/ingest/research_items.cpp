/*
 * Puts research material into the project folder and records it in the database. Each store
 * function picks a fresh id, makes sure the target folder exists, writes or copies the file and
 * only then inserts the document through insert_last, so a failed write leaves no document behind.
 * A web archive is first reduced to its page text, title and address and then takes the same path
 * as any other web page.
 */
#include "ingest/research_items.hpp"

#include <system_error>

#include "db/clock.hpp"
#include "db/collections.hpp"
#include "ingest/html_title.hpp"
#include "platform/ascii.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/unicode.hpp"
#include "web_page/webarchive.hpp"

namespace parvel::ingest {

namespace fs = std::filesystem;

namespace {

struct KindRow {
  std::string_view extension;
  ResearchFileKind kind;
};

// Extensions stand here without the dot and in lower case, because classify_research_file compares
// them exactly; an entry written "PDF" would not match after the callers' lower-casing. The folder
// names become part of the stored paths. All three views point at string literals, so a row can be
// copied out freely.
constexpr KindRow kKinds[] = {
    {"md", {"text", "files", "text/markdown"}},
    {"txt", {"text", "files", "text/plain"}},
    {"pdf", {"pdf", "files", "application/pdf"}},
    {"docx", {"docx", "files", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
    {"jpg", {"image", "images", "image/jpeg"}},
    {"jpeg", {"image", "images", "image/jpeg"}},
    {"png", {"image", "images", "image/png"}},
    {"gif", {"image", "images", "image/gif"}},
    {"webp", {"image", "images", "image/webp"}},
    {"avif", {"image", "images", "image/avif"}},
    {"svg", {"image", "images", "image/svg+xml"}},
};
constexpr ResearchFileKind kOther = {"other", "files", "application/octet-stream"};

Status make_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err(platform::error_code_text(ec));
  return {};
}

// A research document as every store of this file makes it.
db::Document research_document(std::string id, std::string_view parent_id, std::string_view name,
                               std::string file_path, std::string_view file_type, std::string_view mime_type) {
  db::Document d;
  d.id = std::move(id);
  d.parent_id = std::string(parent_id);
  d.name = std::string(name);
  d.doc_type = "imported";
  d.file_path = std::move(file_path);
  d.file_type = std::string(file_type);
  d.mime_type = std::string(mime_type);
  d.linked_entry_ids = "[]";
  d.show_heading = true;
  return d;
}

// Last under the parent, both times now.
Result<db::Document> insert_last(db::Connection& conn, db::Document d) {
  // The position is the number of children before the insert, so a parent with three children
  // gives 3. The parent id is dereferenced without a check; research_document has set it.
  PARVEL_TRY(d.position, db::count_child_documents(conn, *d.parent_id));
  d.created_at = d.updated_at = db::now_rfc3339();
  PARVEL_CHECK(db::insert_document(conn, d));
  return d;
}

std::string stored_name(const std::string& id, std::string_view extension) {
  return extension.empty() ? id : id + "." + std::string(extension);
}

}  // namespace

ResearchFileKind classify_research_file(std::string_view lower_extension) {
  for (const auto& row : kKinds)
    if (row.extension == lower_extension) return row.kind;
  return kOther;
}

Result<db::Document> import_research_bytes(db::Connection& conn, const fs::path& project_dir, std::string_view title,
                                           std::string_view extension, std::string_view bytes,
                                           std::string_view parent_id) {
  const std::string ext = platform::ascii_lower(extension);
  const ResearchFileKind kind = classify_research_file(ext);
  std::string id = db::new_id();
  const std::string name = stored_name(id, ext);
  const fs::path dir = project_dir / "research" / kind.folder;
  PARVEL_CHECK(make_folder(dir));
  PARVEL_CHECK(platform::write_file(dir / name, bytes));
  // The path is put together with "/" by hand instead of from `dir`, so the stored text does not
  // depend on the platform's separator. The id can be moved away because `name` was built from it
  // before.
  return insert_last(conn, research_document(std::move(id), parent_id, title,
                                             "research/" + std::string(kind.folder) + "/" + name, kind.file_type,
                                             kind.mime_type));
}

Result<db::Document> import_research_file_into(db::Connection& conn, const fs::path& project_dir,
                                               const fs::path& source, std::string_view parent_id) {
  // Names that are not valid text count as none.
  std::string ext = source.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // An extension that is not UTF-8 is dropped, which makes the file an "other" one stored under
  // its bare id. "Photo.JPG", on the other hand, is stored under "images" with the extension
  // "jpg", while the document keeps the name "Photo.JPG".
  if (!platform::is_valid_utf8(ext)) ext.clear();
  ext = platform::to_lower_full(ext);
  std::string name = source.filename().string();
  if (name.empty() || !platform::is_valid_utf8(name)) name = "file";
  const ResearchFileKind kind = classify_research_file(ext);
  const std::string copy = stored_name(db::new_id(), ext);
  const fs::path dir = project_dir / "research" / kind.folder;
  PARVEL_CHECK(make_folder(dir));
  std::error_code ec;
  fs::copy_file(source, dir / copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return Err(platform::error_code_text(ec));
  // This is a second new id: the file's name holds the first, so the copy is found through the
  // document's file path and not from its id.
  return insert_last(conn, research_document(db::new_id(), parent_id, name,
                                             "research/" + std::string(kind.folder) + "/" + copy, kind.file_type,
                                             kind.mime_type));
}

Result<db::Document> insert_web_page_document(db::Connection& conn, const fs::path& project_dir,
                                              std::string_view title, std::string_view page_text,
                                              const std::optional<std::string>& source_url,
                                              std::string_view parent_id) {
  std::string id = db::new_id();
  const std::string file = id + ".html";
  const fs::path dir = project_dir / "research" / "pages";
  PARVEL_CHECK(make_folder(dir));
  PARVEL_CHECK(platform::write_file(dir / file, page_text));
  db::Document d = research_document(std::move(id), parent_id, title, "research/pages/" + file, "webpage", "text/html");
  d.source_url = source_url;
  return insert_last(conn, std::move(d));
}

Result<db::Document> import_webarchive(db::Connection& conn, const fs::path& project_dir, std::string_view name,
                                       std::string_view bytes, std::string_view parent_id) {
  PARVEL_TRY(web_page::WebArchive archive, web_page::read_webarchive(bytes));
  const std::string page = platform::to_valid_utf8(archive.main_resource.data);
  std::string title;
  // Trimming only decides whether the name is blank; a name such as " Notes " is kept with its
  // spaces. When the page has no title either, the address serves, and that may be empty.
  if (!db::trim_unicode(name).empty()) {
    title = std::string(name);
  } else if (auto t = extract_html_title(page)) {
    title = std::move(*t);
  } else {
    title = archive.main_resource.url;
  }
  std::optional<std::string> source;
  // An archive without an address gives a document without a source URL instead of one with an
  // empty text.
  if (!archive.main_resource.url.empty()) source = archive.main_resource.url;
  return insert_web_page_document(conn, project_dir, title, page, source, parent_id);
}

}  // namespace parvel::ingest
