/*
 * Previews one document, alone or with its nested section, either as SVG pages from the Typst
 * engine or as a single HTML proof from the e-book builder. Both entry points go through the same
 * reader, which sorts the document into a compile kind and gathers the book, the nested documents
 * and the citation sources under the database lock. They then build their pages from that gathered
 * data after the lock is released. The engine inputs point into it, so it has to outlive every
 * render call.
 */
#include "main/bodies/preview_bodies.hpp"

#include "compile/deep_nesting.hpp"
#include "compile/doc_helpers.hpp"
#include "compile/section_preview.hpp"
#include "db/citation_sources.hpp"
#include "db/documents.hpp"
#include "epub_builder/proof_page.hpp"
#include "main/bodies/font_bodies.hpp"
#include "platform/paths.hpp"
#include "typst_engine/book/section_preview.hpp"
#include "typst_engine/markup/chapter_kinds.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::bodies {

using compile::CompileDocument;
using compile::CompileItemKind;

namespace {

// The number the book gives a chapter: its entry by id, else the first
// chapter opener of the same title, else 1.
int32_t book_chapter_number(const std::vector<CompileDocument>& book, const db::Document& row) {
  const CompileDocument* entry = nullptr;
  for (const auto& d : book) {
    if (d.id == row.id) {
      entry = &d;
      break;
    }
  }
  // Titles are compared only when no entry has the id, so an earlier chapter of the same title
  // cannot take the place of the document's own entry. Among equal titles the first opener wins:
  // with two openers called "Winter" numbered 3 and 7, the answer is 3.
  if (!entry) {
    for (const auto& d : book) {
      if (d.starts_chapter && d.title == row.name) {
        entry = &d;
        break;
      }
    }
  }
  // An entry without a number also gives 1; one found by id does not lead to a search by title.
  return entry && entry->chapter_number ? *entry->chapter_number : 1;
}

}  // namespace

shared::CompileMeta default_preview_meta() {
  shared::CompileMeta meta;
  meta.language = "en";
  meta.is_fiction = true;
  return meta;
}

// Reads everything a preview needs from the database in one go, so the caller can drop its lock
// afterwards. The book is collected only for types that need it or for a nested section; otherwise
// it stays unset and the callers pass a null pointer on.
Result<PreviewSection> read_preview_section(db::Connection& conn, std::string_view id, bool nested) {
  PARVEL_TRY(auto found, db::load_document(conn, id));
  if (!found) return Err("Document " + std::string(id) + " not found");
  const db::Document& row = *found;

  PreviewSection out;
  CompileDocument& doc = out.document;
  doc.id = row.id;
  doc.title = row.name;
  doc.content = row.content;
  doc.doc_type = row.doc_type;
  doc.title_image_path = row.title_image_path;
  doc.show_heading = row.show_heading;
  doc.parent_id = row.parent_id;

  const std::string& type = row.doc_type;
  bool opens_chapter = false;
  // The order matters: a type that the front or back matter test accepts is settled here and never
  // reaches the comparisons by name below.
  if (typst_markup::is_front_matter_kind(type)) {
    doc.kind = CompileItemKind::FrontMatter;
    doc.is_front_matter = true;
  } else if (typst_markup::is_back_matter_kind(type)) {
    doc.kind = CompileItemKind::BackMatter;
    doc.is_back_matter = true;
  } else if (type == "chapter" || type == "folder") {
    // A folder is previewed as a chapter opener too, and so takes its number from the book further
    // down.
    doc.kind = CompileItemKind::Chapter;
    doc.starts_chapter = true;
    opens_chapter = true;
  } else if (type == "part") {
    doc.kind = CompileItemKind::Part;
  } else if (type == "full_page_image") {
    doc.kind = CompileItemKind::FullPageImage;
  } else if (type == "scene") {
    // A scene that cannot be tested counts as one that opens nothing.
    auto opening = compile::chapter_index_of_scene(conn, row.id);
    doc.kind = opening.ok() && *opening ? CompileItemKind::ChapterOpeningScene : CompileItemKind::Scene;
  } else {
    // An unknown type is set as a chapter but does not open one, so its number stays 1.
    doc.kind = CompileItemKind::Chapter;
  }
  if (type == "chapter") doc.chapter_kind = typst_markup::prologue_epilogue_kind(row);

  doc.chapter_number = 1;
  // Chapter openers need the book for their number. The other three types only have it handed on
  // to the engines, and keep the number 1.
  if (opens_chapter || type == "references" || type == "index" || type == "toc") {
    PARVEL_TRY(auto book, compile::collect_compile_documents(conn));
    if (opens_chapter) doc.chapter_number = book_chapter_number(book, row);
    out.book = std::move(book);
  }

  if (nested) {
    PARVEL_TRY(auto section, compile::collect_section_documents(conn, id, compile::kSectionPreviewWordLimit));
    // With no section to show, the nested list stays empty, and both callers then fall back to the
    // single document.
    if (section) {
      out.nested = std::move(section->section_documents);
      // The book may have been collected above already; a second pass over the project is avoided.
      if (!out.book) {
        PARVEL_TRY(auto book, compile::collect_compile_documents(conn));
        out.book = std::move(book);
      }
    }
  }

  out.citation_sources = db::load_citation_sources(conn);
  return out;
}

