/*
 * Fills and edits the research tree: folders, imported files, saved pages, and pages and pictures
 * fetched from the web. File imports take the project file and the database under one joint lock,
 * so that folder and connection belong together. Web requests run after the guards taken here have
 * been released, so a slow site does not hold up other commands. What may have changed during a
 * download, such as the parent folder or the document itself, is therefore checked again under the
 * database lock before the answer is given.
 */
#include "main/bodies/research_bodies.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "db/clock.hpp"
#include "ingest/html_title.hpp"
#include "ingest/research_items.hpp"
#include "main/bodies/binder_bodies.hpp"
#include "main/bodies/project_images.hpp"
#include "platform/file_io.hpp"
#include "platform/http.hpp"
#include "platform/os_error.hpp"
#include "platform/picture/picture.hpp"
#include "platform/unicode.hpp"
#include "web_page/page_fetch.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoProject = "No project open";
constexpr const char* kCannotDetermine = "Cannot determine project directory";
constexpr const char* kCannotResolve = "Cannot resolve project directory";
constexpr const char* kBadLink = "That link doesn't look right. Copy it from your browser's address bar and try again.";
constexpr const char* kOnlyHttp = "Only http/https URLs are supported";
constexpr const char* kNotAPicture =
    "That address doesn't lead to a picture (the website sent a web page or another kind of file), so nothing was "
    "added. Open the picture on its own in your browser, copy its address from the address bar and try again.";
constexpr const char* kPictureDoesNotDecode =
    "What that address sent begins like a picture but cannot be read as one (it may be damaged or cut short), so "
    "nothing was added. Open the picture on its own in your browser and try again, or save it and add it from "
    "your computer.";
constexpr const char* kBadArchive = "Couldn't read that Web Archive file. It may be corrupted or empty.";
constexpr const char* kUnknownSavedKind =
    "Parvel can't open that kind of file. In your browser, right-click the page, choose Print, and save it as a "
    "PDF. Then import the PDF.";
constexpr const char* kNotFound = "Document not found";
constexpr const char* kNoSourceUrl = "Document has no source URL";
// Saved pages are read whole; a larger file is refused with the reader's text.
constexpr size_t kMaxSavedPageBytes = size_t{512} << 20;

// The folder of the open project file, with the command's own text for a
// path without one.
Result<fs::path> project_dir(const std::optional<fs::path>& file, const char* no_parent) {
  if (!file) return Err(kNoProject);
  if (!file->has_parent_path()) return Err(no_parent);
  return file->parent_path();
}

// The lock ends with this call and the caller gets a copy of the path, so the open project may
// change before that path is used.
Result<fs::path> current_project_dir(AppState& state, const char* no_parent) {
  PARVEL_TRY(auto file, state.current_file.lock());
  return project_dir(*file, no_parent);
}

bool http_or_https(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The extension of a path without its dot, lower-cased; empty when it has
// none or it is not valid text.
std::string lower_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (!platform::is_valid_utf8(ext)) return "";
  return platform::to_lower_full(ext);
}

// A stored relative path that stays inside the project folder, also after
// links are followed: no root, no "..", and its folder resolves inside.
Result<fs::path> confined_page_path(const fs::path& folder, const std::string& relative) {
  const fs::path rel(relative);
  const Err refused("The stored page path leaves the project folder: " + relative);
  // Joining a path that has a root would discard `folder` altogether, so this must come before the
  // join.
  if (rel.has_root_path()) return refused;
  // A ".." is refused wherever it stands, even in "a/../b", which would end up inside the folder
  // again.
  for (const auto& part : rel)
    if (part == "..") return refused;
  const fs::path target = folder / rel;
  std::error_code ec;
  // Both sides are resolved the same way, so a project folder that is itself reached through a
  // link still compares equal.
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return Err(platform::error_code_text(ec));
  // Only the folder part is resolved. The last component may be a link, but replace_file renames
  // over it, which replaces the link and leaves what it points to alone.
  const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return Err(platform::error_code_text(ec));
  auto b = base.begin();
  auto p = parent.begin();
  // Compared by component, not as text: with the project in /books/a and a "pages" link leading to
  // /books/ab, the text prefix would match, but "ab" differs from "a" and the path is refused.
  for (; b != base.end(); ++b, ++p)
    if (p == parent.end() || *p != *b) return refused;
  return target;
}

// Replaces the file through a temporary file beside it.
Status replace_file(const fs::path& target, std::string_view text) {
  // The earlier file stays whole until the rename, so a failed write loses nothing. The process id
  // and counter keep simultaneous writers off one temporary file.
  static std::atomic<uint64_t> counter{0};
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." +
                                                std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part");
  std::error_code ec;
  if (Status st = platform::write_file(temp, text); !st.ok()) {
    fs::remove(temp, ec);
    return st;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Err(platform::error_code_text(ec));
  }
  return {};
}

}  // namespace

