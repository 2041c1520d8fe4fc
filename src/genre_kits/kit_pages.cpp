/*
 * Parses a kit's page file into pages of document JSON with separate guidance. Comments are
 * stripped first, the text is cut into sections, and sections for other variants are dropped. Each
 * remaining heading's label is looked up in a table that gives both the document type and the way
 * the content is made. Quoted lines are gathered in a pending list and flushed into the page's
 * guidance, while the other lines form the body. The first bad heading ends the parse with an
 * error, and no pages are returned.
 */
#include "genre_kits/kit_pages.hpp"

#include <optional>

#include "genre_kits/kit_helpers.hpp"
#include "genre_kits/kit_text.hpp"
#include "json/value.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::genre_kits {

namespace uni = tiptap::uni;

namespace {

enum class PageMaking { Starter, Converted, Plain, Copyright, Epigraph };

struct PageLabel {
  std::string_view label;
  std::string_view kind;
  PageMaking making;
};

// Labels are matched exactly, including case, and one that is missing here makes the whole parse
// fail. Several labels may share a kind, as "Chapter page" and "Author's Note" do.
constexpr PageLabel kPageLabels[] = {
    {"Title Page", "title_page", PageMaking::Starter},
    {"Copyright", "copyright", PageMaking::Copyright},
    {"Dedication", "dedication", PageMaking::Converted},
    {"Epigraph", "epigraph", PageMaking::Epigraph},
    {"Contents", "toc", PageMaking::Starter},
    {"Glossary", "glossary", PageMaking::Converted},
    {"Also By", "also_by", PageMaking::Converted},
    {"Coming Next", "teaser", PageMaking::Converted},
    {"Chapter page", "chapter", PageMaking::Converted},
    {"Author's Note", "chapter", PageMaking::Converted},
    {"Acknowledgments", "acknowledgments", PageMaking::Converted},
    {"Full Page Image", "full_page_image", PageMaking::Starter},
    {"About the Author", "about_author", PageMaking::Converted},
    {"Book Club Questions", "book_club", PageMaking::Converted},
    {"Note (not a page)", "note", PageMaking::Plain},
};


// Pieces of a text cut at every "\n\n".
std::vector<std::string_view> split_paragraphs(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find("\n\n", start);
    out.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 2;
  }
}

// Each paragraph is joined into one line, and with two or more paragraphs the last becomes the
// attribution: "To be", "or not", an empty line and "Hamlet" give the quote "To be or not"
// attributed to "Hamlet". A lone paragraph is all quote. The text goes into the nodes as it is,
// without Markdown conversion.
std::string epigraph_doc_json(std::string_view body) {
  std::vector<std::string> blocks;
  for (std::string_view piece : split_paragraphs(body)) {
    std::string joined;
    for (size_t start = 0;;) {
      const size_t nl = piece.find('\n', start);
      const std::string_view line = uni::trim(piece.substr(start, nl == std::string_view::npos ? piece.npos : nl - start));
      if (!joined.empty() && !line.empty()) joined += ' ';
      joined += line;
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    // Three or more line breaks in a row leave blank pieces, which must not count as paragraphs or
    // they could be taken for the attribution.
    if (!joined.empty()) blocks.push_back(std::move(joined));
  }
  std::optional<std::string> attribution;
  if (blocks.size() >= 2) {
    attribution = std::move(blocks.back());
    blocks.pop_back();
  }
  auto text_node = [](std::string t) { return json::Value(json::Object{{"type", "text"}, {"text", std::move(t)}}); };
  json::Array quote;
  for (auto& b : blocks) quote.push_back(json::Object{{"type", "paragraph"}, {"content", json::Array{text_node(b)}}});
  json::Array content{json::Object{{"type", "blockquote"}, {"content", std::move(quote)}}};
  if (attribution)
    content.push_back(json::Object{{"type", "attributionBlock"}, {"content", json::Array{text_node(*attribution)}}});
  return json::to_string(json::Object{{"type", "doc"}, {"content", std::move(content)}});
}

}  // namespace

void flush_kit_guidance(std::vector<std::string>& pending, std::string& guidance) {
  // The parser calls this for every body line, so an empty list is the usual case.
  if (pending.empty()) return;
  std::string joined;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += pending[i];
  }
  pending.clear();
  // A bare ">" line arrives here as an empty string, and joining turns it into the "\n\n" that
  // separates two paragraphs.
  for (std::string_view piece : split_paragraphs(joined)) {
    piece = uni::trim(piece);
    if (piece.empty() || piece.starts_with("Builder note")) continue;
    constexpr std::string_view lead = "Guidance (delete this block):";
    while (piece.starts_with(lead)) piece.remove_prefix(lead.size());
    piece = uni::trim(piece);
    if (!guidance.empty()) guidance += "\n\n";
    guidance += piece;
  }
}

