// List helpers over the documents of a compile and over the per-item steps of
// the exports and imports. The record types they read (a compile document, a
// BibTeX person or entry, a PDF object) live in modules above this one, so the
// helpers are templates over the fields they read, and the step a row applies
// to each item (an image copied, a warning found) comes in as a callable.
//
// As everywhere in the collection helpers: input order is kept, an empty input
// gives an empty list, and only the rows that say so can fail.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/collections.hpp"
#include "json/shared_records.hpp"

namespace parvel::db {

// The results of `step` for each item, in order; items it answers nothing for
// are left out. The shape of every "for each ..., left out when none" row.
template <class Item, class Step>
auto collect_some(const std::vector<Item>& items, Step&& step) {
  using Answer = std::decay_t<decltype(*step(items.front()))>;
  std::vector<Answer> out;
  for (const Item& item : items)
    if (auto answer = step(item)) out.push_back(std::move(*answer));
  return out;
}

// ---- Compile lists ----

// The documents `listed(document, setting)` keeps, each with its position in
// the given list (from 0).
template <class Doc>
std::vector<std::pair<size_t, const Doc*>> collect_listed_documents(const std::vector<Doc>& documents, bool setting,
                                                                    bool (*listed)(const Doc&, bool)) {
  std::vector<std::pair<size_t, const Doc*>> out;
  for (size_t i = 0; i < documents.size(); ++i)
    if (listed(documents[i], setting)) out.emplace_back(i, &documents[i]);
  return out;
}
// The documents of the navigation files (`listed_in_nav` of the writer).
template <class Doc>
std::vector<std::pair<size_t, const Doc*>> collect_nav_documents(const std::vector<Doc>& documents, bool setting,
                                                                 bool (*listed_in_nav)(const Doc&, bool)) {
  return collect_listed_documents(documents, setting, listed_in_nav);
}
// The documents of the contents page (`listed_on_contents_page` of the writer).
template <class Doc>
std::vector<std::pair<size_t, const Doc*>> collect_contents_page_documents(
    const std::vector<Doc>& documents, bool setting, bool (*listed_on_contents_page)(const Doc&, bool)) {
  return collect_listed_documents(documents, setting, listed_on_contents_page);
}

// One "document_order" warning for each chapter document (`starts_chapter`),
// naming the front matter it stands above (`front_matter`, the titles joined
// by the caller).
template <class Doc>
std::vector<shared::ExportWarning> collect_document_order_warnings(std::span<const Doc> documents,
                                                                   std::string_view front_matter) {
  std::vector<shared::ExportWarning> out;
  for (const Doc& d : documents) {
    if (!d.starts_chapter) continue;
    out.push_back(shared::ExportWarning{
        "document_order",
        "\u201c" + d.title + "\u201d is a chapter document placed above your front matter (" +
            std::string(front_matter) +
            "). It will be numbered as front matter (roman numerals). Move it below the front matter to start arabic "
            "page 1 there.",
        d.id});
  }
  return out;
}

// The titles of the documents the compile classed as front matter.
template <class Doc, class IsFrontMatter>
std::vector<std::string> collect_titles_of_flagged_documents(std::span<const Doc> documents,
                                                             IsFrontMatter&& is_front_matter) {
  std::vector<std::string> out;
  for (const Doc& d : documents)
    if (is_front_matter(d)) out.push_back(d.title);
  return out;
}

// The warning `cited_source_ids` finds for each document; documents without
// one are left out.
template <class Doc, class Check>
std::vector<shared::ExportWarning> collect_citation_warnings(const std::vector<Doc>& documents,
                                                             Check&& cited_source_ids) {
  std::vector<shared::ExportWarning> out;
  for (const Doc& d : documents)
    if (std::optional<shared::ExportWarning> w = cited_source_ids(d)) out.push_back(std::move(*w));
  return out;
}

// The prepared copy `prepare` gives for each document; documents it gives
// none for are left out.
template <class Doc, class Prepare>
std::vector<Doc> collect_epub_prepared_documents(const std::vector<Doc>& documents, Prepare&& prepare) {
  return collect_some(documents, prepare);
}

// For each picture with its prepared form (missing when it could not be
// prepared), the (old, new) reference pair `entry_of` gives; pictures without
// a prepared form or a pair are left out.
template <class Image, class Prepared, class EntryOf>
std::vector<std::pair<std::string, std::string>> collect_epub_image_entries(
    const std::vector<Image>& images, const std::vector<std::optional<Prepared>>& prepared, EntryOf&& entry_of) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < images.size() && i < prepared.size(); ++i)
    if (prepared[i])
      if (std::optional<std::pair<std::string, std::string>> entry = entry_of(images[i], *prepared[i]))
        out.push_back(std::move(*entry));
  return out;
}

// Copies of the documents under the book part named `part` (exact), their
// content emptied.
template <class Doc>
std::vector<Doc> collect_front_matter_items(const std::vector<Doc>& documents, std::string_view part) {
  std::vector<Doc> out;
  for (const Doc& d : documents) {
    if (!d.book_title || *d.book_title != part) continue;
    Doc copy = d;
    copy.content.clear();
    out.push_back(std::move(copy));
  }
  return out;
}

// The items of a PDF array as 32-bit floats: integers converted, reals taken;
// nothing when any item is another kind of object.
template <class PdfObject>
std::optional<std::vector<float>> collect_numbers_as_f32(const std::vector<PdfObject>& items) {
  std::vector<float> out;
  out.reserve(items.size());
  for (PdfObject item : items) {  // a copy: the reader's accessors are not const
    if (item.isInteger())
      out.push_back(static_cast<float>(item.getIntValue()));
    else if (item.isReal())
      out.push_back(static_cast<float>(item.getNumericValue()));
    else
      return std::nullopt;
  }
  return out;
}

