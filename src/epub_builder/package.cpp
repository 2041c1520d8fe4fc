/*
 * Turns one compile of a book into a finished EPUB, in an order that matters. Documents are pruned
 * and language and direction set, then fonts and the style sheet go into the archive. Section
 * pages are written next but held in memory, because notes, index entries and final picture names
 * are known only after the pages exist. The patched pages are then archived, followed by the
 * navigation files and the package document, which list what came before. Links, anchors, notes
 * and citations reach the page writers through per-thread state, so the steps have to stay on one
 * thread.
 */
#include "epub_builder/package.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "book_index/collector.hpp"
#include "compile/char_filters.hpp"
#include "compile/compile_core.hpp"
#include "compile/docx_manuscript.hpp"
#include "db/collections_compile.hpp"
#include "epub_builder/contents.hpp"
#include "epub_builder/font_embedding.hpp"
#include "epub_builder/images.hpp"
#include "epub_builder/navigation.hpp"
#include "epub_builder/notes.hpp"
#include "epub_builder/package_document.hpp"
#include "epub_builder/page_passes.hpp"
#include "epub_builder/pages.hpp"
#include "epub_builder/scene_split.hpp"
#include "epub_builder/stylesheet.hpp"
#include "epub_builder/text_helpers.hpp"
#include "backup/zip.hpp"
#include "platform/app_log.hpp"
#include "platform/clock.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"
#include "rtl/direction.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/walkers.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/text_helpers.hpp"

namespace parvel::epub_builder {

namespace fs = std::filesystem;
namespace tm = typst_markup;
using compile::CompileDocument;
using compile::CompileRequest;
using shared::ExportTarget;
using theme_config::ProjectStyleConfig;

namespace {

constexpr std::string_view kXhtmlType = "application/xhtml+xml";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Serves both the "#section-" link targets and the picture ids in the manifest, so a change to the
// slug rule alters both.
std::string slug_of(std::string_view text) {
  std::string out;
  tm::push_slug_chars(text, out);
  return out;
}

// One section page, held until the pictures are prepared.
struct EpubSectionPage {
  // The full archive path, with "OEBPS/" in front; the manifest and spine hold the same page as
  // "Text/...".
  std::string path;
  // Changed in place by the index filling and the picture renames, and moved into the archive only
  // after both.
  std::string text;
};

// The archive of one build: every entry but "mimetype" deflated, all with
// the time the build started. Entries are deflated on worker threads while
// the build goes on.
class EpubArchive {
 public:
  EpubArchive() : zip_(zip::dos_time_now_utc()) {}
  // Reports success in every case, as does deflated(); the Status lets callers use the same check
  // as for other steps, and the outcome of the archive comes from finish().
  Status stored(std::string_view name, std::string_view data) {
    zip_.add_stored(std::string(name), std::string(data));
    return {};
  }
  Status deflated(std::string_view name, std::string data) {
    zip_.add_always_deflated(std::string(name), std::move(data));
    return {};
  }
  Result<std::string> finish() { return zip_.finish_to_bytes(); }