std::string add_kit_hard_breaks(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // Any line that opens with a digit counts as a list line here, not just "1. " items.
  auto list_or_number = [](std::string_view trimmed) {
    return trimmed.starts_with("- ") || trimmed.starts_with("* ") ||
           (!trimmed.empty() && trimmed[0] >= '0' && trimmed[0] <= '9');
  };
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view trimmed = uni::trim(line);
    out += line;
    if (!trimmed.empty() && i + 1 < lines.size()) {
      const std::string_view next = uni::trim(lines[i + 1]);
      // Markdown would run neighbouring lines together, so short ones such as a dedication's get a
      // hard break, while a line of 60 code points or more is taken as wrapped prose. The length
      // is that of the untrimmed line, in code points rather than bytes, so accented letters count
      // once.
      if (!next.empty() && uni::count_code_points(line) < 60 && !list_or_number(trimmed) && !list_or_number(next) &&
          !line.starts_with('#'))
        out += "  ";
    }
    out += '\n';
  }
  return out;
}

Result<std::vector<KitPage>> parse_kit_pages(std::string_view text, std::string_view variant_key) {
  std::vector<KitPage> pages;
  for (const KitSection& section : split_kit_sections(strip_html_comments(text), "## ").sections) {
    const KitItem item = parse_kit_item(section.heading);
    // This test comes before the heading checks, so a malformed heading in a section for another
    // variant raises no error.
    if (!kit_item_applies(item, variant_key)) continue;
    // The first colon divides the heading, so "Epigraph: Words: Old" has the title "Words: Old".
    const size_t colon = item.text.find(':');
    if (colon == std::string::npos) return Err("page heading " + in_quotes(item.text));
    const std::string_view label = uni::trim(std::string_view(item.text).substr(0, colon));
    const PageLabel* found = nullptr;
    for (const auto& l : kPageLabels)
      if (l.label == label) found = &l;
    if (found == nullptr) return Err("page type " + in_quotes(label));

    KitPage page;
    page.title = std::string(uni::trim(std::string_view(item.text).substr(colon + 1)));
    page.kind = std::string(found->kind);
    std::vector<std::string> pending;
    std::string body;
    for (std::string_view line : kit_lines(section.body)) {
      // A rule is dropped before the flush below, so it does not end a run of quoted lines.
      if (uni::trim(line) == "---") continue;
      // Only a ">" in the first column marks guidance; an indented one stays in the body.
      if (line.starts_with('>')) {
        std::string_view rest = line.substr(1);
        if (rest.starts_with(' ')) rest.remove_prefix(1);
        pending.emplace_back(rest);
        continue;
      }
      // Any body line, even a blank one, closes the run of quoted lines, so the next run starts a
      // new guidance paragraph.
      flush_kit_guidance(pending, page.guidance);
      (body += line) += '\n';
    }
    // Quoted lines at the end of a section have no body line after them to trigger the flush.
    flush_kit_guidance(pending, page.guidance);
    const std::string trimmed(uni::trim(body));

    switch (found->making) {
      case PageMaking::Starter: {
        page.content = std::string(tiptap::special_page_defaults(page.kind).content_json);
        if (!trimmed.empty()) {
          std::string_view note = trimmed;
          while (note.starts_with('(')) note.remove_prefix(1);
          while (note.ends_with(')')) note.remove_suffix(1);
          // The body, freed of its outer parentheses, goes ahead of the quoted guidance because it
          // does not enter the page content.
          page.guidance = page.guidance.empty() ? std::string(note) : std::string(note) + "\n\n" + page.guidance;
        }
        break;
      }
      case PageMaking::Converted:
        page.content = kit_text_to_doc_json(add_kit_hard_breaks(trimmed));
        break;
      case PageMaking::Plain:
        page.content = kit_text_to_doc_json(trimmed);
        break;
      case PageMaking::Copyright: {
        std::vector<std::string_view> lines = kit_lines(trimmed);
        size_t first = 0;
        while (first < lines.size() && uni::trim(lines[first]).starts_with("Copyright \u00a9")) ++first;
        std::string kept;
        for (size_t i = first; i < lines.size(); ++i) {
          if (i > first) kept += '\n';
          kept += lines[i];
        }
        page.content = kit_text_to_doc_json(add_kit_hard_breaks(uni::trim(kept)));
        break;
      }
      case PageMaking::Epigraph:
        page.content = epigraph_doc_json(trimmed);
        break;
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace parvel::genre_kits
