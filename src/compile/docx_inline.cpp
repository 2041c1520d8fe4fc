/*
 * Turns the inline content of a document node into a flat list of items and writes that list into
 * a DOCX paragraph. docx_inline_walk goes through the tree depth first, handing markers, breaks,
 * notes, citations and text to a helper each; docx_fill_paragraph then renders the items in order
 * and registers comments and links with the document. Footnote bodies come back through the same
 * walk, by way of ctx.blocks or docx_append_nodes. Citations draw running numbers and comment
 * ranges stay open between text runs, so nodes must be walked once and in reading order. Index
 * markers depend on the book index having been collected before the walk.
 */
#include "compile/docx_inline.hpp"

#include <algorithm>

#include "platform/link_address.hpp"

#include "book_index/collector.hpp"
#include "book_index/writers.hpp"
#include "db/collections_compile.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/language.hpp"

namespace parvel::compile {
namespace {

using tiptap::TiptapMark;
using tiptap::TiptapNode;
using Kind = DocxInlineItem::Kind;

const TiptapMark* first_mark(const TiptapNode& node, std::string_view type) {
  for (const TiptapMark& m : node.marks)
    if (m.type == type) return &m;
  return nullptr;
}

// Null stands for a missing mark, a missing attribute and a value that is not a string alike, so
// callers need one test.
const std::string* mark_text_attr(const TiptapMark* m, std::string_view key) {
  if (m == nullptr) return nullptr;
  const json::Value* v = m->attr(key);
  return v == nullptr ? nullptr : v->if_string();
}

// The comment ids of a run's comment marks, in mark order (overlapping
// comments give a run several).
std::vector<std::string> run_comment_ids(const TiptapNode& node) {
  std::vector<std::string> ids;
  for (const TiptapMark& m : node.marks) {
    if (m.type != "comment") continue;
    const std::string* id = mark_text_attr(&m, "commentId");
    // A repeated id would put the same comment into the key and the wanted list twice.
    if (id != nullptr && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
  }
  return ids;
}

// Brings the open ranges to the comments of this run: ranges of comments the
// run no longer carries end (the last opened first), ranges of comments it
// newly carries start, the others run on.
void comment_ranges(const TiptapNode& node, const DocxCommentMap& comments, std::vector<DocxInlineItem>& items,
                    OpenCommentRange& open, const std::set<uint32_t>& skip) {
  // The ids that have comments in the map, joined by line breaks in mark order. Ids unknown to the
  // map are dropped, so a run carrying only those counts as uncommented.
  std::string key;
  std::vector<const DocxComment*> wanted;
  for (const std::string& id : run_comment_ids(node)) {
    auto it = comments.find(id);
    if (it == comments.end()) continue;
    key += (key.empty() ? "" : "\n") + id;
    for (const DocxComment& c : it->second) wanted.push_back(&c);
  }
  // The same comments as at the last text run: the ranges simply run on and no items are needed.
  if (open.comment_id && *open.comment_id == key) return;
  auto is_wanted = [&](uint32_t n) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const DocxComment* c) { return c->number == n; });
  };
  // The ends are emitted before the numbers are erased below, while the opening order can still be
  // read. With 1, 2 and 3 open and only 2 wanted, this gives the end of 3, then of 1, and leaves 2
  // open.
  for (auto it = open.numbers.rbegin(); it != open.numbers.rend(); ++it) {
    if (is_wanted(*it)) continue;
    DocxInlineItem end;
    end.kind = Kind::CommentEnd;
    end.number = *it;
    items.push_back(std::move(end));
  }
  std::erase_if(open.numbers, [&](uint32_t n) { return !is_wanted(n); });
  for (const DocxComment* c : wanted) {
    if (std::find(open.numbers.begin(), open.numbers.end(), c->number) != open.numbers.end()) continue;
    open.numbers.push_back(c->number);
    // A skipped comment was started in an earlier paragraph. It is still listed as open so that
    // its end gets written, but a second start item would make docx_fill_paragraph add the comment
    // to the document again.
    if (skip.contains(c->number)) continue;
    DocxInlineItem item;
    item.kind = Kind::CommentStart;
    item.comment = *c;
    items.push_back(std::move(item));
  }
  // comment_id is set exactly while numbers is not empty; callers test it alone to see whether a
  // range is open.
  if (open.numbers.empty()) open.comment_id.reset();
  else open.comment_id = key;
}

