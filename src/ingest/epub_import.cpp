#include "ingest/epub_import.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "db/documents.hpp"
#include "db/style_store.hpp"
#include "ingest/epub_body.hpp"
#include "ingest/epub_chapters.hpp"
#include "ingest/epub_package.hpp"
#include "ingest/html_title.hpp"
#include "ingest/import_archive.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/xml_reader.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace {

// A page read as HTML, since it is not well-formed XML, is named in the log:
// what a browser makes of broken markup may differ from what its writer meant.
void report_html_page(const std::string& path, const std::optional<std::string>& fault) {
  if (fault) write_app_log("import", "The page " + path + " is not well-formed XML (" + *fault + "); it was read as HTML.");
}

constexpr std::string_view kContainer = "META-INF/container.xml";

// The full-path of the container's first rootfile that has one.
std::optional<std::string> package_path(std::string_view container) {
  platform::XmlPullReader r(container, platform::XmlWhitespace::Trim);
  while (const platform::XmlEvent* e = r.next()) {
    if (e->kind != platform::XmlEventKind::Start && e->kind != platform::XmlEventKind::Empty) continue;
    if (e->name != "rootfile") continue;
    if (const std::string* p = e->attr("full-path")) return *p;
  }
  return std::nullopt;
}

// The soft hyphen as a character reference: how a program writes the breaks
// it sets for its own lines (this program's e-books break long words so for
// the Kindle, and headings by syllables). The book's own soft hyphens stand
// in the text as the character itself.
constexpr std::string_view kSetSoftHyphen = "&#173;";

// An entry's text for the XML readers, or none when it is missing or cannot
// be read; without the soft hyphens a program set, which would otherwise
// come into the text as the writer's own.
std::optional<std::string> entry_text(ImportArchive& archive, const std::string& name) {
  const long i = archive.find(name);
  if (i < 0) return std::nullopt;
  auto bytes = archive.read(static_cast<size_t>(i));
  if (!bytes.ok()) return std::string();
  std::string text = epub_xml_text(*bytes);
  size_t kept = 0;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, kSetSoftHyphen.size(), kSetSoftHyphen) == 0) {
      at += kSetSoftHyphen.size();
      continue;
    }
    text[kept++] = text[at++];
  }
  text.resize(kept);
  return text;
}

// A title element's text as a reader sees it: references decoded, tags
// dropped. Text that does not read as XML stays as written.
std::string decoded_title(const std::string& raw) {
  if (raw.find('&') == std::string::npos && raw.find('<') == std::string::npos) return raw;
  const std::string wrapped = "<t>" + raw + "</t>";
  platform::XmlPullReader r(wrapped, platform::XmlWhitespace::Keep);
  std::string out;
  while (const platform::XmlEvent* e = r.next())
    if (e->kind == platform::XmlEventKind::Text || e->kind == platform::XmlEventKind::CData) out += e->text;
  if (r.failed()) return raw;
  const std::string_view t = tiptap::uni::trim(out);
  return t.empty() ? raw : std::string(t);
}

// Whether the blocks hold any text but headings' (a page of notes taken out
// keeps only its title).
bool holds_text_beyond_headings(const std::vector<tiptap::TiptapNode>& blocks) {
  for (const auto& b : blocks) {
    if (b.type == "heading" || b.type == "subheading" || b.type == "horizontalRule") continue;
    if (b.type == "image") return true;
    std::string text;
    b.append_plain_text(text);
    if (!tiptap::uni::trim(text).empty()) return true;
  }
  return false;
}

// The one picture of blocks that hold nothing else: no text, no caption and
// no second picture (an e-book's own cover page). None otherwise.
tiptap::TiptapNode* lone_picture(std::vector<tiptap::TiptapNode>& blocks) {
  tiptap::TiptapNode* found = nullptr;
  bool other = false;
  auto walk = [&](auto& self, tiptap::TiptapNode& n) -> void {
    if (other) return;
    if (n.text && !tiptap::uni::trim(*n.text).empty()) other = true;
    if (n.type == "image") {
      if (found != nullptr) other = true;
      if (const json::Value* c = n.attr("caption"); c != nullptr && c->is_string() &&
                                                     !tiptap::uni::trim(c->as_string()).empty())
        other = true;
      found = &n;
    }
    for (auto& c : n.content) self(self, c);
  };
  for (auto& b : blocks) walk(walk, b);
  return other ? nullptr : found;
}

