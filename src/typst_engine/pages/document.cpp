/*
 * Chooses the page writer for one document by its type and works out from the order of the
 * document list where the main matter begins. The position rules build on each other: the first
 * main-matter chapter is found first, and the opening document is then sought backwards from it.
 * Documents are matched by id, so documents that share an id get the same answer.
 */
#include "typst_engine/pages/document.hpp"

#include <array>

#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/pages/back_matter.hpp"
#include "typst_engine/pages/chapter.hpp"
#include "typst_engine/pages/contents.hpp"
#include "typst_engine/pages/front_matter.hpp"

namespace parvel::typst_markup {

namespace {

using compile::CompileItemKind;

bool is_front(const CompileDocument& d) { return d.kind == CompileItemKind::FrontMatter; }

std::optional<size_t> index_of(std::string_view id, const std::vector<CompileDocument>& documents) {
  for (size_t i = 0; i < documents.size(); ++i)
    if (documents[i].id == id) return i;
  return std::nullopt;
}

bool is_back_matter_page_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 7> kKinds{"index",     "teaser",       "also_by",        "glossary",
                                                          "book_club", "about_author", "acknowledgments"};
  for (auto k : kKinds)
    if (k == kind) return true;
  return false;
}

// The documents a "toc" document lists: those of its own book when it
// belongs to one, else all.
std::vector<CompileDocument> contents_scope(const CompileDocument& toc, const std::vector<CompileDocument>& all) {
  // Once the contents document has a book title, documents without one are left out too, as an
  // empty optional never equals a filled one.
  if (!toc.book_title) return all;
  std::vector<CompileDocument> scoped;
  for (const auto& d : all)
    if (d.book_title == toc.book_title) scoped.push_back(d);
  return scoped;
}

}  // namespace

const std::vector<CompileDocument>& BookPagesContext::all_documents() const {
  // Gives a context without documents an empty list that outlives the call, so a reference can be
  // returned.
  static const std::vector<CompileDocument> kNone;
  return documents != nullptr ? *documents : kNone;
}

// For front, chapter, front, chapter the result is index 3, as the search starts after the last
// front matter. For chapter, front nothing follows, so the second pass returns 0.
std::optional<size_t> first_main_matter_chapter(const std::vector<CompileDocument>& documents) {
  std::optional<size_t> last_front;
  for (size_t i = 0; i < documents.size(); ++i)
    if (is_front(documents[i])) last_front = i;
  if (last_front) {
    for (size_t i = *last_front + 1; i < documents.size(); ++i)
      if (documents[i].starts_chapter) return i;
  }
  for (size_t i = 0; i < documents.size(); ++i)
    if (documents[i].starts_chapter) return i;
  return std::nullopt;
}

bool is_first_main_matter_chapter(std::string_view id, const std::vector<CompileDocument>& documents) {
  auto c = first_main_matter_chapter(documents);
  return c && documents[*c].id == id;
}

// Example: for front, part, scene, chapter the chapter is at 3, the range starts at 1 and the part
// at 1 is the opening document. Of several parts in the range the first one wins.
bool is_first_main_matter_document(std::string_view id, const std::vector<CompileDocument>& documents) {
  auto c = first_main_matter_chapter(documents);
  if (!c) return false;
  size_t from = 0;
  // Tests before it decrements, so index 0 is still visited and the unsigned counter never wraps
  // inside the body.
  for (size_t j = *c; j-- > 0;) {
    if (is_front(documents[j])) {
      from = j + 1;
      break;
    }
  }
  size_t opening = *c;
  for (size_t k = from; k < *c; ++k) {
    if (documents[k].doc_type == "part") {
      opening = k;
      break;
    }
  }
  return documents[opening].id == id;
}

bool back_matter_folio_off(std::string_view id, const std::vector<CompileDocument>& documents,
                           const theme_config::ProjectStyleConfig& style) {
  if (style.print_specs.backmatter_page_numbers) return false;
  auto at = index_of(id, documents);
  // A document that is not in the list gets no folios.
  if (!at) return true;
  // Starts after the document itself, so its own chapter flag does not count. A teaser between two
  // chapters keeps its folios.
  for (size_t i = *at + 1; i < documents.size(); ++i)
    if (documents[i].starts_chapter) return false;
  return true;
}

std::string typst_document(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                           bool first, const BookPagesContext& book) {
  const std::string& kind = document.doc_type;
  const auto& all = book.all_documents();
  // The scoped copy lives until the page writer returns, which keeps the entries' pointers into it
  // valid.
  if (kind == "toc") return typst_contents_page(contents_scope(document, all), style);
  if (kind == "part") return typst_part_page(document, style, first, book);
  if (is_back_matter_page_kind(kind))
    return typst_back_matter_page(document, style, first, book.author_photo_path, book.image_base,
                                  back_matter_folio_off(document.id, all, style));
  if (kind == "preface" || kind == "foreword") return typst_foreword_page(document, style, first, book);
  if (kind == "epigraph") return typst_epigraph_or_dedication_page(document.content, true, style, book.image_base);
  if (kind == "dedication")
    return typst_epigraph_or_dedication_page(document.content, false, style, book.image_base);
  if (kind == "copyright") return typst_copyright_page(document, style, book);
  if (kind == "title_page") return typst_title_page(document, style, book);
  if (kind == "references") return typst_tls_bibliography_page(style);
  if (kind == "full_page_image") return typst_full_page_image_document(document, style, book.image_base);
  // Every type not named above, including an unknown one, is written as running text.
  return typst_chapter(document, style, first, book);
}

}  // namespace parvel::typst_markup