 private:
  zip::ParallelWriter zip_;
};

// The compile documents of the build: the synthetic cover first when the
// style names a cover picture.
std::vector<CompileDocument> with_cover_document(const std::vector<CompileDocument>& docs,
                                                 const ProjectStyleConfig& style) {
  // Trimmed first, so a path of nothing but blanks counts as no cover.
  const std::string cover(tiptap::uni::trim(style.book_metadata.cover_image_path));
  if (cover.empty()) return docs;
  std::vector<CompileDocument> out;
  out.reserve(docs.size() + 1);
  CompileDocument c;
  c.id = "parvel-cover";
  c.title = "Cover";
  // As a "title_page" the cover counts among the sections that open the book, so a generated
  // contents page lands behind it and not in front.
  c.doc_type = "title_page";
  c.title_image_path = cover;
  c.is_front_matter = true;
  c.kind = compile::CompileItemKind::FrontMatter;
  c.use_title_image = true;
  out.push_back(std::move(c));
  for (const CompileDocument& d : docs) out.push_back(copy_compile_document(d));
  return out;
}

// A full-page picture document without a picture gives no page at all.
bool section_is_dropped(const CompileDocument& doc) {
  // Has to agree with the empty-page test in the section loop of write_epub: a document listed in
  // the contents without a page would leave a dead link there.
  return doc.doc_type == "full_page_image" && (!doc.title_image_path || doc.title_image_path->empty());
}

// Has to run before any page is written, and before the package document, which reads the
// direction set here. The title is tested first, then the documents until one has right-to-left
// text, so one such title or chapter is enough to set the flag passed on.
void set_up_direction(const std::string& language, const std::string& title, const std::vector<CompileDocument>& docs,
                      const ProjectStyleConfig& style) {
  tm::epub_tls_set_language(language);
  bool rtl_text = rtl::has_rtl_letters(title);
  for (size_t i = 0; !rtl_text && i < docs.size(); ++i) rtl_text = has_rtl_text(docs[i].title, docs[i].content);
  rtl::set_rtl_for_language(language, rtl_text);
  rtl::set_digit_style_for_language(style.number_digits, language);
}

}  // namespace

// Only length and digits are tested, not the check digit: "030640615x" becomes
// "urn:isbn:030640615X", while a text of nine characters gets a UUID. Without a usable ISBN each
// call gives a different value, so a build must call this once and pass the result around.
std::string epub_identifier(std::string_view isbn) {
  std::string chars = compile::isbn_chars_only(isbn);
  for (char& c : chars)
    if (c == 'x') c = 'X';
  const bool thirteen = chars.size() == 13 && std::all_of(chars.begin(), chars.end(), is_ascii_digit);
  const bool ten = chars.size() == 10 && std::all_of(chars.begin(), chars.begin() + 9, is_ascii_digit);
  if (thirteen || ten) return "urn:isbn:" + chars;
  return tiptap::new_uuid_v4();
}

// Walks the hyphen-separated groups and stops at the first bad one. "pt_BR" becomes "pt-BR" and
// passes; "es-419" passes because digits are allowed after the first group; "419" alone fails and
// gives "en".
std::string epub_language_tag(std::string_view language) {
  std::string tag(language);
  std::replace(tag.begin(), tag.end(), '_', '-');
  bool valid = !tag.empty();
  size_t start = 0;
  bool first = true;
  // The "<=" catches a trailing hyphen: for "en-" the second round starts at 3, the size of the
  // text, finds an empty group and rejects the tag. After a good last group start is size + 1,
  // which ends the loop.
  while (valid && start <= tag.size()) {
    size_t end = tag.find('-', start);
    if (end == std::string::npos) end = tag.size();
    const std::string_view group = std::string_view(tag).substr(start, end - start);
    valid = !group.empty() && group.size() <= 8 &&
            std::all_of(group.begin(), group.end(), [&](char c) {
              return is_ascii_alpha(c) || (!first && is_ascii_digit(c));
            });
    first = false;
    start = end + 1;
  }
  if (valid) return tag;
  write_app_log("epub", "book language \"" + std::string(language) + "\" is not a language tag; using \"en\"");
  return "en";
}

Result<std::string> write_epub(const CompileRequest& request, const std::vector<CompileDocument>& given,
                               const ProjectStyleConfig& given_style, const fonts::SharedFontCache* font_table) {
  const ExportTarget target = request.target;
  const std::string images_dir = request.project_images_dir.value_or(std::string());

  // The documents without the pictures they cannot carry; the style's and
  // the metadata's pictures kept to the project's own.
  std::vector<CompileDocument> docs;
  for (CompileDocument& d : with_cover_document(given, given_style)) {
    if (images_dir.empty()) {
      docs.push_back(std::move(d));
    } else if (auto pruned = prune_missing_document_images(images_dir, d)) {
      docs.push_back(std::move(*pruned));
    }
  }
  // Copies, because the next call changes both and the caller's style and request are const. From
  // here on the copies must be used; the given ones may still name pictures outside the project.
  ProjectStyleConfig style = given_style;
  shared::CompileMeta meta = request.metadata;
  confine_style_pictures(style, meta, images_dir);

  // The book's values, its language and direction.
  const std::string title = meta.title.empty() ? "Untitled" : meta.title;
  const std::string author = meta.author.empty() ? "Unknown Author" : meta.author;
  // An empty language is replaced before the check, so it gives "en" without the log line that a
  // malformed one causes.
  const std::string language = epub_language_tag(meta.language.empty() ? "en" : meta.language);
  const std::string year = meta.year.empty() ? platform::local_time_now("%Y") : meta.year;
  set_up_direction(language, title, docs, style);
  // Computed once: the NCX file and the package document must carry the same identifier, and a
  // second call could return another random UUID.
  const std::string identifier = epub_identifier(style.book_metadata.isbn);

  EpubArchive archive;
  // The EPUB container format wants this entry first in the archive and uncompressed, so that the
  // file type can be read at a fixed place near the start. Nothing may be added before it.
  PARVEL_CHECK(archive.stored("mimetype", "application/epub+zip"));
  PARVEL_CHECK(archive.deflated("META-INF/container.xml", std::string(kContainerXml)));
  if (target == ExportTarget::Apple)
    PARVEL_CHECK(archive.deflated("META-INF/com.apple.ibooks.display-options.xml", std::string(kAppleDisplayOptionsXml)));

  EpubImageList images = collect_epub_images(docs, style, meta, target, images_dir);

  // Fonts, then the style sheet that names them.
  std::optional<fs::path> custom_dir;
  if (request.custom_fonts_dir) custom_dir = fs::path(*request.custom_fonts_dir);
  // Each font goes into the archive through the callback as it is embedded; what comes back is
  // kept for the style sheet, the manifest and the Apple font flag.
  PARVEL_TRY(EmbeddedFonts fonts, embed_epub_fonts(style, custom_dir, font_table,
                                                   [&](std::string_view path, std::string_view bytes) {
                                                     return archive.deflated(path, std::string(bytes));
                                                   }));
  MainCssBuild css_build;
  css_build.target = target;
  // The style sheet depends on which font files were really packed and which families got a bold
  // face, so it cannot be assembled before the fonts.
  css_build.packed_font_files = fonts.file_names();
  const auto [heading_key, drop_cap_key] = bold_note_keys(style);
  css_build.heading_font_has_bold = fonts.bold_face_families.count(heading_key) > 0;
  css_build.drop_cap_font_has_bold = fonts.bold_face_families.count(drop_cap_key) > 0;
  css_build.picture_size = epub_picture_size_reader(images_dir);
  PARVEL_CHECK(archive.deflated("OEBPS/Styles/main.css", assemble_main_css(style, css_build)));

  // Sections and the per-thread state of the pages.
  SplitDocuments split = split_documents_at_scene_breaks(docs, request.options.scenes_on_new_page);
  tm::epub_tls_set_anchor_set_a(split.document_map);
  tm::epub_tls_set_anchor_set_b(split.anchor_map);
  // The counters are reset here so that the accessibility lines of the package document do not
  // include pictures from an earlier build on this thread.
  tm::epub_tls_reset_image_counters();
  install_rendered_citations(compile::render_book_citations(docs, style, request.citation_sources));
  {
    // Links land on the section's own anchor where its page writes one, else
    // on the page itself.
    std::map<std::string, std::string> links;
    // Holds pointers into docs, so docs must not grow or be reordered while this map is in use.
    // The lookup below also relies on each id in the document map belonging to one of the docs.
    std::map<std::string, const CompileDocument*> by_id;
    for (const CompileDocument& d : docs) by_id[d.id] = &d;
    for (const auto& [id, number] : split.document_map) {
      std::string href = section_file_name(number);
      if (section_page_has_section_id(*by_id[id], style)) href += "#section-" + slug_of(id);
      links[id] = std::move(href);
    }
    tm::epub_tls_set_link_map(std::move(links));
  }
  book_index::build_book_index(docs);
  start_epub_notes(target);
  tm::epub_tls_set_kindle_footnotes(target == ExportTarget::Kindle &&
                                    style.notes.style == theme_config::NoteStyle::Footnote);

  // The lists and contents pages show the documents whose pages exist.
  std::vector<CompileDocument> listed;
  for (const CompileDocument& d : docs)
    if (!section_is_dropped(d)) listed.push_back(d);

  std::vector<EpubManifestItem> manifest;
  std::vector<EpubSpineEntry> spine;
  std::vector<EpubSectionPage> pages;
  std::vector<bool> spine_opens_book;  // per spine entry: a title or copyright section
  std::map<std::string, std::string> file_titles;
  // Spine index of the first references section, kept up to date as note pages are put in front of
  // it.
  std::optional<size_t> references_at;

  size_t source_position = 0;  // of the section's document in `docs`
  for (size_t i = 0; i < split.documents.size(); ++i) {
    const CompileDocument& section = split.documents[i];
    // The first piece of a document starts at its first node; later pieces
    // of a cut document go on from the piece before.
    const bool opens_document = i >= split.node_offsets.size() || split.node_offsets[i] == 0;
    // The position moves on once per document, not once per section: pieces with node offsets 0,
    // 12 and 30 followed by one with 0 are two documents. It is done before the skip below, so a
    // dropped page still counts.
    if (opens_document) tm::epub_tls_start_document_citations(source_position++);
    // Numbered by section, not by page written. A skipped section leaves a gap in the file names,
    // but the links built from the document map stay right.
    const uint32_t n = static_cast<uint32_t>(i + 1);
    const std::string file = section_file_name(n);
    file_titles[file] = section.title;
    tm::epub_tls_set_current_file(file);
    tm::epub_tls_set_heading_base(i < split.node_offsets.size() ? split.node_offsets[i] : 0);
    // The file name, note numbering, title and id are set before write_section_page, since they
    // belong to the page about to be written; left out, the page would inherit those of the
    // section before.
    start_page_notes();
    tm::typst_tls_set_doc_title(section.title);
    tm::typst_tls_set_doc_id(section.id);
    std::string page = write_section_page(section, listed, style, meta, target);
    // A skipped section gets no spine, manifest or page entry. An empty page of another type is
    // kept.
    if (page.empty() && section.doc_type == "full_page_image") continue;
    // Takes what stands between the first eight and the last six characters of the file name, so
    // "section-12.xhtml" would give "section-12". A change to the naming scheme has to be followed
    // here.
    const std::string id = "section-" + file.substr(8, file.size() - 8 - 6);
    // Read before the push, so the size is the index this very section is about to take.
    if (section.doc_type == "references" && !references_at) references_at = spine.size();
    spine.push_back({id, "Text/" + file});
    spine_opens_book.push_back(section.doc_type == "title_page" || section.doc_type == "copyright");
    std::optional<std::string> properties;
    // EPUB 3 requires the "svg" property on the manifest item of a page that contains inline SVG.
    if (page.find("<svg") != std::string::npos) properties = "svg";
    manifest.push_back({id, "Text/" + file, std::string(kXhtmlType), properties});
    pages.push_back({"OEBPS/Text/" + file, hyphenate_headings(page, language, style)});
  }

  // Notes and endnotes stand before the first references section.
  auto place_in_spine = [&](EpubSpineEntry entry) {
    if (references_at) {
      spine.insert(spine.begin() + static_cast<std::ptrdiff_t>(*references_at), std::move(entry));
      spine_opens_book.insert(spine_opens_book.begin() + static_cast<std::ptrdiff_t>(*references_at), false);
      ++*references_at;
    } else {
      spine.push_back(std::move(entry));
      spine_opens_book.push_back(false);
    }
  };
  if (auto notes = take_notes_page_entries(); !notes.empty()) {
    PARVEL_CHECK(archive.deflated("OEBPS/Text/notes.xhtml", write_notes_page(notes)));
    place_in_spine({"notes", "Text/notes.xhtml"});
    manifest.push_back({"notes", "Text/notes.xhtml", std::string(kXhtmlType), std::nullopt});
  }
  if (style.notes.style == theme_config::NoteStyle::Endnote) {
    if (auto notes = take_endnote_entries(); !notes.empty()) {
      PARVEL_CHECK(archive.deflated("OEBPS/Text/endnotes.xhtml", write_endnotes_page(notes, target)));
      place_in_spine({"endnotes", "Text/endnotes.xhtml"});
      manifest.push_back({"endnotes", "Text/endnotes.xhtml", std::string(kXhtmlType), std::nullopt});
    }
  }
  install_rendered_citations(std::nullopt);

  // Done after the loop because an index entry may point to a page later than the index itself;
  // file_titles supplies the section titles by file name.
  if (book_index::index_collector().has_index_page) {
    for (EpubSectionPage& p : pages)
      if (p.text.find(kIndexOpenMarker) != std::string::npos) p.text = fill_index_section(p.text, file_titles);
  }
  // Runs even when the book has no index page, so that nothing collected here reaches the next
  // build.
  book_index::reset_index_collector();

  // Pictures: the faded copies join the list, every picture is prepared, and
  // the pages follow the new names. A picture that could not be read is left
  // out, and so are the page's references to it.
  const std::optional<std::string> cover_stem = epub_cover_stem(docs);
  // Must come before the preparation, which works through images.items and would otherwise miss
  // the faded copies.
  add_faded_copies(images, images_dir);
  ImagePrepContext prep;
  prep.cover_stem = cover_stem;
  prep.cover_cap = epub_cover_cap(target);
  prep.picture_cap = epub_picture_cap(target);
  prep.fade_map = images.fade_map;
  // One result per item at the same index, empty where a picture failed. The loop that gathers the
  // missing names relies on this match.
  const std::vector<std::optional<PreparedImage>> prepared = prepare_epub_images(prep, images.items);
  std::vector<std::pair<std::string, std::string>> renames = style_picture_hrefs(style);
  for (auto& pair : db::collect_epub_image_entries(images.items, prepared,
                                                   [](const EpubImageItem& item, const PreparedImage& ready) {
                                                     return image_rename_hrefs(item.archive_path, ready);
                                                   }))
    renames.push_back(std::move(pair));
  std::vector<std::string> missing;
  for (size_t i = 0; i < images.items.size(); ++i)
    if (!prepared[i]) missing.push_back(images.items[i].archive_path.substr(kEpubImagesFolder.size()));
  // This is the last change to the pages; the text is moved into the archive, so p.text must not
  // be read afterwards.
  for (EpubSectionPage& p : pages) {
    apply_image_renames(p.text, renames);
    for (const std::string& name : missing) remove_image_references(p.text, name);
    PARVEL_CHECK(archive.deflated(p.path, std::move(p.text)));
  }

  std::optional<std::string> cover_id;
  for (const std::optional<PreparedImage>& image : prepared) {
    if (!image) continue;
    PARVEL_CHECK(archive.deflated(image->archive_name, std::string(image->bytes)));
    const std::string file = image->archive_name.substr(image->archive_name.rfind('/') + 1);
    std::string href = image->archive_name;
    while (href.rfind("OEBPS/", 0) == 0) href.erase(0, 6);
    const std::string id = "img-" + slug_of(file);
    std::optional<std::string> properties;
    // Compares the file name without its extension, since preparation may have changed that. The
    // first match becomes the cover and later ones stay ordinary pictures, because a book may have
    // only one "cover-image" item.
    if (!cover_id && cover_stem && file.substr(0, file.rfind('.')) == *cover_stem) {
      cover_id = id;
      properties = "cover-image";
    }
    manifest.push_back({id, href, image_media_type(image->extension), properties});
  }

  // The font files are already in the archive; only their manifest items are added, with hrefs
  // relative to the OEBPS folder where content.opf stands.
  for (const EpubFontEntry& f : fonts.entries) {
    std::string href = f.path;
    while (href.rfind("OEBPS/", 0) == 0) href.erase(0, 6);
    manifest.push_back({f.id, href, "font/ttf", std::nullopt});
  }
  manifest.push_back({"main-css", "Styles/main.css", "text/css", std::nullopt});

  NavigationBuild nav_build;
  nav_build.title = title;
  // Drops the five characters of "Text/". The contents page is not in the spine yet, so this names
  // the first page before it is added.
  nav_build.first_page = spine.empty() ? std::string("contents.xhtml") : spine.front().href.substr(5);
  PARVEL_CHECK(archive.deflated("OEBPS/toc.ncx", write_ncx_document(title, identifier, listed, style, nav_build)));
  manifest.push_back({"ncx", "toc.ncx", "application/x-dtbncx+xml", std::nullopt});

  // A document of type "toc" is the book's own contents page and suppresses the generated one.
  const bool contents_page =
      request.options.include_toc &&
      std::none_of(docs.begin(), docs.end(), [](const CompileDocument& d) { return d.doc_type == "toc"; });
  PARVEL_CHECK(archive.deflated("OEBPS/Text/nav.xhtml", write_nav_document(listed, style, contents_page, nav_build)));
  manifest.push_back({"nav", "Text/nav.xhtml", std::string(kXhtmlType), std::string("nav")});

  if (contents_page) {
    PARVEL_CHECK(archive.deflated("OEBPS/Text/contents.xhtml", write_contents_page(listed, style)));
    manifest.push_back({"contents", "Text/contents.xhtml", std::string(kXhtmlType), std::nullopt});
    size_t at = 0;
    while (at < spine_opens_book.size() && spine_opens_book[at]) ++at;
    // The flags are not updated here, so spine and spine_opens_book no longer match from this
    // point on.
    spine.insert(spine.begin() + static_cast<std::ptrdiff_t>(at), EpubSpineEntry{"contents", "Text/contents.xhtml"});
  }

  // Filled last, as the manifest and spine are moved out and must be complete, cover, fonts and
  // navigation files included.
  PackageDocument package;
  package.title = title;
  package.author = author;
  package.language = language;
  package.year = year;
  package.identifier = identifier;
  package.manifest = std::move(manifest);
  package.spine = std::move(spine);
  package.target = target;
  package.publisher = meta.publisher;
  package.fonts_embedded = !fonts.entries.empty();
  package.cover_id = cover_id;
  PARVEL_CHECK(archive.deflated("OEBPS/content.opf", write_package_document(package)));
  return archive.finish();
}

Status write_epub_file(const CompileRequest& request, const std::vector<CompileDocument>& docs,
                       const ProjectStyleConfig& style, const fonts::SharedFontCache* font_table) {
  // The whole book is built in memory before the disk is touched, so a failed build returns here
  // without reaching the output file.
  PARVEL_TRY(std::string bytes, write_epub(request, docs, style, font_table));
  if (auto st = platform::replace_file(fs::path(request.output_path), bytes); !st.ok())
    return Err("Failed to write EPUB: " + st.error());
  return {};
}

void install_epub_writer() {
  // Replaces whatever step was set before, and has to run before the pipeline is asked for an
  // EPUB. The font cache is only lent to the call as a plain pointer, which may be null.
  compile::compile_writers().epub = [](const CompileRequest& request, const std::vector<CompileDocument>& docs,
                                       const ProjectStyleConfig& style, const compile::FontCachePtr& fonts) {
    return write_epub_file(request, docs, style, fonts.get());
  };
}

}  // namespace parvel::epub_builder