// Whether an item's blocks are the e-book's own cover page: nothing but the
// package's cover picture, stored again from the same bytes. The page's copy
// is then dropped and the page shows the cover's own stored file.
bool take_cover_page(std::vector<tiptap::TiptapNode>& blocks, const std::string& cover,
                     const std::filesystem::path& images, std::vector<std::filesystem::path>& written) {
  tiptap::TiptapNode* picture = lone_picture(blocks);
  if (picture == nullptr) return false;
  const std::optional<std::string> src = tiptap::attr_src(*picture);
  if (!src || *src == cover) return false;
  const std::filesystem::path copy = images / *src;
  auto cover_bytes = platform::read_file(images / cover);
  auto copy_bytes = platform::read_file(copy);
  if (!cover_bytes.ok() || !copy_bytes.ok() || cover_bytes->empty() || *copy_bytes != *cover_bytes) return false;
  picture->set_attr("src", json::Value(cover));
  std::error_code ec;
  std::filesystem::remove(copy, ec);
  std::erase(written, copy);
  return true;
}

}  // namespace

std::string file_name_title(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t last = name.rfind('.');
  if (last != std::string_view::npos) {
    const size_t before = last == 0 ? std::string_view::npos : name.rfind('.', last - 1);
    name = before == std::string_view::npos ? name.substr(0, last) : name.substr(before + 1, last - before - 1);
  }
  std::string out(name);
  for (char& c : out)
    if (c == '-' || c == '_') c = ' ';
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

Result<EpubBook> convert_epub(std::string bytes, const std::optional<std::filesystem::path>& images,
                              ImportFiles& files) {
  PARVEL_TRY(ImportArchive archive, ImportArchive::open(std::move(bytes), "EPUB"));

  // Container and package document.
  const long container_index = archive.find(kContainer);
  if (container_index < 0) return Err("No META-INF/container.xml in EPUB");
  PARVEL_TRY(std::string container_bytes, archive.read(static_cast<size_t>(container_index)));
  PARVEL_TRY(std::string container, epub_xml_text_strict(container_bytes));
  const std::optional<std::string> opf_path = package_path(container);
  if (!opf_path) return Err("No rootfile/@full-path found in container.xml");
  const std::string folder = epub_folder_of(*opf_path);
  const long opf_index = archive.find(*opf_path);
  if (opf_index < 0) return Err("Cannot open OPF at " + *opf_path + ": specified file not found in archive");
  auto opf_bytes = archive.read(static_cast<size_t>(opf_index));
  if (!opf_bytes.ok()) return Err("Cannot open OPF at " + *opf_path + ": " + opf_bytes.error());
  PARVEL_TRY(std::string opf, epub_xml_text_strict(*opf_bytes));
  const EpubPackage pkg = read_epub_package(opf);

  std::unordered_map<std::string, std::string> guide_types;
  for (const auto& [href, type] : pkg.guide) guide_types[epub_join(folder, href)] = type;

  // Table of contents: the NCX, else the navigation document.
  EpubTocMap toc;
  auto read_toc = [&](const std::optional<std::string>& id, EpubTocMap (*reader)(std::string_view, std::string_view)) {
    if (!id) return;
    auto item = pkg.manifest.find(*id);
    if (item == pkg.manifest.end()) return;
    if (auto text = entry_text(archive, epub_join(folder, item->second))) toc = reader(*text, folder);
  };
  read_toc(pkg.ncx_id, read_epub_ncx_entries);
  if (toc.empty()) read_toc(pkg.nav_id, read_epub_nav_entries);

  // Spine items in reading order.
  // A manifest href with a fragment names a place in a file, not a file: when
  // that file was read already, reading it again would only repeat it.
  std::vector<EpubSpineItem> items;
  std::unordered_set<std::string> read_paths;
  for (const auto& idref : pkg.spine) {
    auto item = pkg.manifest.find(idref);
    if (item == pkg.manifest.end()) continue;
    const std::string label_key(cut_at_hash(item->second));
    std::string path(cut_at_hash(epub_join(folder, item->second)));
    const bool fragment = item->second.find('#') != std::string::npos;
    if (fragment && read_paths.count(path)) continue;
    std::optional<std::string> text = entry_text(archive, path);
    if (!text) continue;
    std::optional<std::string> title;
    if (!toc.empty()) {
      if (auto t = toc.find(label_key); t != toc.end()) title = t->second;
      else if (auto t2 = toc.find(path); t2 != toc.end()) title = t2->second;
    }
    if (!title)
      if (auto t = extract_html_title(*text)) title = decoded_title(*t);
    if (!title) title = file_name_title(path);
    read_paths.insert(path);
    items.push_back(EpubSpineItem{std::move(path), std::move(*title), std::move(*text)});
  }
  if (items.empty()) return Err("EPUB contained no readable spine items");

  EpubImages pictures(archive);
  EpubImageStore store{&pictures, images, &files.written()};

  // Notes kept in other files than their references: each such file is read
  // first, its notes taken out and kept for the references.
  std::map<std::string, EpubNoteKeys> references;                // spine item -> its note references
  std::map<std::string, std::unordered_set<std::string>> wanted;  // file -> ids
  for (const auto& item : items) {
    EpubNoteKeys& keys = references[item.path];
    keys = epub_note_references(item.xhtml, item.path);
    for (const auto& key : keys) {
      if (!is_outside_note_key(key)) continue;
      const size_t hash = key.find('#');
      wanted[key.substr(0, hash)].insert(key.substr(hash + 1));
    }
  }
  EpubOutsideNotes outside;
  std::map<std::string, std::vector<tiptap::TiptapNode>> read_bodies;  // spine items read for their notes
  std::unordered_set<std::string> notes_pages;                         // spine items that held only notes
  for (const auto& [path, ids] : wanted) {
    const EpubSpineItem* spine_item = nullptr;
    for (const auto& item : items)
      if (item.path == path) spine_item = &item;
    std::optional<std::string> text = spine_item ? std::optional(spine_item->xhtml) : entry_text(archive, path);
    if (!text) continue;
    const EpubNoteKeys keys = spine_item ? references[path] : epub_note_references(*text, path);
    EpubBodyWithNotes read = epub_body_with_notes(*text, path, store, keys, ids, outside, spine_item == nullptr);
    report_html_page(path, read.xml_fault);
    const bool took_notes = !read.taken.empty();
    outside.merge(read.taken);
    if (spine_item == nullptr) continue;
    // Read once, so that its pictures are stored once. A file that held
    // nothing but the notes (and their headings) is no chapter of its own.
    if (took_notes && !holds_text_beyond_headings(read.blocks)) notes_pages.insert(path);
    else read_bodies[path] = std::move(read.blocks);
  }

  // Bodies, then chapters.
  EpubBook book;
  book.title = pkg.title;
  if (pkg.cover_id && images) {
    if (auto item = pkg.manifest.find(*pkg.cover_id); item != pkg.manifest.end()) {
      const std::string path(cut_at_hash(epub_join(folder, item->second)));
      if (const std::string* cover = pictures.find(path))
        if (auto saved = save_imported_image(*cover, *images, files.written())) book.cover = saved->file_name;
    }
  }
  for (const auto& item : items) {
    if (notes_pages.count(item.path)) continue;
    std::vector<tiptap::TiptapNode> nodes;
    if (auto done = read_bodies.find(item.path); done != read_bodies.end()) {
      nodes = std::move(done->second);
    } else {
      EpubBodyWithNotes read = epub_body_with_notes(item.xhtml, item.path, store, references[item.path], {}, outside);
      report_html_page(item.path, read.xml_fault);
      nodes = std::move(read.blocks);
    }
    // The e-book's own cover page is kept apart: it goes when its picture
    // becomes the project's cover (see insert_epub_book).
    if (!book.cover_page && book.cover && images && take_cover_page(nodes, *book.cover, *images, files.written())) {
      auto pages = epub_item_to_chapters(item, std::move(nodes), guide_types);
      if (pages.size() == 1) {
        book.cover_page = std::move(pages.front());
        book.cover_page_at = book.chapters.size();
        continue;
      }
      for (auto& c : pages) book.chapters.push_back(std::move(c));
      continue;
    }
    for (auto& c : epub_item_to_chapters(item, std::move(nodes), guide_types)) book.chapters.push_back(std::move(c));
  }
  take_book_title_page(book.chapters, book.title);
  if (book.cover_page) {
    // Title-only pages merge with what follows on their own side of it.
    const auto at = book.chapters.begin() + static_cast<std::ptrdiff_t>(book.cover_page_at);
    std::vector<ImportedChapter> before = merge_title_only_chapters({std::make_move_iterator(book.chapters.begin()),
                                                                     std::make_move_iterator(at)});
    std::vector<ImportedChapter> after =
        merge_title_only_chapters({std::make_move_iterator(at), std::make_move_iterator(book.chapters.end())});
    book.cover_page_at = before.size();
    book.chapters = std::move(before);
    for (auto& c : after) book.chapters.push_back(std::move(c));
  } else {
    book.chapters = merge_title_only_chapters(std::move(book.chapters));
  }
  return book;
}

Result<std::string> insert_epub_book(db::Connection& conn, std::string_view parent_id, const EpubBook& book,
                                     ImportFiles& files) {
  return commit_import(conn, files, [&](db::Connection& c) -> Result<std::string> {
    auto count = db::count_child_documents(c, parent_id);
    const std::string folder_id = new_uuid_string();
    const std::string name = book.title.empty() ? import_folder_name() : book.title;
    PARVEL_CHECK(db::insert_document(
        c, new_document_record(folder_id, std::string(parent_id), name, "", "folder", count.ok() ? *count : 0, "", "")));
    bool cover_taken = false;
    if (book.cover) {
      PARVEL_TRY(theme_config::ProjectStyleConfig style, db::load_project_style(c));
      if (tiptap::uni::trim(style.book_metadata.cover_image_path).empty()) {
        style.book_metadata.cover_image_path = *book.cover;
        PARVEL_CHECK(db::store_project_style(c, style));
        cover_taken = true;
      } else if (!book.cover_page) {
        // The project keeps its own cover: the stored copy is not needed.
        auto& written = files.written();
        for (auto it = written.begin(); it != written.end(); ++it) {
          if (it->filename() != *book.cover) continue;
          std::error_code ec;
          std::filesystem::remove(*it, ec);
          written.erase(it);
          break;
        }
      }
    }
    // The e-book's own cover page goes when its picture became the cover;
    // under a project that keeps its own cover it stays, as the only place
    // the picture shows.
    if (book.cover_page && !cover_taken) {
      std::vector<ImportedChapter> chapters = book.chapters;
      chapters.insert(chapters.begin() + static_cast<std::ptrdiff_t>(std::min(book.cover_page_at, chapters.size())),
                      *book.cover_page);
      PARVEL_CHECK(insert_imported_chapters(chapters, c, folder_id));
    } else {
      PARVEL_CHECK(insert_imported_chapters(book.chapters, c, folder_id));
    }
    return folder_id;
  });
}

Result<std::string> import_epub(const ImportSource& source) {
  PARVEL_TRY(std::string bytes, read_import_file(source.source_path));
  ImportFiles files;
  PARVEL_TRY(EpubBook book, convert_epub(std::move(bytes), source.assets_dir, files));
  return insert_epub_book(*source.conn, source.draft_folder_id, book, files);
}

}  // namespace parvel::ingest