// The node must have text, which docx_inline_walk checks; the last line reads it without a test.
// The item is filled in place, so nothing else may be appended to items meanwhile.
void text_run(DocxInlineContext& ctx, const TiptapNode& node, std::vector<DocxInlineItem>& items) {
  DocxInlineItem& item = items.emplace_back();
  docx::RunProps& p = item.run.props;
  p.size = ctx.size;
  p.font_ascii = ctx.font;
  p.bold = first_mark(node, "bold") != nullptr;
  p.italic = first_mark(node, "italic") != nullptr;
  p.strike = first_mark(node, "strike") != nullptr;
  if (const TiptapMark* lang = first_mark(node, "lang")) {
    if (const std::string* tag = mark_text_attr(lang, "lang")) {
      // "none" is not a language tag but switches proofing off for the run. A tag without a
      // display form leaves the language unset.
      if (*tag == "none") {
        p.no_proof = true;
      } else if (auto display = typst_markup::language_tag_display(*tag)) {
        p.lang = *display;
      }
    }
  }
  std::optional<std::string> href;
  // The first external link with an href decides, and link marks of other kinds are passed over.
  // When its address is unusable, a warning is recorded and the text is kept as an ordinary run.
  for (const TiptapMark& m : node.marks) {
    if (m.type != "link") continue;
    const std::string* kind = mark_text_attr(&m, "linkType");
    const std::string* h = mark_text_attr(&m, "href");
    if (kind != nullptr && *kind == "external" && h != nullptr) {
      href = platform::valid_link_uri(*h);
      if (!href) typst_markup::typst_tls_warn_unusable_link(*h);
      break;
    }
  }
  if (href) {
    p.color = "0563C1";
    p.underline = true;
    item.kind = Kind::Hyperlink;
    item.target = std::move(*href);
  } else {
    p.underline = first_mark(node, "underline") != nullptr;
  }
  item.run.lines(*node.text);
}

// The note's body goes into the document at once and only its reference becomes an item. Missing
// or non-string content still gives a note and a reference.
void footnote(DocxInlineContext& ctx, const TiptapNode& node, std::vector<DocxInlineItem>& items) {
  const json::Value* v = node.attr("noteContent");
  const std::string* text = v == nullptr ? nullptr : v->if_string();
  const uint32_t id = docx_add_footnote(ctx, text == nullptr ? std::string_view() : *text);
  DocxInlineItem item;
  item.kind = Kind::NoteReference;
  item.number = id;
  items.push_back(std::move(item));
}

void citation(DocxInlineContext& ctx, const TiptapNode& node, std::vector<DocxInlineItem>& items) {
  if (!tiptap::takes_citation_index(node)) return;
  // The number is drawn before the checks below, so a citation without text uses up its number too
  // and the later ones keep theirs.
  const uint64_t n = typst_markup::docx_tls_next_citation_index();
  auto cited = typst_markup::docx_tls_citation_text(n);
  if (!cited || cited->first.empty()) return;
  std::vector<docx::Run> runs = db::collect_citation_docx_runs<docx::Run>(cited->first, ctx.font, ctx.size);
  if (runs.empty()) return;
  // A style that puts citations into notes sets one in a note in that note.
  if (cited->second && !tiptap::in_note_body()) {
    // Reached only with runs to write, so no empty footnote is made for a citation.
    const uint32_t id = ctx.doc.new_footnote();
    docx::Paragraph p;
    for (const docx::Run& r : runs) p.add(r);
    ctx.doc.footnote(id).paragraphs.push_back(std::move(p));
    DocxInlineItem item;
    item.kind = Kind::NoteReference;
    item.number = id;
    items.push_back(std::move(item));
    return;
  }
  for (docx::Run& r : runs) {
    DocxInlineItem item;
    item.run = std::move(r);
    items.push_back(std::move(item));
  }
}