// ---- Codex images and texts ----

// The file names `copy_series_image` gives for each entry image that is not
// empty.
template <class CopyImage>
std::vector<std::string> collect_copied_codex_images(const std::vector<std::string>& image_names,
                                                     CopyImage&& copy_series_image) {
  std::vector<std::string> out;
  for (const std::string& name : image_names)
    if (!name.empty())
      if (std::optional<std::string> copied = copy_series_image(name)) out.push_back(std::move(*copied));
  return out;
}
// The Markdown image text of each gallery file, the entry's name as its
// alternative text; files that give none are left out.
template <class MarkdownImage>
std::vector<std::string> collect_codex_markdown_images(const std::vector<std::string>& gallery,
                                                       std::string_view entry_name,
                                                       MarkdownImage&& codex_markdown_image) {
  return collect_some(gallery, [&](const std::string& name) { return codex_markdown_image(name, entry_name); });
}
// The resolved path of each gallery file; files that do not resolve are left out.
template <class Resolve>
auto collect_codex_pdf_images(const std::vector<std::string>& gallery, Resolve&& resolve_project_image) {
  return collect_some(gallery, resolve_project_image);
}
// The prepared picture of each gallery file; a file that cannot be found,
// read or prepared is left out without a message.
template <class Prepare>
auto collect_codex_docx_images(const std::vector<std::string>& gallery, Prepare&& docx_image_with_size) {
  return collect_some(gallery, docx_image_with_size);
}
// The texts that are not blank, each through `escape_markdown`.
template <class Escape>
std::vector<std::string> collect_escaped_markdown_lines(const std::vector<std::string>& texts,
                                                        Escape&& escape_markdown) {
  std::vector<std::string> out;
  for (const std::string& t : texts)
    if (!trim_unicode(t).empty()) out.push_back(escape_markdown(t));
  return out;
}

// ---- Citations ----

// "Family, Given", or the family name alone when there is no given name; a
// bare "others" (the "and others" of a name list) is left out.
template <class Person>
std::vector<std::string> collect_bibtex_person_names(const std::vector<Person>& persons) {
  std::vector<std::string> out;
  for (const Person& p : persons) {
    if (p.given.empty()) {
      if (p.family != "others") out.push_back(p.family);
    } else {
      out.push_back(p.family + ", " + p.given);
    }
  }
  return out;
}

// One source per entry, in file order, with the TeX typography of its title,
// container title, publisher and note made Unicode.
template <class Entry, class ToSource, class Typography>
std::vector<shared::CitationSource> collect_bibtex_citation_sources(const std::vector<Entry>& entries,
                                                                    ToSource&& entry_to_citation_source,
                                                                    Typography&& tex_typography_to_unicode) {
  std::vector<shared::CitationSource> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) {
    shared::CitationSource s = entry_to_citation_source(e);
    s.title = tex_typography_to_unicode(s.title);
    s.container_title = tex_typography_to_unicode(s.container_title);
    s.publisher = tex_typography_to_unicode(s.publisher);
    s.note = tex_typography_to_unicode(s.note);
    out.push_back(std::move(s));
  }
  return out;
}

// The names that are not blank, each split at "," into at most three parts
// (the third keeps any further commas) and made into a person of the
// bibliography renderer by `make_person`; names it refuses are left out.
template <class MakePerson>
auto collect_parsed_citation_names(const std::vector<std::string>& names, MakePerson&& make_person) {
  using Person = std::decay_t<decltype(*make_person(std::vector<std::string_view>{}))>;
  std::vector<Person> out;
  for (const std::string& name : names) {
    if (trim_unicode(name).empty()) continue;
    std::vector<std::string_view> parts;
    std::string_view rest = name;
    while (parts.size() < 2) {
      const size_t comma = rest.find(',');
      if (comma == std::string_view::npos) break;
      parts.push_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
    }
    parts.push_back(rest);
    if (auto person = make_person(parts)) out.push_back(std::move(*person));
  }
  return out;
}

// The sources marked to be listed although uncited whose id no reference
// (anything with a `source_id`) names; the locators play no part.
template <class Ref>
std::vector<const shared::CitationSource*> collect_uncited_sources(const std::vector<shared::CitationSource>& sources,
                                                                   const std::vector<Ref>& refs) {
  std::vector<const shared::CitationSource*> out;
  for (const shared::CitationSource& s : sources) {
    if (!s.include_uncited) continue;
    bool cited = false;
    for (const Ref& r : refs)
      if (r.source_id == s.id) {
        cited = true;
        break;
      }
    if (!cited) out.push_back(&s);
  }
  return out;
}

// One DOCX run for each styled piece of a rendered citation whose text is not
// empty: the given font and size, italic, bold and a single underline carried
// over (small capitals, raised and lowered text and links are not).
template <class Run, class Piece>
std::vector<Run> collect_citation_docx_runs(const std::vector<Piece>& pieces, const std::string& font, uint32_t size) {
  std::vector<Run> out;
  for (const Piece& piece : pieces) {
    if (piece.text.empty()) continue;
    Run r;
    r.props.font_ascii = font;
    r.props.font_hansi = font;
    r.props.size = size;
    r.props.italic = piece.italic;
    r.props.bold = piece.bold;
    r.props.underline = piece.underline;
    r.text(piece.text);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace parvel::db