// ---- Research tree ----

Result<std::vector<db::Document>> get_research_items(AppState& state, std::string parent_id) {
  PARVEL_TRY(auto conn, state.db.lock());
  return db::load_child_documents(conn->conn(), parent_id);
}

Result<std::vector<db::Document>> get_all_research_items(AppState& state) { return get_all_documents(state); }

Result<db::Document> create_research_folder(AppState& state, std::string parent_id, std::string name) {
  PARVEL_TRY(auto conn, state.db.lock());
  PARVEL_CHECK(db::parent_still_there(conn->conn(), parent_id));
  db::Document d;
  // The child count serves as the position, which puts the new folder last: with children at 0, 1
  // and 2 it gets 3. It has to be read before parent_id is moved into the document.
  PARVEL_TRY(d.position, db::count_child_documents(conn->conn(), parent_id));
  d.created_at = d.updated_at = db::now_rfc3339();
  d.id = db::new_id();
  d.parent_id = std::move(parent_id);
  d.name = std::move(name);
  d.doc_type = "folder";
  PARVEL_CHECK(db::insert_document(conn->conn(), d));
  return d;
}

Status rename_research_item(AppState& state, std::string id, std::string name) {
  return update_document_name(state, std::move(id), std::move(name));
}

Status move_research_item(AppState& state, std::string id, std::string new_parent_id, int32_t position) {
  return move_document(state, std::move(id), std::move(new_parent_id), position);
}

Status delete_research_item(AppState& state, std::string id) { return delete_document(state, std::move(id)); }

// ---- Files ----

Result<db::Document> import_research_file(AppState& state, std::string source_path) {
  PARVEL_TRY(auto both, lock_file_and_db(state));
  PARVEL_TRY(fs::path folder, project_dir(*both.file, kCannotDetermine));
  // No parent is given here, so the file goes into the system research folder, which is made sure
  // of first.
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(both.db->conn()));
  return ingest::import_research_file_into(both.db->conn(), folder, source_path, ids.research);
}

Result<db::Document> import_research_file_to(AppState& state, std::string source_path, std::string parent_id) {
  PARVEL_TRY(auto both, lock_file_and_db(state));
  PARVEL_TRY(fs::path folder, project_dir(*both.file, kCannotResolve));
  // Checked under the same lock as the insert, so the parent cannot go away in between through
  // this connection.
  PARVEL_CHECK(db::parent_still_there(both.db->conn(), parent_id));
  return ingest::import_research_file_into(both.db->conn(), folder, source_path, parent_id);
}

// Answers a file path as text, with no scheme in front, and does not look whether the file exists.
Result<std::string> get_research_file_url(AppState& state, std::string relative_path) {
  PARVEL_TRY(fs::path folder, current_project_dir(state, kCannotDetermine));
  return platform::to_valid_utf8((folder / relative_path).string());
}

// Reads the note a browser leaves in a page it saves. Only the first marker in the text is looked
// at.
std::optional<std::string> saved_page_address(std::string_view html) {
  static constexpr std::string_view kMarker = "saved from url=(";
  const size_t mark = html.find(kMarker);
  if (mark == std::string_view::npos) return std::nullopt;
  const size_t close = html.find(')', mark + kMarker.size());
  if (close == std::string_view::npos) return std::nullopt;
  // The number in the parentheses is skipped, not used: after "saved from url=(0014)" the address
  // starts right behind the ")" and runs to the next white space or the end of the text.
  const size_t start = close + 1;
  size_t end = start;
  while (end < html.size()) {
    // U8_NEXT counts in int32_t, so the text must stay below 2 GiB. The 512 MiB limit on the file
    // read by import_saved_webpage leaves room for that even if each byte grew to three.
    int32_t i = static_cast<int32_t>(end);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(html.data()), i, static_cast<int32_t>(html.size()), c);
    // Malformed bytes give a negative value and stay part of the run. The index still moves on by
    // at least one byte, so the loop ends.
    if (c >= 0 && u_isUWhiteSpace(c)) break;
    end = static_cast<size_t>(i);
  }
  std::string run(html.substr(start, end - start));
  // A page saved from a local file or under another scheme counts as having no address.
  if (!http_or_https(run)) return std::nullopt;
  return run;
}

