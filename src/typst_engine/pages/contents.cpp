/*
 * Turns the compile's document list into the Typst source of a contents page. The list is filtered
 * and arranged into a tree of entries, the tree is walked depth first into code lines, and the
 * page function wraps those lines in a context block. Entries point into the caller's documents,
 * so that list must stay alive and unmoved while the tree is in use. The folio lines call
 * `_toc-folio`, which the page function defines, so they work only inside a block that provides
 * it.
 */
#include "typst_engine/pages/contents.hpp"

#include <map>
#include <unordered_set>

#include "tiptap/model.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/numbers.hpp"
#include "typst_engine/markup/text_helpers.hpp"
#include "typst_engine/markup/text_styles.hpp"
#include "typst_engine/pages/conventions.hpp"

namespace parvel::typst_markup {

namespace {

using compile::CompileItemKind;
using Grouped = std::map<std::string, std::vector<const CompileDocument*>, std::less<>>;

// For levels 2, 3, 3, 2 and a max_level of 3 this gives two entries, the first with two children.
// With a max_level of 2 the level-3 headings are dropped, and other levels are skipped in either
// case.
std::vector<ContentsEntry> heading_entries(const CompileDocument& document, unsigned max_level) {
  std::vector<ContentsEntry> out;
  const tiptap::TiptapDoc content = tiptap::parse_doc_json(document.content);
  for (auto& heading : collect_heading_entries(content)) {
    if (heading.level == 2) {
      out.push_back(ContentsEntry{&document, std::move(heading), {}});
    } else if (heading.level == 3 && max_level >= 3) {
      ContentsEntry entry{&document, std::move(heading), {}};
      // A level-3 heading with no entry before it stands at the top, so it is not lost.
      if (!out.empty())
        out.back().children.push_back(std::move(entry));
      else
        out.push_back(std::move(entry));
    }
  }
  return out;
}

// Builds one document's entry and, by recursion, everything below it. `on_path` holds the
// documents from the top entry down to this one. Example: A and B both have the id "x" and B names
// "x" as its parent; A lists B, and B, which finds itself in the same group, skips itself, so the
// recursion ends.
ContentsEntry contents_entry(const CompileDocument& document, const Grouped& children, bool with_headings,
                             unsigned max_level, std::unordered_set<const CompileDocument*>& on_path) {
  ContentsEntry entry{&document, std::nullopt, {}};
  if (with_headings) entry.children = heading_entries(document, max_level);
  // Must come before the loop, or a document in its own group would recurse without end.
  on_path.insert(&document);
  if (auto it = children.find(document.id); it != children.end()) {
    for (const CompileDocument* child : it->second) {
      // Documents that name each other as parents (repeated ids) are listed once.
      if (on_path.count(child) != 0) continue;
      entry.children.push_back(contents_entry(*child, children, with_headings, max_level, on_path));
    }
  }
  // Only ancestors may block a document; left in the set, it would also be missing from later
  // branches.
  on_path.erase(&document);
  return entry;
}

// Must give exactly the label text set at the target, or the query finds nothing and the line
// shows `--`.
std::string label_of(const ContentsEntry& entry) {
  std::string label = entry.heading ? "head-" : "sec-";
  push_label_chars(entry.document->id, label);
  if (entry.heading) {
    label += '-';
    push_label_chars(entry.heading->id, label);
  }
  return label;
}

std::string text_of(const ContentsEntry& entry, const theme_config::ProjectStyleConfig& style) {
  if (entry.heading) return entry.heading->text;
  const CompileDocument& d = *entry.document;
  // The sign is tested before the cast to unsigned, where a negative number would become a huge
  // one.
  if (style.special_pages.toc.show_chapter_numbers && d.chapter_number && *d.chapter_number >= 0) {
    const std::string number =
        chapter_number_text(static_cast<uint32_t>(*d.chapter_number), style.chapter_header.number_format);
    if (!number.empty()) return number + " " + d.title;
  }
  return d.title;
}

}  // namespace

bool listed_in_nav(const CompileDocument& document, bool include_preface_foreword) {
  const std::string& type = document.doc_type;
  // Decided before the kind is looked at, so the flag also governs a preface whose kind is front
  // matter.
  if (type == "preface" || type == "foreword") return include_preface_foreword;
  return document.kind == CompileItemKind::FrontMatter || document.kind == CompileItemKind::BackMatter ||
         document.starts_chapter || type == "part" || type == "scene" || type == "chapter";
}

bool listed_on_contents_page(const CompileDocument& document, bool include_preface_foreword) {
  const std::string& type = document.doc_type;
  // These types are turned away first because listed_in_nav would admit them whenever their kind
  // is front or back matter.
  if (type == "toc" || type == "copyright") return false;
  if (type == "title_page") return document.book_title && *document.book_title == document.title;
  return listed_in_nav(document, include_preface_foreword);
}

std::vector<ContentsEntry> contents_entry_tree(const std::vector<CompileDocument>& documents,
                                               const theme_config::ProjectStyleConfig& style, bool with_headings,
                                               unsigned max_level) {
  const bool include = style.special_pages.foreword.include_in_toc;
  // Grouping is finished before any entry is built, so a child may come before its parent in the
  // list. Siblings keep the list's order.
  Grouped children;
  std::vector<const CompileDocument*> top;
  for (const auto& d : documents) {
    if (!listed_on_contents_page(d, include)) continue;
    if (d.parent_id)
      children[*d.parent_id].push_back(&d);
    else
      top.push_back(&d);
  }
  std::vector<ContentsEntry> tree;
  // One set serves all top documents, since each call removes what it inserted and leaves it empty
  // again.
  std::unordered_set<const CompileDocument*> on_path;
  for (const CompileDocument* d : top) tree.push_back(contents_entry(*d, children, with_headings, max_level, on_path));
  return tree;
}

// Writes each entry before its children, one level deeper per recursion. Without folios no label
// is looked up at all.
void typst_contents_entries(const std::vector<ContentsEntry>& entries, const theme_config::ProjectStyleConfig& style,
                            unsigned level, std::string& out) {
  const auto& toc = style.special_pages.toc;
  const bool folios = toc.style != theme_config::TocStyle::Minimal && toc.show_page_numbers;
  const std::string weight = toc.body_style.bold ? "bold" : "regular";
  // In inches: level 0 starts at the margin, level 2 is indented by 0.44.
  const std::string indent = typst_number(static_cast<float>(level) * 0.22f, 2);
  // Both forms take the remaining width, so the folio sits at the right edge with or without dots.
  const std::string leader =
      toc.style == theme_config::TocStyle::WithDots ? "box(width: 1fr)[#repeat[.]]" : "box(width: 1fr)[]";
  for (const auto& entry : entries) {
    const std::string text = escape_markup_text(text_of(entry, style));
    if (folios) {
      // The braces keep `hits` and `pg` local to this entry. The length is tested because
      // `first()` fails on an empty array.
      out += "{\n  let hits = query(<" + label_of(entry) +
             ">)\n  let pg = if hits.len() > 0 { text()[#_toc-folio(hits.first().location())] } else { text(fill: "
             "gray)[--] }\n  box(width: 100%)[#h(" +
             indent + "in)#text(weight: \"" + weight + "\")[" + text + "]#" + leader + " #pg]\n}\n";
    } else {
      out += "box(width: 100%)[#h(" + indent + "in)#text(weight: \"" + weight + "\")[" + text + "]]\n";
    }
    out += "v(0.6em, weak: true)\n";
    typst_contents_entries(entry.children, style, level + 1, out);
  }
}

std::string typst_contents_page(const std::vector<CompileDocument>& documents,
                                const theme_config::ProjectStyleConfig& style) {
  const auto& toc = style.special_pages.toc;
  std::string font;
  if (toc.title_style.font_family == "body")
    font = "font: \"" + typst_family_text(heading_family_name(style)) + "\", ";
  const std::string title = element_styled_text(
      toc.title_style, style,
      "#text(" + font + "size: " + typst_number(toc.title_style.font_size_multiplier * 1.4f, 2) + "em)[" +
          escape_markup_text(toc.title_text) + "]",
      false);
  const bool with_headings = toc.heading_depth != theme_config::TocHeadingDepth::None;
  // Only matters when headings are listed; each depth other than None and Level3 stops at level 2.
  const unsigned max_level = toc.heading_depth == theme_config::TocHeadingDepth::Level3 ? 3 : 2;
  std::string lines;
  typst_contents_entries(contents_entry_tree(documents, style, with_headings, max_level), style, 0, lines);
  // With restarted numbering the folio is set in the numbering style in force at that place,
  // otherwise as the counter's plain number.
  const std::string folio = style.print_specs.restart_numbering_at_chapter_one
                                ? "numbering(_numbering-style.at(at), ..counter(page).at(at))"
                                : "str(counter(page).at(at).first())";
  // The context block is needed because `query` and `counter.at` have values only at layout time.
  // The chapter starts are queried once here and shared by the lines, which must follow the
  // definition of `_toc-folio`.
  const std::string block =
      element_styled_text(toc.body_style, style,
                          "#context {\nlet _toc-starts = query(<_chapter-start>)\nlet _toc-folio(loc) = {\n  let s = "
                          "_toc-starts.find(m => m.location().page() == loc.page())\n  let at = if s == none { loc } "
                          "else { s.location() }\n  " +
                              folio + "\n}\n" + lines + "}\n",
                          false);
  return section_comment("Table of Contents", 51) + "#page(header: none)[\n" + title + "\n#v(1.5em)\n" + block +
         std::string(kSectionEnd) + "\n]\n";
}

}  // namespace parvel::typst_markup