Result<std::vector<std::string>> preview_section_svg(const std::shared_ptr<commands::AppHandle>& app,
                                                     commands::WindowHandle& window, AppState& state,
                                                     std::string doc_id, theme_config::ProjectStyleConfig config,
                                                     std::optional<shared::CompileMeta> meta,
                                                     std::optional<bool> nested) {
  // A window that cannot tell its scale is drawn at 1.0.
  const float scale = static_cast<float>(window.scale_factor().value_or(1.0));

  // The path first, then the database, never both; nothing is held while
  // the pages are typeset.
  PARVEL_TRY(auto file, read_current_file(state));
  if (!file) return Err("No project open");
  if (!file->has_parent_path()) return Err("Invalid project path");
  const std::string folder = platform::path_to_text_lossy(file->parent_path());

  PreviewSection section;
  {
    PARVEL_TRY(auto db, state.db.lock());
    PARVEL_TRY(section, read_preview_section(db->conn(), doc_id, nested.value_or(false)));
  }

  std::optional<std::string> custom_fonts_dir;
  // A missing custom fonts folder is not an error here; the pages are set without one.
  if (auto dir = ensure_custom_fonts_dir(app); dir.ok()) custom_fonts_dir = platform::path_to_text_lossy(*dir);

  typst_book::PreviewInput input;
  input.style = std::move(config);
  input.meta = meta ? std::move(*meta) : default_preview_meta();
  input.images_dir = folder;
  input.scale = scale;
  input.custom_fonts_dir = custom_fonts_dir;
  // A pointer into the local section: the loop below moves the documents out but leaves the book
  // in place.
  input.book_documents = section.book ? &*section.book : nullptr;
  input.citation_sources = std::move(section.citation_sources);

  // From here a single document and a nested section take the same path. The document is moved
  // from, so it must not be read after this line.
  if (section.nested.empty()) section.nested.push_back(std::move(section.document));
  std::vector<std::string> pages;
  for (auto& doc : section.nested) {
    // Set as the PDF sets it: nesting past what the print engine takes, flat.
    compile::flatten_deep_nesting(doc.content, compile::kMaxPrintedNesting);
    // One input serves all the sections and only this field changes between rounds, so the
    // flattening has to come before the move.
    input.section = std::move(doc);
    // The first section that fails ends the whole preview, and pages already made are dropped.
    PARVEL_TRY(auto more, typst_book::render_preview(input, state.fonts));
    for (auto& p : more) pages.push_back(std::move(p));
  }
  return pages;
}

Result<std::string> preview_section_proof(const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                                          std::string doc_id, theme_config::ProjectStyleConfig config, bool is_print,
                                          std::optional<shared::CompileMeta> meta,
                                          std::optional<std::string> title_image_path, std::optional<bool> nested) {
  // The proof of print and of the e-book are set alike.
  (void)is_print;
  // The database first, then the path, never both; nothing is held while
  // the pages are built.
  PreviewSection section;
  {
    PARVEL_TRY(auto db, state.db.lock());
    PARVEL_TRY(section, read_preview_section(db->conn(), doc_id, nested.value_or(false)));
  }
  // An image sent with the call wins over the stored one; without it the stored one stays.
  const std::optional<std::string> image = title_image_path ? title_image_path : section.document.title_image_path;
  section.document.title_image_path = image;
  // The nested list can hold its own copy of the document, which needs the same image or the
  // nested proof would show the stored one.
  for (auto& d : section.nested)
    if (d.id == doc_id) d.title_image_path = image;

  PARVEL_TRY(auto file, read_current_file(state));
  if (!file) return Err("No project open");
  if (!file->has_parent_path()) return Err("Cannot resolve project folder");
  const std::string images = platform::path_to_text_lossy(file->parent_path() / "Images");

  // The input holds raw pointers to the style, the book, the cache and the current section, all of
  // them locals or parameters of this function that live until it returns.
  epub_builder::ProofPageInput input;
  input.style = &config;
  input.body_images_dir = images;
  input.images_dir = images;
  input.meta = meta ? std::move(*meta) : default_preview_meta();
  input.fonts = state.fonts;
  if (auto dir = ensure_custom_fonts_dir(app); dir.ok()) input.custom_fonts_dir = platform::path_to_text_lossy(*dir);
  input.all_documents = section.book ? &*section.book : nullptr;
  input.citation_sources = std::move(section.citation_sources);
  input.citations_engine = &typst_engine::interactive_engine();
  // One cache for all the pages of this call, dropped when it returns.
  epub_builder::ProofPageCache shared;
  input.cache = &shared;

  // The single document is built when nesting was not asked for, and also when it was but gave
  // nothing.
  if (!nested.value_or(false) || section.nested.empty()) {
    input.section = &section.document;
    return epub_builder::build_preview_html_document(input);
  }
  auto pages = compile::render_preview_pages_html(section.nested, [&](const CompileDocument& d) {
    input.section = &d;
    // Only the bodies of the pages after the first are kept.
    input.body_only = &d != &section.nested.front();
    return epub_builder::build_preview_html_document(input);
  });
  std::string first = std::move(pages.front());
  pages.erase(pages.begin());
  const std::string rest = compile::join_preview_pages_html(std::move(pages));
  // The search runs from the end, so an earlier closing body tag in the text is not taken for the
  // real one. If the last one starts at offset 900, the other pages go in at 900, and the tag and
  // all after it move behind them. Without such a tag they are appended.
  const size_t close = first.rfind("</body>");
  if (close == std::string::npos) {
    first += rest;
  } else {
    first.insert(close, rest);
  }
  return first;
}

}  // namespace parvel::bodies
