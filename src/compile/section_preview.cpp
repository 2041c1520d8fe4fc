#include "compile/section_preview.hpp"

#include "db/documents.hpp"

namespace parvel::compile {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (lower case) first (or last) stands in `hay` with ASCII
// letters compared in any case; npos when it does not.
size_t find_any_case(std::string_view hay, std::string_view needle, size_t from, bool last) {
  if (needle.size() > hay.size()) return std::string::npos;
  auto at = [&](size_t i) {
    for (size_t k = 0; k < needle.size(); ++k)
      if (ascii_lower(hay[i + k]) != needle[k]) return false;
    return true;
  };
  if (last) {
    for (size_t i = hay.size() - needle.size() + 1; i-- > from;)
      if (at(i)) return i;
    return std::string::npos;
  }
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (at(i)) return i;
  return std::string::npos;
}

// The body content of a page: between the ">" that closes the first "<body"
// tag and the last "</body>", tags matched in any ASCII case; the whole page
// when either is missing or nothing lies between them.
std::string_view page_body_content(std::string_view page) {
  const size_t open = find_any_case(page, "<body", 0, false);
  if (open == std::string::npos) return page;
  const size_t close_of_open = page.find('>', open);
  if (close_of_open == std::string::npos) return page;
  const size_t start = close_of_open + 1;
  const size_t end = find_any_case(page, "</body>", 0, true);
  if (end == std::string::npos || start >= end) return page;
  return page.substr(start, end - start);
}

}  // namespace

Result<std::optional<SectionPreviewDocuments>> collect_section_documents(db::Connection& conn,
                                                                         std::string_view item_id,
                                                                         uint64_t word_limit) {
  PARVEL_TRY(auto rows, db::load_all_documents(conn));

  // The section: the item and its descendants, each note with its subtree
  // left out.
  IdSet section{std::string(item_id)};
  std::vector<std::string> stack{std::string(item_id)};
  while (!stack.empty()) {
    const std::string id = std::move(stack.back());
    stack.pop_back();
    for (const auto& d : rows) {
      if (!d.parent_id || *d.parent_id != id || d.doc_type == "note") continue;
      if (section.insert(d.id).second) stack.push_back(d.id);
    }
  }
  if (section.size() == 1) return std::optional<SectionPreviewDocuments>();

  PARVEL_TRY(auto docs, collect_included_documents(conn, section));
  if (docs.empty()) return std::optional<SectionPreviewDocuments>();

  // Chapter numbers as the whole book gives them, matched by title and type
  // with a cursor that only moves forward.
  PARVEL_TRY(auto book, collect_compile_documents(conn));
  size_t cursor = 0;
  for (auto& doc : docs) {
    for (size_t i = cursor; i < book.size(); ++i) {
      if (book[i].title == doc.title && book[i].doc_type == doc.doc_type) {
        doc.chapter_number = book[i].chapter_number;
        cursor = i + 1;
        break;
      }
    }
  }

  return std::optional<SectionPreviewDocuments>(take_section_word_budget(std::move(docs), word_limit));
}

SectionPreviewDocuments take_section_word_budget(std::vector<CompileDocument> docs, uint64_t word_limit) {
  SectionPreviewDocuments out;
  if (docs.empty()) return out;
  uint64_t total = docs.front().word_count;
  size_t taken = 1;
  for (; taken < docs.size(); ++taken) {
    if (total >= word_limit) {
      out.truncated = true;
      break;
    }
    total += docs[taken].word_count;
  }
  docs.resize(taken);
  out.section_documents = std::move(docs);
  return out;
}

std::vector<std::string> render_preview_pages_html(const std::vector<CompileDocument>& docs,
                                                   const PreviewPageBuilder& build_page) {
  std::vector<std::string> pages;
  pages.reserve(docs.size());
  for (const auto& d : docs) pages.push_back(build_page(d));
  return pages;
}

void append_preview_page_bodies(std::vector<std::string>&& pages, std::string& out) {
  for (auto& page : pages) {
    out += kPreviewPageMarker;
    out += page_body_content(page);
    std::string().swap(page);
  }
  pages.clear();
}

std::string join_preview_pages_html(std::vector<std::string> pages) {
  std::string out;
  append_preview_page_bodies(std::move(pages), out);
  return out;
}

}  // namespace parvel::compile