// Text inside a field instruction: markup characters escaped, backslashes
// doubled, straight double quotes turned into closing quotes. An index
// entry's text also escapes the colon that separates its levels.
std::string escape_field_text(std::string_view text, bool escape_colon) {
  // With the colon escaped, "R&D: a" becomes "R&amp;D\: a". The characters treated here are ASCII,
  // so the bytes of longer UTF-8 characters pass through unchanged.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\u201d"; break;
      case ':':
        if (escape_colon) {
          out += "\\:";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

void index_marker(const TiptapNode& node, std::vector<DocxInlineItem>& items) {
  // Without an index page the fields and bookmarks would serve nothing. build_manuscript_docx sets
  // up the collector before it writes the body.
  if (!book_index::index_collector().has_index_page) return;
  if (node.type == "indexEnd") {
    if (node.attr_str("id").empty()) return;
    const std::string anchor = book_index::index_marker_anchor_id(node);
    // The start marker below asks the collector the same question, which keeps bookmark starts and
    // ends together.
    if (!book_index::index_collector_contains(anchor)) return;
    DocxInlineItem item;
    item.kind = Kind::BookmarkEnd;
    item.number = index_range_bookmark(anchor).first;
    items.push_back(std::move(item));
    return;
  }
  const auto term = book_index::index_marker_term(node);
  if (!term) return;
  const std::optional<std::string_view> sub =
      term->sub.empty() ? std::nullopt : std::optional<std::string_view>(term->sub);
  // An entry that only refers elsewhere has no page to show, so it gets no page field. A marker
  // with both a page and references writes two fields.
  if (!book_index::index_marker_is_see_only(node)) {
    const std::string anchor = book_index::index_marker_anchor_id(node);
    std::string switches;
    if (book_index::index_collector_contains(anchor)) {
      auto [id, name] = index_range_bookmark(anchor);
      DocxInlineItem start;
      start.kind = Kind::BookmarkStart;
      start.number = id;
      start.name = name;
      items.push_back(std::move(start));
      // The \r switch makes the index show the page range of the named bookmark instead of the
      // field's own page.
      switches = "\\r \"" + name + "\" ";
    }
    DocxInlineItem run;
    run.run = docx_index_field_run(term->term, sub, switches);
    items.push_back(std::move(run));
  }
  if (!book_index::index_marker_see_targets(node).empty()) {
    // The \t switch puts this text in the place of a page number.
    if (auto text = book_index::format_index_cross_refs(term->term, term->sub)) {
      DocxInlineItem run;
      run.run = docx_index_field_run(term->term, sub, "\\t \"" + escape_field_text(*text, false) + "\" ");
      items.push_back(std::move(run));
    }
  }
}

}  // namespace

uint32_t docx_add_footnote(DocxInlineContext& ctx, std::string_view note_json) {
  // The id is taken before the body is read, so a note comes before those created while its body
  // is built.
  const uint32_t id = ctx.doc.new_footnote();
  docx_fill_footnote(ctx, id, note_json);
  return id;
}

void docx_fill_footnote(DocxInlineContext& ctx, uint32_t id, std::string_view note_json) {
  const tiptap::TiptapDoc note = tiptap::parse_doc_json(note_json);
  // The paragraphs are gathered first and the footnote is looked up only afterwards, since
  // building them can add further footnotes to the document.
  std::vector<docx::Paragraph> paragraphs;
  {
    // While the scope lasts, citation() writes its text in line instead of opening a note inside
    // the note. It has to end with the block, before body text is walked again.
    tiptap::NoteBodyScope in_note;  // its citations take their numbers in turn
    paragraphs = ctx.blocks ? ctx.blocks(note.content) : docx_append_nodes(ctx, note.content);
  }
  ctx.doc.footnote(id).paragraphs = std::move(paragraphs);
}

void docx_close_comment_range(OpenCommentRange& open, std::vector<DocxInlineItem>& items) {
  // An already closed range has no numbers and adds nothing.
  for (auto it = open.numbers.rbegin(); it != open.numbers.rend(); ++it) {
    DocxInlineItem end;
    end.kind = Kind::CommentEnd;
    end.number = *it;
    items.push_back(std::move(end));
  }
  open.comment_id.reset();
  open.numbers.clear();
}

void docx_inline_walk(DocxInlineContext& ctx, const TiptapNode& node, const DocxCommentMap& comments,
                      std::vector<DocxInlineItem>& items, OpenCommentRange& open, const std::set<uint32_t>& skip) {
  // Markers, breaks, notes and citations return before comment_ranges, so they neither open nor
  // close a range. Commented text, a hard break and more text with the same comment make one
  // range.
  if (node.type == "indexEnd" || node.type == "indexMark") {
    index_marker(node, items);
    return;
  }
  if (node.type == "hardBreak") {
    DocxInlineItem item;
    item.run.line_break();
    items.push_back(std::move(item));
    return;
  }
  if (node.type == "footnoteRef") {
    footnote(ctx, node, items);
    return;
  }
  if (node.type == "citationRef") {
    citation(ctx, node, items);
    return;
  }
  // Empty text is passed over, so that no comment range opens around nothing.
  if (node.text && !node.text->empty()) {
    comment_ranges(node, comments, items, open, skip);
    text_run(ctx, node, items);
  }
  for (const TiptapNode& child : node.content) docx_inline_walk(ctx, child, comments, items, open, skip);
}

std::vector<DocxInlineItem> docx_inline_items_for_node(DocxInlineContext& ctx, const TiptapNode& node,
                                                       const DocxCommentMap& comments) {
  std::vector<DocxInlineItem> items;
  items.reserve(node.content.size() + 1);
  // Ranges begin and end within this node. A caller that carries them across paragraphs, as
  // BodyWriter::paragraph does, uses docx_inline_walk with its own open range.
  OpenCommentRange open;
  const std::set<uint32_t> skip;
  docx_inline_walk(ctx, node, comments, items, open, skip);
  if (open.comment_id) docx_close_comment_range(open, items);
  return items;
}

// Items are appended to what the paragraph already holds, so it can be called again on one
// paragraph, for instance to add comment ends later.
void docx_fill_paragraph(docx::Document& doc, docx::Paragraph& paragraph, const std::vector<DocxInlineItem>& items) {
  // Room for the items at once: each run's content and its markup.
  size_t room = paragraph.content.size();
  for (const DocxInlineItem& item : items) room += item.run.content.size() + 160;
  paragraph.content.reserve(room);
  for (const DocxInlineItem& item : items) {
    switch (item.kind) {
      case Kind::Run: paragraph.add(item.run); break;
      case Kind::CommentStart: {
        paragraph.raw("<w:commentRangeStart w:id=\"" + std::to_string(item.comment.number) + "\" />");
        doc.add_comment(docx::Comment{item.comment.number, item.comment.author, item.comment.date,
                                      item.comment.para_id, item.comment.text});
        break;
      }
      case Kind::CommentEnd: {
        paragraph.raw("<w:commentRangeEnd w:id=\"" + std::to_string(item.number) + "\" />");
        // Word ties a comment to the text through a reference run, placed right after the end of
        // the range.
        docx::Run ref;
        ref.comment_reference(item.number);
        paragraph.add(ref);
        break;
      }
      case Kind::NoteReference: {
        docx::Run ref;
        ref.props.style = "FootnoteReference";
        ref.footnote_reference(item.number);
        paragraph.add(ref);
        break;
      }
      case Kind::Hyperlink: {
        // The address is kept by the document as a relationship; the paragraph holds only its id.
        const std::string rel = doc.add_hyperlink(item.target);
        paragraph.content += "<w:hyperlink r:id=\"";
        paragraph.content += rel;
        paragraph.content += "\">";
        item.run.append_xml(paragraph.content);
        paragraph.content += "</w:hyperlink>";
        break;
      }
      case Kind::BookmarkStart:
        paragraph.raw("<w:bookmarkStart w:id=\"" + std::to_string(item.number) + "\" w:name=\"" +
                      docx::docx_xml_line(item.name) + "\" />");
        break;
      case Kind::BookmarkEnd:
        paragraph.raw("<w:bookmarkEnd w:id=\"" + std::to_string(item.number) + "\" />");
        break;
    }
  }
}

namespace {

void collect_pictures(const TiptapNode& node, std::vector<const TiptapNode*>& out) {
  if (node.type == "image") {
    out.push_back(&node);
    return;
  }
  for (const TiptapNode& child : node.content) collect_pictures(child, out);
}

}  // namespace

// The pointers lead into the given tree, which must outlive them.
std::vector<const TiptapNode*> docx_pictures_in(const TiptapNode& node) {
  std::vector<const TiptapNode*> out;
  collect_pictures(node, out);
  return out;
}

void docx_append_figures(DocxInlineContext& ctx, const TiptapNode& node, std::vector<docx::Paragraph>& out) {
  if (!ctx.figure) return;
  for (const TiptapNode* picture : docx_pictures_in(node))
    for (docx::Paragraph& p : ctx.figure(*picture)) out.push_back(std::move(p));
}

std::vector<docx::Paragraph> docx_append_nodes(DocxInlineContext& ctx, const std::vector<TiptapNode>& nodes) {
  std::vector<docx::Paragraph> out;
  // Nodes written here get no comment ranges, as the map is empty.
  const DocxCommentMap none;
  for (const TiptapNode& node : nodes) {
    const size_t before = out.size();
    docx_append_figures(ctx, node, out);
    // A picture stands for its node; a block's pictures follow its paragraph.
    if (node.type == "image" && out.size() > before) continue;
    // An image that could not be placed comes here too and leaves a paragraph like any other
    // block.
    docx::Paragraph p;
    docx_fill_paragraph(ctx.doc, p, docx_inline_items_for_node(ctx, node, none));
    // The figures are already in the list, so the paragraph is put in ahead of them: with two
    // paragraphs before and one figure at index 2, it takes index 2 and the figure moves to 3.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(before), std::move(p));
  }
  return out;
}

std::string escape_index_field_text(std::string_view text) { return escape_field_text(text, true); }

docx::Run docx_index_field_run(std::string_view term, std::optional<std::string_view> sub, std::string_view switches) {
  std::string entry = escape_index_field_text(term);
  // The halves are escaped separately and joined by a bare colon, which Word reads as the step to
  // the sublevel: "War" and "Causes" give XE "War:Causes".
  if (sub) entry += ":" + escape_index_field_text(*sub);
  docx::Run r;
  r.field(" XE \"" + entry + "\" " + std::string(switches));
  return r;
}

// Start and end markers each compute this from the anchor alone, so they agree without shared
// state.
std::pair<uint32_t, std::string> index_range_bookmark(std::string_view anchor) {
  uint32_t h = 2166136261u;
  for (char c : anchor) {
    // The cast keeps a byte above 127 from being sign-extended into the upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  // Ids run from 100000 to 1000099999, below the numbers docx_manuscript.cpp gives the bookmarks
  // between quotes.
  const uint32_t id = h % 1000000000u + 100000u;
  std::string_view rest = anchor;
  while (rest.starts_with("ix-")) rest.remove_prefix(3);
  // Word allows no hyphens in bookmark names and at most 40 characters: "ix-ab-12" becomes
  // "_Ixab12".
  std::string name = "_Ix";
  for (char c : rest)
    if (c != '-') name += c;
  // First 40 characters (the anchor is ASCII after index_marker_anchor_id).
  if (name.size() > 40) name.resize(40);
  return {id, name};
}

}  // namespace parvel::compile