Result<db::Document> import_saved_webpage(AppState& state, std::string source_path, std::string parent_id) {
  PARVEL_TRY(auto both, lock_file_and_db(state));
  PARVEL_TRY(fs::path folder, project_dir(*both.file, kCannotResolve));
  { auto released = std::move(both.file); }
  // The file lock ended with the block above, since only the folder was needed from it. The
  // database guard lasts to the end of the function, so the parent checked next is still there at
  // the insert.
  db::Connection& conn = both.db->conn();
  PARVEL_CHECK(db::parent_still_there(conn, parent_id));
  const fs::path source(source_path);
  PARVEL_TRY(std::string bytes, platform::read_file(source, kMaxSavedPageBytes));
  const std::string ext = lower_extension(source);
  std::string title = source.stem().string();
  // The file's own name is the title for PDFs and the one handed to the archive import; an HTML
  // page's title element replaces it.
  if (title.empty() || !platform::is_valid_utf8(title)) title = "Web Page";
  if (ext == "pdf") return ingest::import_research_bytes(conn, folder, title, "pdf", bytes, parent_id);
  if (ext == "htm" || ext == "html") {
    // Made valid text before anything is searched, and this converted text, not the raw bytes, is
    // what gets stored.
    std::string page = platform::to_valid_utf8(bytes);
    const std::optional<std::string> address = saved_page_address(page);
    if (auto t = ingest::extract_html_title(page)) title = std::move(*t);
    return ingest::insert_web_page_document(conn, folder, title, page, address, parent_id);
  }
  if (ext == "webarchive") {
    auto doc = ingest::import_webarchive(conn, folder, title, bytes, parent_id);
    // The import's own error is dropped for one sentence the user can act on.
    if (!doc.ok()) return Err(kBadArchive);
    return doc;
  }
  return Err(kUnknownSavedKind);
}

// ---- Web ----

Result<db::Document> fetch_web_snapshot(AppState& state, std::string url, std::string parent_id) {
  if (!http_or_https(url)) return Err(kBadLink);
  PARVEL_TRY(web_page::WebClient client, web_page::build_web_client());
  PARVEL_TRY(std::string page, web_page::fetch_web_page(client, url));
  // A page without a title is listed under its address.
  std::string title = ingest::extract_html_title(page).value_or(url);
  // Looked up after the download, so the page goes to the project open by then; the parent check
  // below refuses it when that project lacks the parent.
  PARVEL_TRY(fs::path folder, current_project_dir(state, kCannotDetermine));
  PARVEL_TRY(auto conn, state.db.lock());
  PARVEL_CHECK(db::parent_still_there(conn->conn(), parent_id));
  return ingest::insert_web_page_document(conn->conn(), folder, title, page, url, parent_id);
}

Result<db::Document> reload_web_snapshot(AppState& state, std::string id) {
  db::Document doc;
  fs::path folder;
  {
    // The row and the folder are copied out within this block, so both locks are free again before
    // the download starts.
    PARVEL_TRY(auto both, lock_file_and_db(state));
    PARVEL_TRY(std::optional<db::Document> found, db::load_document(both.db->conn(), id));
    if (!found) return Err(kNotFound);
    doc = std::move(*found);
    PARVEL_TRY(folder, project_dir(*both.file, kCannotDetermine));
  }
  if (!doc.source_url) return Err(kNoSourceUrl);
  // Checked before the request, so a refused path costs no download.
  PARVEL_TRY(fs::path target, confined_page_path(folder, doc.file_path));
  PARVEL_TRY(web_page::WebClient client, web_page::build_web_client());
  PARVEL_TRY(std::string page, web_page::fetch_web_page(client, *doc.source_url));
  // Reached only after a successful download, so a failed request leaves the earlier snapshot in
  // place. Only the file is rewritten; nothing here updates the row.
  PARVEL_CHECK(replace_file(target, page));
  PARVEL_TRY(auto conn, state.db.lock());
  // Loaded afresh, because the document may have been renamed, moved or deleted while the page was
  // coming in.
  PARVEL_TRY(std::optional<db::Document> after, db::load_document(conn->conn(), id));
  if (!after) return Err(kNotFound);
  return std::move(*after);
}

std::string picture_extension_for(const std::optional<std::string>& content_type) {
  std::string_view value = "image/png";
  if (content_type) {
    bool plain = true;
    for (char c : *content_type) {
      const auto b = static_cast<unsigned char>(c);
      // One control or non-ASCII byte, tab excepted, makes the whole header count as absent, which
      // leaves "image/png".
      if (b != '\t' && (b < 0x20 || b > 0x7E)) plain = false;
    }
    if (plain) value = *content_type;
  }
  const size_t first = value.find('/');
  if (first == std::string_view::npos) return "png";
  std::string_view subtype = value.substr(first + 1);
  // Anything from a second slash on is cut: "image/gif/x" gives "gif". The subtype must then match
  // exactly, and what matches nothing becomes "png".
  subtype = subtype.substr(0, subtype.find('/'));
  if (subtype == "jpeg" || subtype == "jpg") return "jpg";
  if (subtype == "gif") return "gif";
  if (subtype == "svg+xml") return "svg";
  if (subtype == "webp") return "webp";
  if (subtype == "avif") return "avif";
  return "png";
}

