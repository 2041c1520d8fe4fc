#include "ingest/epub_chapters.hpp"

#include <utility>

#include "ingest/docx_import.hpp"
#include "ingest/epub_package.hpp"
#include "ingest/import_records.hpp"
#include "platform/ascii.hpp"
#include "platform/xml_reader.hpp"
#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

using tiptap::TiptapNode;

namespace {

struct KindName {
  std::string_view name;
  std::string_view kind;
};

constexpr KindName kGuideKinds[] = {
    {"toc", "toc"},
    {"table-of-contents", "toc"},
    {"preface", "preface"},
    {"epigraph", "epigraph"},
    {"foreword", "foreword"},
    {"glossary", "glossary"},
    {"copyright", "copyright"},
    {"copyright-page", "copyright"},
    {"copyright_page", "copyright"},
    {"title-page", "title_page"},
    {"title_page", "title_page"},
    {"title page", "title_page"},
    {"dedication", "dedication"},
    {"acknowledgments", "acknowledgments"},
    {"acknowledgements", "acknowledgments"},
};

constexpr KindName kItemTypeKinds[] = {
    {"toc", "toc"},
    {"preface", "preface"},
    {"epigraph", "epigraph"},
    {"foreword", "foreword"},
    {"glossary", "glossary"},
    {"titlepage", "title_page"},
    {"title-page", "title_page"},
    {"halftitle", "title_page"},
    {"halftitlepage", "title_page"},
    {"dedication", "dedication"},
    {"copyright-page", "copyright"},
    {"about-author", "about_author"},
    {"contributors", "about_author"},
    {"acknowledgments", "acknowledgments"},
    {"acknowledgements", "acknowledgments"},
};

template <size_t N>
std::optional<std::string> look_up(std::string_view name, const KindName (&table)[N]) {
  for (const auto& k : table)
    if (k.name == name) return std::string(k.kind);
  return std::nullopt;
}

// The level of a heading node when it is written as a non-negative integer.
std::optional<uint64_t> heading_level(const TiptapNode& n) {
  const json::Value* v = n.attr("level");
  if (v == nullptr) return std::nullopt;
  if (v->is_u64()) return v->as_u64();
  if (v->is_i64() && v->as_i64() >= 0) return static_cast<uint64_t>(v->as_i64());
  return std::nullopt;
}

std::optional<std::string> first_heading_text(const std::vector<TiptapNode>& nodes) {
  for (const auto& n : nodes)
    if (n.type == "heading") return node_trimmed_text(n);
  return std::nullopt;
}

// A page that only opens the chapter after it: at most two paragraphs, rules
// or pictures. A chapter that had its own heading is a short chapter rather
// than an opener once it holds any text: a book of short chapters would
// otherwise run them together.
bool is_title_only(const ImportedChapter& c) {
  if (c.doc_type != "chapter" || c.nodes.size() > 2) return false;
  for (const auto& n : c.nodes) {
    if (n.type != "paragraph" && n.type != "horizontalRule" && n.type != "image") return false;
    if (c.titled_by_heading && n.type == "paragraph" && node_trimmed_text(n)) return false;
  }
  return true;
}

ImportedChapter chapter(std::string name, std::vector<TiptapNode> nodes, std::string doc_type = "chapter",
                        std::optional<TiptapNode> heading = std::nullopt) {
  const bool titled = heading.has_value();
  return ImportedChapter{std::move(name), "", std::move(doc_type), std::move(nodes), titled, std::move(heading)};
}

// The kind of one section of a file cut at its chapters, from its own words:
// the page its title names when it holds what that page shows, else
// "book_club" for reading-group questions, else "chapter".
std::string section_kind(const std::optional<std::string>& title, const std::vector<TiptapNode>& nodes) {
  if (title)
    if (auto kind = chapter_kind_from_title(*title); kind && page_kind_keeps_content(*kind, nodes)) return *kind;
  return looks_like_discussion_questions(nodes) ? "book_club" : "chapter";
}

// The nodes of a chapter folded into another, its heading first: a title
// with nothing under it stays in the book as the heading it was.
std::vector<TiptapNode> folded_nodes(ImportedChapter& c) {
  std::vector<TiptapNode> out;
  if (c.heading && node_trimmed_text(*c.heading)) out.push_back(std::move(*c.heading));
  for (auto& n : c.nodes) out.push_back(std::move(n));
  return out;
}

// Whether the words of the page's body, its headings aside, are the text of
// links to places in the book (no scheme: another item, or a place in one):
// what a contents page holds. None when the page cannot be read as XML.
std::optional<bool> text_links_into_book(std::string_view xhtml) {
  platform::XmlPullReader r(xhtml, platform::XmlWhitespace::Keep);
  bool in_body = false;
  size_t depth = 0, heading_depth = 0, link_depth = 0;
  size_t linked = 0, unlinked = 0;
  while (const platform::XmlEvent* e = r.next()) {
    switch (e->kind) {
      case platform::XmlEventKind::Start: {
        ++depth;
        const std::string name = xml_local_name_lower(e->name);
        if (name == "body") in_body = true;
        if (heading_depth == 0 && name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
          heading_depth = depth;
        if (link_depth == 0 && name == "a") {
          for (const auto& a : e->attributes) {
            if (xml_local_name_lower(a.name) != "href") continue;
            const std::string_view h = tiptap::uni::trim(a.value);
            const size_t colon = h.find(':');
            if (!h.empty() && (colon == std::string_view::npos || h.find_first_of("/?#") < colon)) link_depth = depth;
          }
        }
        break;
      }
      case platform::XmlEventKind::End:
        if (depth == heading_depth) heading_depth = 0;
        if (depth == link_depth) link_depth = 0;
        if (depth > 0) --depth;
        break;
      case platform::XmlEventKind::Text:
      case platform::XmlEventKind::CData:
        if (!in_body || heading_depth != 0) break;
        for (size_t i = 0; i < e->text.size();) {
          if (tiptap::uni::is_white_space(tiptap::uni::next_cp(e->text, i))) continue;
          ++(link_depth != 0 ? linked : unlinked);
        }
        break;
      default:
        break;
    }
  }
  if (r.failed()) return std::nullopt;
  // A line's number or a separator may stand outside its link.
  return unlinked * 10 <= linked;
}

}  // namespace

std::optional<std::string> epub_guide_kind(std::string_view guide_type) {
  const std::string lower = platform::to_lower_full(guide_type);
  return look_up(tiptap::uni::trim(lower), kGuideKinds);
}

std::optional<std::string> epub_item_type_kind(std::string_view type_value) {
  const std::string lower = platform::to_lower_full(type_value);
  std::vector<std::string_view> tokens;
  size_t start = 0, i = 0;
  while (i < lower.size()) {
    const size_t at = i;
    if (tiptap::uni::is_white_space(tiptap::uni::next_cp(lower, i))) {
      if (at > start) tokens.push_back(std::string_view(lower).substr(start, at - start));
      start = i;
    }
  }
  if (lower.size() > start) tokens.push_back(std::string_view(lower).substr(start));
  for (std::string_view token : tokens) {
    while (token.starts_with("epub:")) token.remove_prefix(5);
    while (token.starts_with("z3998:")) token.remove_prefix(6);
    if (auto kind = look_up(token, kItemTypeKinds)) return kind;
  }
  return std::nullopt;
}

std::optional<std::string> read_epub_item_type(std::string_view xhtml) {
  auto type_of = [](const platform::XmlEvent& e) -> std::optional<std::string> {
    for (const auto& a : e.attributes)
      if (!a.value.empty() && xml_local_name_lower(a.name) == "type") return a.value;
    return std::nullopt;
  };
  // The body's type names the part of the book ("frontmatter"), its first
  // section often the page (pandoc's title page: a "titlepage" section in a
  // "frontmatter" body): a type that names no page reads on to the section,
  // and the two are given in that order.
  std::optional<std::string> body;
  bool body_started = false;
  platform::XmlPullReader r(xhtml, platform::XmlWhitespace::Trim);
  while (const platform::XmlEvent* e = r.next()) {
    if (e->kind != platform::XmlEventKind::Start && e->kind != platform::XmlEventKind::Empty) continue;
    const std::string name = xml_local_name_lower(e->name);
    if (!body_started) {
      if (name != "body") continue;
      body = type_of(*e);
      if (body && epub_item_type_kind(*body)) return body;
      body_started = true;
    } else if (name == "div" || name == "section" || name == "article") {
      const std::optional<std::string> section = type_of(*e);
      if (body && section) return *body + " " + *section;
      return section ? section : body;
    }
  }
  return body;
}

std::vector<ImportedChapter> epub_item_to_chapters(const EpubSpineItem& item, std::vector<TiptapNode> nodes,
                                                   const std::unordered_map<std::string, std::string>& guide_types) {
  const std::optional<std::string> heading = first_heading_text(nodes);
  size_t level1 = 0, level2 = 0;
  for (const auto& n : nodes) {
    if (n.type != "heading") continue;
    const auto level = heading_level(n);
    if (level == 1u) ++level1;
    else if (level == 2u) ++level2;
  }
  std::optional<std::string> kind;
  if (auto g = guide_types.find(item.path); g != guide_types.end()) kind = epub_guide_kind(g->second);
  if (!kind)
    if (auto t = read_epub_item_type(item.xhtml)) kind = epub_item_type_kind(*t);
  // A kind the words suggest is the kind of the words under it: a file of
  // several chapters is cut at them first and each typed on its own (a FAQ's
  // chapters of questions stay chapters, and a page of thanks after the
  // last chapter is the page it is).
  const bool typed_per_section = !kind && level1 >= 2;
  if (!kind && !typed_per_section) {
    if (heading) kind = chapter_kind_from_title(*heading);
    if (!kind) kind = chapter_kind_from_title(item.title);
    if (!kind) kind = looks_like_discussion_questions(nodes) ? "book_club" : "chapter";
  }
  if (!kind) kind = "chapter";

  std::vector<ImportedChapter> out;
  if (*kind != "chapter") {
    std::string name = heading.value_or(item.title);
    std::vector<TiptapNode> kept = nodes;
    drop_leading_title_node(kept, name);
    // A page the export writes from the book (its contents, its title page)
    // is one only when it holds what that page shows; else it is a chapter
    // and keeps every block.
    const std::optional<bool> links = *kind == "toc" ? text_links_into_book(item.xhtml) : std::nullopt;
    if (page_kind_keeps_content(*kind, kept, *kind == "toc" ? std::optional<bool>(links.value_or(false)) : links)) {
      out.push_back(chapter(std::move(name), std::move(kept), *kind));
      return out;
    }
    kind = "chapter";
  }
  if (nodes.empty()) return out;

  uint64_t split = 0;
  if (level1 >= 2) split = 1;
  else if (level1 == 0 && level2 >= 2) split = 2;

  if (split == 0) {
    std::string name = item.title;
    std::optional<TiptapNode> heading;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
      if (it->type != "heading") continue;
      if (auto t = node_trimmed_text(*it)) name = std::move(*t);
      heading = std::move(*it);
      nodes.erase(it);
      break;
    }
    out.push_back(chapter(std::move(name), std::move(nodes), "chapter", std::move(heading)));
    return out;
  }