Result<std::string> fetched_picture_extension(std::string_view bytes, const std::optional<std::string>& content_type) {
  // The first bytes decide before the header is looked at. Naming a format here does not accept
  // it: tiff, bmp and heic are named too, though check_image_extension takes none of them.
  switch (platform::sniff_picture(bytes)) {
    case platform::PictureFormat::Png: return std::string("png");
    case platform::PictureFormat::Jpeg: return std::string("jpg");
    case platform::PictureFormat::Gif: return std::string("gif");
    case platform::PictureFormat::Webp: return std::string("webp");
    case platform::PictureFormat::Tiff: return std::string("tiff");
    case platform::PictureFormat::Bmp: return std::string("bmp");
    case platform::PictureFormat::Unknown: break;
  }
  // ISO media files: "ftyp" and the major brand after the box size.
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") {
    // Bytes 0 to 3 hold the box size, 4 to 7 "ftyp" and 8 to 11 the brand, hence the minimum of
    // 12.
    const std::string_view brand = bytes.substr(8, 4);
    if (brand == "avif" || brand == "avis") return std::string("avif");
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "mif1")
      return std::string("heic");
  }
  std::string_view text = bytes;
  // A byte order mark and blanks may come before the markup, so they are skipped for the
  // comparison only. XML of any kind is called svg here; whether it can be kept as a drawing is
  // settled in check_image_extension.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  if (picture_extension_for(content_type) == "svg" || text.starts_with("<?xml") || text.starts_with("<svg"))
    return std::string("svg");
  return Err(kNotAPicture);
}

Result<std::string> fetch_and_upload_image(AppState& state, std::string url) {
  if (!http_or_https(url)) return Err(kOnlyHttp);
  // Asked before the folder is touched and before anything is downloaded.
  PARVEL_CHECK(refuse_when_held_read_only(state));
  fs::path assets;
  {
    // The older folders are emptied into assets while the file lock is held. The path is fixed
    // here, so the picture lands in this project's folder even if another one is opened during the
    // download.
    PARVEL_TRY(auto file, state.current_file.lock());
    PARVEL_TRY(assets, resolve_project_assets_dir(*file));
  }
  PARVEL_TRY(web_page::WebClient client, web_page::build_web_client());
  PARVEL_TRY(platform::HttpResponse resp, web_page::fetch_picture(client, url));
  // The server's word on what it sent is not taken: the bytes pass the checks
  // of an uploaded picture under the extension of what they are.
  PARVEL_TRY(std::string ext, fetched_picture_extension(resp.body, resp.content_type));
  // Bytes that only begin like a picture (damaged, cut short, or another file
  // with a picture's first bytes) are not kept: the picture must read as one
  // before its size is taken from it, and must decode.
  if (ext == "avif") {
    // AVIF has only this check: the decoding step further down leaves it out, as it does svg.
    if (!platform::is_whole_avif(resp.body)) return Err(kPictureDoesNotDecode);
  } else if (ext != "svg" && !platform::open_picture_bytes(resp.body, UINT64_MAX).ok()) {
    return Err(kPictureDoesNotDecode);
  }
  // The body is moved away here, so the steps below work on `image` alone.
  PARVEL_TRY(CheckedImage image, check_image_extension(ext, std::move(resp.body)));
  // Tests the extension that came back, not `ext`: a drawing turned into a PNG is decoded like any
  // other picture.
  if (image.extension != "svg" && image.extension != "avif") {
    auto decoded = platform::sniff_picture(image.bytes) == platform::PictureFormat::Bmp
                       ? platform::decode_bmp(image.bytes)
                       : platform::decode_picture(image.bytes);
    if (!decoded.ok()) return Err(kPictureDoesNotDecode);
  }
  PARVEL_TRY(std::string name, store_content_addressed(assets, image.bytes, image.extension));
  // The query is cut off so that it stays out of the name: a last part "my-cat.png?w=200" is shown
  // as "my cat". Without a "?" the whole address is kept.
  const std::string_view address = std::string_view(url).substr(0, url.find('?'));
  if (auto display = display_name_from_file_name(address)) {
    // The picture is already stored by now, so a database that cannot be locked costs only the
    // display name, not the upload.
    if (auto conn = state.db.lock(); conn.ok()) remember_image_display_name((*conn)->conn(), name, *display);
  }
  return name;
}

}  // namespace parvel::bodies