  std::string name = item.title;
  std::vector<TiptapNode> current;
  std::optional<TiptapNode> cut;  // the heading of the section being gathered
  bool cut_made = false;
  auto finish = [&] {
    std::string type = "chapter";
    if (typed_per_section) type = section_kind(cut ? node_trimmed_text(*cut) : std::nullopt, current);
    out.push_back(chapter(std::move(name), std::move(current), std::move(type), std::move(cut)));
    current.clear();
  };
  for (auto& n : nodes) {
    const auto level = n.type == "heading" ? heading_level(n) : std::nullopt;
    if (!level || *level > split) {
      current.push_back(std::move(n));
      continue;
    }
    if (cut_made || !current.empty()) finish();
    name = node_trimmed_text(n).value_or(item.title);
    cut = std::move(n);
    cut_made = true;
  }
  finish();
  return out;
}

void take_book_title_page(std::vector<ImportedChapter>& chapters, std::string_view book_title) {
  const std::string_view title = tiptap::uni::trim(book_title);
  if (title.empty()) return;
  // A short page named as the book is its title page when a chapter with
  // content follows it, and not the whole of a very short book.
  size_t last_content = 0;
  for (size_t i = 0; i < chapters.size(); ++i)
    if (chapters[i].doc_type == "chapter" && !is_title_only(chapters[i])) last_content = i;
  auto content_after = [&](size_t i) { return last_content > i; };
  bool title_page = false;
  for (size_t i = 0; i < chapters.size(); ++i) {
    ImportedChapter& c = chapters[i];
    if (c.doc_type == "title_page") title_page = true;
    if (c.doc_type != "chapter") continue;
    const bool named_as_book = c.titled_by_heading && platform::ascii_iequal(tiptap::uni::trim(c.name), title);
    if (named_as_book && !title_page && page_kind_keeps_content("title_page", c.nodes) && content_after(i)) {
      c.doc_type = "title_page";
      title_page = true;
      continue;
    }
    if (!is_title_only(c)) return;
    // A second page of the book's title alone: the title is the book's
    // already, not a heading of the chapter it opens.
    if (named_as_book && title_page) c.heading.reset();
  }
}

std::vector<ImportedChapter> merge_title_only_chapters(std::vector<ImportedChapter> chapters) {
  if (chapters.size() < 2) return chapters;
  std::vector<ImportedChapter> out;
  std::optional<ImportedChapter> held;
  for (auto& c : chapters) {
    if (c.doc_type != "chapter") {
      if (held) out.push_back(std::move(*held));
      held.reset();
      out.push_back(std::move(c));
    } else if (is_title_only(c)) {
      if (!held) {
        held = std::move(c);
      } else {
        for (auto& n : folded_nodes(c)) held->nodes.push_back(std::move(n));
      }
    } else {
      if (held) {
        std::vector<TiptapNode> nodes = folded_nodes(*held);
        for (auto& n : c.nodes) nodes.push_back(std::move(n));
        c.nodes = std::move(nodes);
        held.reset();
      }
      out.push_back(std::move(c));
    }
  }
  if (held) out.push_back(std::move(*held));
  return out;
}

}  // namespace parvel::ingest
