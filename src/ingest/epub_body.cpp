#include "ingest/epub_body.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "ingest/epub_package.hpp"
#include "ingest/html_page.hpp"
#include "ingest/import_records.hpp"
#include "platform/app_log.hpp"
#include "platform/link_address.hpp"
#include "platform/unicode.hpp"
#include "tiptap/text.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

using tiptap::TiptapMark;
using tiptap::TiptapNode;

// ---- Pictures ----

bool EpubImages::is_image_name(std::string_view entry_name) {
  const size_t dot = entry_name.rfind('.');
  const std::string ext = platform::to_lower_full(dot == std::string_view::npos ? entry_name : entry_name.substr(dot + 1));
  for (std::string_view x : {"jpg", "jpeg", "png", "gif", "webp", "svg"})
    if (ext == x) return true;
  return false;
}

EpubImages::EpubImages(ImportArchive& archive) : archive_(&archive) {
  const auto& entries = archive.entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (is_image_name(entries[i].name)) index_[entries[i].name] = i;
}

void EpubImages::add(std::string name, std::string bytes) { loaded_[std::move(name)] = std::move(bytes); }

const std::string* EpubImages::find(const std::string& name) {
  auto done = loaded_.find(name);
  if (done != loaded_.end()) return done->second ? &*done->second : nullptr;
  auto it = index_.find(name);
  if (it == index_.end() || archive_ == nullptr) return nullptr;
  auto bytes = archive_->read(it->second);
  auto& slot = loaded_[name];
  if (bytes.ok()) slot = std::move(*bytes);
  return slot ? &*slot : nullptr;
}

namespace {

// Splits at '/', drops empty and "." segments, lets ".." remove the last
// segment kept so far.
std::string normalise_entry_path(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(start, slash - start);
    if (seg == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out;
}

}  // namespace

std::optional<TiptapNode> resolve_epub_image(std::string_view reference, std::string_view item_folder,
                                             const EpubImageStore& store) {
  if (!store.folder || store.images == nullptr || store.written == nullptr) return std::nullopt;
  std::vector<std::string> candidates;
  candidates.emplace_back(reference);
  if (!item_folder.empty()) {
    const std::string joined = epub_join(item_folder, reference);
    candidates.push_back(normalise_entry_path(joined));
    candidates.push_back(joined);
  }
  if (reference.starts_with('/')) candidates.emplace_back(reference.substr(1));
  std::vector<std::string> unique;
  for (auto& c : candidates)
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(std::move(c));
  for (const auto& name : unique) {
    const std::string* bytes = store.images->find(name);
    if (bytes == nullptr) continue;
    auto saved = save_imported_image(*bytes, *store.folder, *store.written);
    if (!saved) {
      write_app_log("import", "The picture " + name + " was left out: " +
                                  imported_svg_refusal(*bytes).value_or("it could not be read as a picture"));
      return std::nullopt;
    }
    return saved_image_node(*saved);
  }
  return std::nullopt;
}

const platform::XmlAttribute* find_href_or_src_attr(const std::vector<platform::XmlAttribute>& attributes) {
  for (const auto& a : attributes) {
    const std::string local = xml_local_name_lower(a.name);
    if (local == "href" || local == "src") return &a;
  }
  return nullptr;
}

std::string percent_decode_lossy(std::string_view raw) { return percent_decode_href(platform::to_valid_utf8(raw)); }

// ---- The builder ----

std::string html_block_type_name(const std::vector<EpubOpenBlock>& stack) {
  if (stack.empty()) return "paragraph";
  const EpubOpenBlock& top = stack.back();
  switch (top.kind) {
    case EpubBlock::Heading: return top.level == 1 ? "h1" : top.level == 2 ? "h2" : "h3";
    case EpubBlock::Blockquote: return "blockquote";
    case EpubBlock::Pre: return top.level == 1 ? "code" : "pre";
    case EpubBlock::ListItem: return "li";
    case EpubBlock::Typed: return "typed";
    case EpubBlock::Paragraph:
    case EpubBlock::Generic: break;
  }
  return "paragraph";
}

namespace {
bool is_html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
}  // namespace

void EpubBodyBuilder::flush_pending_text() {
  if (pending_text.empty()) return;
  std::string text = std::move(pending_text);
  pending_text.clear();
  const bool pre = std::any_of(block_stack.begin(), block_stack.end(),
                               [](const EpubOpenBlock& b) { return b.kind == EpubBlock::Pre; });
  if (!pre) {
    bool space_before = inline_nodes.empty();
    if (!space_before) {
      const TiptapNode& last = inline_nodes.back();
      space_before = last.type == "hardBreak" || (last.type == "text" && last.text && last.text->ends_with(' '));
    }
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
      if (!is_html_space(text[i])) {
        out += text[i++];
        continue;
      }
      const bool at_start = i == 0;
      while (i < text.size() && is_html_space(text[i])) ++i;
      if (!(at_start && space_before)) out += ' ';
    }
    text = std::move(out);
  }
  if (text.empty()) return;
  std::vector<TiptapMark> marks;
  if (bold) marks.push_back(TiptapMark::bold());
  if (italic) marks.push_back(TiptapMark::italic());
  if (underline) marks.push_back(TiptapMark::underline());
  if (strike) marks.push_back(TiptapMark::strike());
  if (link) marks.push_back(*link);
  inline_nodes.push_back(TiptapNode::text_with_marks(text, std::move(marks)));
}

namespace {
// A paragraph's closing run of line breaks each followed by a no-break space
// alone: lines a drop cap's paragraph is filled out with (ours among them),
// no text of the book.
std::vector<TiptapNode> without_line_fill(std::vector<TiptapNode> nodes) {
  while (nodes.size() >= 2 && nodes[nodes.size() - 2].type == "hardBreak" && nodes.back().type == "text" &&
         nodes.back().text && nodes.back().text->find("\u00a0") != std::string::npos &&
         tiptap::uni::trim(*nodes.back().text).empty())
    nodes.resize(nodes.size() - 2);
  return nodes;
}
}  // namespace

namespace {
// Whether the container holds blocks besides its paragraphs (a quote, an
// inset, a written note); verse, a conversation, a subheading and an
// attribution hold lines of text.
bool holds_blocks(const EpubOpenContainer& c) { return tiptap::is_block_quote_type(c.node_type); }

// Preformatted text is code: its lines as they stand, its runs' marks (a
// highlighter's) left behind. One holding more than text and line breaks (a
// note, a picture) keeps those as verse of its lines.
TiptapNode preformatted_block(std::vector<TiptapNode> nodes) {
  std::string code;
  for (const TiptapNode& n : nodes) {
    if (n.type == "hardBreak") code += '\n';
    else if (n.type == "text" && n.text) code += *n.text;
    else {
      std::vector<TiptapNode> one;
      one.push_back(TiptapNode::paragraph(std::move(nodes)));
      return TiptapNode::verse_block(std::move(one));
    }
  }
  // The line feed that opens the element belongs to its markup.
  if (code.starts_with("\r\n")) code.erase(0, 2);
  else if (code.starts_with('\n')) code.erase(0, 1);
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  return TiptapNode::code_block(code);
}
}  // namespace

void EpubBodyBuilder::finish_typed_block(std::string_view kind) {
  flush_pending_text();
  if (inline_nodes.empty()) return;
  std::vector<TiptapNode> nodes = std::move(inline_nodes);
  inline_nodes.clear();
  const bool code = kind == "pre" || kind == "code";
  if (container && code && holds_blocks(*container)) {
    // Code in a quote is code, among the quote's paragraphs.
    TiptapNode pre = preformatted_block(std::move(nodes));
    if (pre.type != "codeBlock" || !pre.content.empty())
      container->inner.emplace_back(container->paragraphs.size(), std::move(pre));
    return;
  }
  if (container) {
    container->paragraphs.push_back(std::move(nodes));
    return;
  }
  auto one = [](std::vector<TiptapNode> n) {
    std::vector<TiptapNode> v;
    v.push_back(TiptapNode::paragraph(std::move(n)));
    return v;
  };
  if (kind == "h1") blocks.push_back(TiptapNode::heading(1, std::move(nodes)));
  else if (kind == "h2") blocks.push_back(TiptapNode::heading(2, std::move(nodes)));
  else if (kind == "h3" || kind == "h4" || kind == "h5" || kind == "h6") {
    // The editor's third level, below the headings of levels 1 and 2.
    TiptapNode sub = TiptapNode::subheading(std::move(nodes));
    sub.set_attr("level", json::Value(uint64_t{3}));
    blocks.push_back(std::move(sub));
  }
  else if (kind == "pre" || kind == "code") {
    // Code of its own outside preformatted text (a table cell's, a term's)
    // is a block of code when it holds lines; a single line is the text of
    // its paragraph.
    const bool lines = std::any_of(nodes.begin(), nodes.end(), [](const TiptapNode& n) {
      return n.type == "hardBreak" || (n.text && tiptap::uni::trim(*n.text).find('\n') != std::string::npos);
    });
    if (kind == "code" && !lines) {
      blocks.push_back(TiptapNode::paragraph(std::move(nodes)));
    } else {
      TiptapNode pre = preformatted_block(std::move(nodes));
      if (pre.type != "codeBlock" || !pre.content.empty()) blocks.push_back(std::move(pre));
    }
  }
  else if (kind == "blockquote") blocks.push_back(TiptapNode::blockquote(one(std::move(nodes))));
  else blocks.push_back(TiptapNode::paragraph(without_line_fill(std::move(nodes))));
}

namespace {
// A closed container as its wrapper node (none when it holds nothing).
void container_node(EpubOpenContainer c, std::vector<TiptapNode>& blocks) {
  if (!c.inner.empty()) {
    // A quote keeps its lists and code among its paragraphs.
    std::vector<TiptapNode> content;
    size_t next = 0;
    for (size_t i = 0; i <= c.paragraphs.size(); ++i) {
      while (next < c.inner.size() && c.inner[next].first == i) content.push_back(std::move(c.inner[next++].second));
      if (i < c.paragraphs.size()) content.push_back(TiptapNode::paragraph(std::move(c.paragraphs[i])));
    }
    TiptapNode quote(c.node_type == "insetBlock" || c.node_type == "writtenNote" ? c.node_type
                                                                                 : std::string("blockquote"));
    quote.content = std::move(content);
    blocks.push_back(std::move(quote));
    return;
  }
  if (c.paragraphs.empty()) return;
  if (c.node_type == "subheading" || c.node_type == "attributionBlock") {
    std::vector<TiptapNode> joined;
    for (auto& p : c.paragraphs)
      for (auto& n : p) joined.push_back(std::move(n));
    blocks.push_back(c.node_type == "subheading" ? TiptapNode::subheading(std::move(joined))
                                                 : TiptapNode::attribution_block(std::move(joined)));
    return;
  }
  std::vector<TiptapNode> paragraphs;
  for (auto& p : c.paragraphs) paragraphs.push_back(TiptapNode::paragraph(std::move(p)));
  if (c.node_type == "conversation") blocks.push_back(TiptapNode::conversation(std::move(paragraphs)));
  else if (c.node_type == "writtenNote") blocks.push_back(TiptapNode::written_note(std::move(paragraphs)));
  else if (c.node_type == "verseBlock") blocks.push_back(TiptapNode::verse_block(std::move(paragraphs)));
  else if (c.node_type == "insetBlock") blocks.push_back(TiptapNode::inset_block(std::move(paragraphs)));
  else blocks.push_back(TiptapNode::blockquote(std::move(paragraphs)));
}
}  // namespace

void EpubBodyBuilder::close_containers() {
  while (container) close_container();
}

void EpubBodyBuilder::close_container() {
  if (!container) return;
  EpubOpenContainer c = std::move(*container);
  container.reset();
  if (!outer_containers.empty()) {
    container = std::move(outer_containers.back());
    outer_containers.pop_back();
  }
  // The node goes into the quote around it, or among the blocks.
  std::vector<TiptapNode> made;
  container_node(std::move(c), made);
  for (TiptapNode& n : made) {
    if (container) container->inner.emplace_back(container->paragraphs.size(), std::move(n));
    else blocks.push_back(std::move(n));
  }
}

void EpubBodyBuilder::close_list() {
  if (list_stack.empty()) return;
  EpubOpenList list = std::move(list_stack.back());
  list_stack.pop_back();
  // A list whose items all went elsewhere (notes taken to their references),
  // or that was written without items, leaves nothing behind: an empty item
  // would stand as a bare bullet.
  if (list.items.empty()) return;
  std::vector<TiptapNode> items;
  for (auto& blocks : list.items) {
    // The editor's item begins with a paragraph: an item that opens with a
    // list, a quote or a picture gets an empty one in front.
    if (blocks.empty() || blocks.front().type != "paragraph") blocks.insert(blocks.begin(), TiptapNode::paragraph({}));
    TiptapNode item("listItem");
    item.content = std::move(blocks);
    items.push_back(std::move(item));
  }
  TiptapNode node = list.ordered ? TiptapNode::ordered_list(std::move(items)) : TiptapNode::bullet_list(std::move(items));
  // A list inside a quote stays in it; other containers hold text alone.
  if (container && holds_blocks(*container) && list.depth > container->depth) {
    container->inner.emplace_back(container->paragraphs.size(), std::move(node));
    return;
  }
  blocks.push_back(std::move(node));
}

// ---- The walk ----

namespace {

struct Token {
  std::string_view token;
  std::string_view node_type;
};

constexpr std::array kClassTokens = {
    Token{"poem", "verseBlock"},          Token{"poetry", "verseBlock"},
    Token{"verse", "verseBlock"},         Token{"se-verse", "verseBlock"},
    Token{"inset", "insetBlock"},         Token{"se-inset", "insetBlock"},
    Token{"indented", "insetBlock"},      Token{"inset-block", "insetBlock"},
    Token{"sidebar", "writtenNote"},      Token{"written-note", "writtenNote"},
    Token{"se-written-note", "writtenNote"}, Token{"dialogue", "conversation"},
    Token{"conversation", "conversation"}, Token{"se-conversation", "conversation"},
    Token{"caption", "attributionBlock"}, Token{"epigraph", "attributionBlock"},
    Token{"attribution", "attributionBlock"}, Token{"se-attribution", "attributionBlock"},
    Token{"extract", "blockquote"},       Token{"pullquote", "blockquote"},
    Token{"block-quote", "blockquote"},   Token{"subheading", "subheading"},
    Token{"se-subheading", "subheading"},
};

constexpr std::array kTypeTokens = {
    Token{"verse", "verseBlock"},           Token{"z3998:poem", "verseBlock"},
    Token{"z3998:song", "verseBlock"},      Token{"z3998:verse", "verseBlock"},
    Token{"z3998:lyrics", "verseBlock"},    Token{"note", "writtenNote"},
    Token{"aside", "writtenNote"},          Token{"footnote", "writtenNote"},
    Token{"rearnote", "writtenNote"},       Token{"z3998:annotation", "writtenNote"},
    Token{"epigraph", "attributionBlock"},  Token{"z3998:epigraph", "attributionBlock"},
    Token{"z3998:blockquote", "blockquote"},
};

// The node type of the first token of the value found in the table.
template <size_t N>
std::optional<std::string_view> first_token(std::string_view value, const std::array<Token, N>& table) {
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_html_space(value[i])) ++i;
    size_t j = i;
    while (j < value.size() && !is_html_space(value[j])) ++j;
    if (j > i) {
      const std::string_view tok = value.substr(i, j - i);
      for (const auto& t : table)
        if (t.token == tok) return t.node_type;
    }
    i = j;
  }
  return std::nullopt;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The chapter number, label, ornament and rule that e-books (ours among them)
// set above a chapter's heading: a rule, or a "div" or "span" whose few words
// are decoration, not text of the chapter. A paragraph, a heading or a figure
// with such a class is the chapter's own.
bool is_chapter_decoration(std::string_view name, const std::vector<platform::XmlAttribute>& attributes) {
  if (!one_of(name, {"div", "span", "hr"})) return false;
  for (const auto& a : attributes) {
    if (xml_local_name_lower(a.name) != "class") continue;
    static constexpr std::array<Token, 4> kDecorations = {
        Token{"chapter-number", ""}, Token{"chapter-label", ""}, Token{"chapter-ornament", ""},
        Token{"chapter-rule", ""}};
    if (first_token(a.value, kDecorations)) return true;
  }
  return false;
}

const std::string* attr_local_lower(const std::vector<platform::XmlAttribute>& attributes, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& a : attributes)
    if (xml_local_name_lower(a.name) == name) found = &a.value;
  return found;
}

bool has_token(const std::string* value, std::string_view token) {
  if (value == nullptr) return false;
  size_t i = 0;
  const std::string_view v = *value;
  while (i < v.size()) {
    while (i < v.size() && is_html_space(v[i])) ++i;
    size_t j = i;
    while (j < v.size() && !is_html_space(v[j])) ++j;
    if (j > i && v.substr(i, j - i) == token) return true;
    i = j;
  }
  return false;
}

// A note reference: a link typed "noteref" (or given the class or role that
// e-book writers use for one: docutils, and so Sphinx, writes the class
// "footnote-reference") to a place in this file or another of the book.
// The key of its note: the id alone for a place in this file, else the
// other file's archive path, '#' and the id.
std::optional<std::string> note_reference_target(std::string_view name, const std::vector<platform::XmlAttribute>& attributes,
                                                 std::string_view item_path) {
  if (name != "a") return std::nullopt;
  const std::string* type = attr_local_lower(attributes, "type");
  const std::string* role = attr_local_lower(attributes, "role");
  const std::string* cls = attr_local_lower(attributes, "class");
  if (!has_token(type, "noteref") && !has_token(role, "doc-noteref") && !has_token(cls, "footnote-ref") &&
      !has_token(cls, "footnote-reference"))
    return std::nullopt;
  const std::string* href = attr_local_lower(attributes, "href");
  if (href == nullptr) return std::nullopt;
  const size_t hash = href->find('#');
  if (hash == std::string::npos || hash + 1 == href->size()) return std::nullopt;
  std::string id = percent_decode_lossy(std::string_view(*href).substr(hash + 1));
  if (hash == 0) return id;
  const std::string_view file = std::string_view(*href).substr(0, hash);
  if (file.find(':') != std::string_view::npos || file.find('?') != std::string_view::npos) return std::nullopt;
  const std::string path = normalise_entry_path(epub_join(epub_folder_of(item_path), percent_decode_lossy(file)));
  if (path == normalise_entry_path(item_path)) return id;
  return path + "#" + id;
}

// The outside address of a link ("http", "https" or "mailto") as a link mark;
// none for a place in the book or any other scheme.
std::optional<TiptapMark> outside_link_mark(std::string_view name, const std::vector<platform::XmlAttribute>& attributes) {
  if (name != "a") return std::nullopt;
  const std::string* href = attr_local_lower(attributes, "href");
  if (href == nullptr) return std::nullopt;
  const std::string_view h = tiptap::uni::trim(*href);
  const size_t colon = h.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = platform::to_lower_full(h.substr(0, colon));
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
  auto uri = platform::valid_link_uri(h);
  if (!uri) return std::nullopt;
  TiptapMark link("link");
  link.set_attr("href", json::Value(std::move(*uri)));
  link.set_attr("linkType", json::Value("external"));
  return link;
}

// A link that points back: from a note to its reference ("doc-backlink"
// and its older spellings), from a heading to the contents ("toc-backref",
// docutils), or to the heading itself (the "headerlink" pilcrow, Sphinx).
bool is_back_link(std::string_view name, const std::vector<platform::XmlAttribute>& attributes) {
  if (name != "a") return false;
  return has_token(attr_local_lower(attributes, "role"), "doc-backlink") ||
         has_token(attr_local_lower(attributes, "type"), "backlink") ||
         has_token(attr_local_lower(attributes, "class"), "footnote-back") ||
         has_token(attr_local_lower(attributes, "class"), "fn-backref") ||
         has_token(attr_local_lower(attributes, "class"), "toc-backref") ||
         has_token(attr_local_lower(attributes, "class"), "headerlink");
}

bool has_letter(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (tiptap::uni::is_alphabetic(tiptap::uni::next_cp(text, i))) return true;
  return false;
}

// The number docutils sets at the head of a note, with its brackets and the
// links back to its references: "<span class="label">" and
// "<span class="backrefs">" (newer versions), "<span class="fn-backref">"
// (older ones, whose whole "<dt class="label">" is the number).
bool is_docutils_note_label(std::string_view name, const std::vector<platform::XmlAttribute>& attributes) {
  if (!one_of(name, {"span", "dt"})) return false;
  const std::string* cls = attr_local_lower(attributes, "class");
  return has_token(cls, "label") || has_token(cls, "backrefs") || has_token(cls, "fn-backref");
}

}  // namespace

bool is_outside_note_key(std::string_view key) { return key.find('#') != std::string_view::npos; }

EpubNoteKeys epub_note_references(std::string_view xhtml, std::string_view item_path) {
  EpubNoteKeys keys;
  if (xhtml.find("noteref") == std::string_view::npos && xhtml.find("footnote-ref") == std::string_view::npos)
    return keys;
  auto take = [&](const platform::XmlEvent& e) {
    if (e.kind != platform::XmlEventKind::Start && e.kind != platform::XmlEventKind::Empty) return;
    if (auto key = note_reference_target(xml_local_name_lower(e.name), e.attributes, item_path))
      keys.insert(std::move(*key));
  };
  platform::XmlPullReader r(xhtml, platform::XmlWhitespace::Keep);
  while (const platform::XmlEvent* e = r.next()) take(*e);
  if (r.failed()) read_html_page(xhtml, take);
  return keys;
}

namespace {

// Puts each note found by its key (in this file, else in another) into its
// reference; a reference whose note was never met gives back the mark it
// showed.
void fill_note_references(std::vector<TiptapNode>& nodes, const std::map<std::string, std::string>& notes,
                          const EpubOutsideNotes& outside) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    TiptapNode& n = nodes[i];
    fill_note_references(n.content, notes, outside);
    if (n.type != "footnoteRef" || n.attr("noteId") == nullptr) continue;
    const std::string id = n.attr_str("noteId");
    const std::string* note = nullptr;
    if (auto it = notes.find(id); it != notes.end()) note = &it->second;
    else if (auto out = outside.find(id); out != outside.end()) note = &out->second;
    if (note != nullptr) {
      n.attrs.erase("noteId");
      n.attrs.erase("noteMark");
      n.set_attr("noteContent", json::Value(*note));
      continue;
    }
    const std::string mark = n.attr_str("noteMark");
    if (mark.empty()) {
      nodes.erase(nodes.begin() + static_cast<long>(i--));
    } else {
      nodes[i] = TiptapNode::text_from_str(mark);
    }
  }
}

const EpubOutsideNotes kNoOutsideNotes;
// A chapter decoration of more words than this is prose.
constexpr size_t kDecorationWords = 4;
// Where a note stood, among the blocks, until its reference takes it.
constexpr std::string_view kNoteSlot = "noteSlot";

class BodyWalk {
 public:
  BodyWalk(std::string_view path, const EpubImageStore& store, const EpubOutsideNotes& outside)
      : path_(path), folder_(epub_folder_of(path)), store_(store), outside_(outside) {}

  // `references`: the keys of the file's note references; `wanted`: ids
  // of this file that references in other files point at.
  // `as_html`: the text is not well-formed XML and is read as HTML.
  std::vector<TiptapNode> run(std::string_view xhtml, const EpubNoteKeys& references,
                              const std::unordered_set<std::string>& wanted = {}, bool as_html = false) {
    note_ids_ = wanted;
    for (const auto& key : references) {
      if (!is_outside_note_key(key)) note_ids_.insert(key);
      else if (outside_.count(key)) outside_refs_.insert(key);
    }
    if (as_html) {
      read_html_page(xhtml, [this](const platform::XmlEvent& e) { event(e); });
    } else {
      platform::XmlPullReader r(xhtml, platform::XmlWhitespace::Keep);
      while (const platform::XmlEvent* e = r.next()) event(*e);
    }
    if (note_) finish_note();
    std::vector<TiptapNode> blocks = finish();
    if (note_ids_.empty() && outside_refs_.empty()) return blocks;
    std::unordered_set<std::string> used = wanted;
    collect_note_uses(blocks, used);
    put_back_unused_notes(blocks, used);
    fill_note_references(blocks, notes_, outside_);
    return blocks;
  }

  // The notes met, by id.
  std::map<std::string, std::string>& notes() { return notes_; }
  // The body's own pictures are left out (the file is read for its notes).
  void set_notes_only() { notes_only_ = true; }

 private:
  void event(const platform::XmlEvent& e) {
    if (note_awaits_body_) {
      // An older docutils note: its number in a "dt", its text in the "dd"
      // after it.
      if (e.kind == platform::XmlEventKind::Text && std::all_of(e.text.begin(), e.text.end(), is_html_space)) return;
      note_awaits_body_ = false;
      if (e.kind == platform::XmlEventKind::Start && xml_local_name_lower(e.name) == "dd") {
        note_depth_ = 1;
        return;
      }
      finish_note();
    }
    if (note_) {
      note_event(e);
      return;
    }
    switch (e.kind) {
      case platform::XmlEventKind::Start: start(e); break;
      case platform::XmlEventKind::End: end(e); break;
      case platform::XmlEventKind::Empty: empty(e); break;
      case platform::XmlEventKind::Text:
      case platform::XmlEventKind::CData:
        if (in_body_ && !skipping_) b_.pending_text += e.text;
        else if (in_body_ && note_mark_) note_mark_->append(e.text);
        break;
    }
  }

  // What is still open when the text ends (or breaks off) is finished: an
  // item and its lists keep their text.
  std::vector<TiptapNode> finish() {
    finish_open_block();
    b_.close_containers();
    while (!items_.empty() || !b_.list_stack.empty()) {
      if (!b_.list_stack.empty() && (items_.empty() || b_.list_stack.back().depth > items_.back().depth))
        b_.close_list();
      else
        end_item();
    }
    return std::move(b_.blocks);
  }

  // A note's element and everything in it go to a walk of their own, which
  // becomes the note's document.
  // `label_only`: the element is the note's number alone, its text follows.
  void begin_note(std::string id, bool label_only) {
    note_ = std::make_unique<BodyWalk>(path_, store_, outside_);
    note_->in_body_ = true;
    note_->in_note_ = true;
    note_id_ = std::move(id);
    note_depth_ = 1;
    note_label_ = label_only;
  }
  void note_event(const platform::XmlEvent& e) {
    if (e.kind == platform::XmlEventKind::Start) ++note_depth_;
    if (e.kind == platform::XmlEventKind::End && --note_depth_ == 0) {
      if (note_label_) {
        note_label_ = false;
        note_awaits_body_ = true;
        return;
      }
      finish_note();
      return;
    }
    if (!note_label_) note_->event(e);
  }
  // The note's place is kept by a slot, which gives its blocks back should no
  // reference take the note (one inside the note itself, say).
  void finish_note() {
    tiptap::TiptapDoc doc;
    doc.content = note_->finish();
    note_.reset();
    TiptapNode slot{std::string(kNoteSlot)};
    slot.set_attr("noteId", json::Value(note_id_));
    b_.blocks.push_back(std::move(slot));
    note_blocks_[note_id_] = doc.content;
    if (doc.content.empty()) doc.content.push_back(TiptapNode::paragraph({}));
    notes_.emplace(std::move(note_id_), tiptap::doc_json_from_nodes(doc));
  }

  // The ids of this file's notes that a reference takes.
  void collect_note_uses(const std::vector<TiptapNode>& nodes, std::unordered_set<std::string>& used) const {
    for (const auto& n : nodes) {
      collect_note_uses(n.content, used);
      if (n.type == "footnoteRef" && n.attr("noteId") != nullptr) used.insert(n.attr_str("noteId"));
    }
  }

  void put_back_unused_notes(std::vector<TiptapNode>& blocks, const std::unordered_set<std::string>& used) {
    std::vector<TiptapNode> out;
    out.reserve(blocks.size());
    for (auto& b : blocks) {
      if (b.type != kNoteSlot) {
        put_back_unused_notes(b.content, used);  // a note in a list item
        out.push_back(std::move(b));
        continue;
      }
      const std::string id = b.attr_str("noteId");
      if (used.count(id)) continue;
      notes_.erase(id);
      for (auto& n : note_blocks_[id]) out.push_back(std::move(n));
    }
    blocks = std::move(out);
  }

  void finish_open_block() { b_.finish_typed_block(html_block_type_name(b_.block_stack)); }
  void push(EpubBlock kind, int level = 0, std::string node_type = {}) {
    b_.block_stack.push_back(EpubOpenBlock{kind, level, std::move(node_type)});
  }
  void pop() {
    if (!b_.block_stack.empty()) b_.block_stack.pop_back();
  }

  // A list item collects blocks of its own (its paragraphs, whatever element
  // holds their text, and its nested lists, in order) while what holds the
  // list waits in the item's frame. An item outside any list, or inside an
  // item rather than in a list, starts a list of its own, which the next
  // element beside the item or the end of their parent closes.
  void begin_item() {
    const bool in_list =
        !b_.list_stack.empty() && (items_.empty() || items_.back().depth < b_.list_stack.back().depth);
    finish_open_block();
    if (!in_list) b_.list_stack.push_back(EpubOpenList{{}, false, depth_ - 1, true});
    items_.push_back(ItemFrame{std::move(b_.blocks), std::move(b_.container), std::move(b_.outer_containers), depth_});
    b_.blocks.clear();
    b_.container.reset();
    b_.outer_containers.clear();
    push(EpubBlock::ListItem);
  }
  void end_item() {
    if (items_.empty()) return;
    finish_open_block();
    b_.close_containers();
    ItemFrame frame = std::move(items_.back());
    items_.pop_back();
    std::vector<TiptapNode> item = std::move(b_.blocks);
    b_.blocks = std::move(frame.outer_blocks);
    b_.container = std::move(frame.outer_container);
    b_.outer_containers = std::move(frame.outer_containers);
    if (!b_.list_stack.empty()) b_.list_stack.back().items.push_back(std::move(item));
    while (!b_.block_stack.empty() && b_.block_stack.back().kind != EpubBlock::ListItem) pop();
    pop();
  }
  // A list made for stray items ends at the first element beside them.
  void close_stray_list_before(std::string_view name) {
    if (name == "li" || b_.list_stack.empty()) return;
    const EpubOpenList& top = b_.list_stack.back();
    if (top.stray && depth_ == top.depth + 1) b_.close_list();
  }

  void open_container(std::string_view node_type) {
    finish_open_block();
    // A quote inside a quote (an inset, a written note) stands inside it;
    // any other container ends the ones open.
    const bool inside = b_.container && holds_blocks(*b_.container) && tiptap::is_block_quote_type(node_type);
    if (inside) {
      b_.outer_containers.push_back(std::move(*b_.container));
      b_.container.reset();
    } else {
      b_.close_containers();
    }
    b_.container = EpubOpenContainer{std::string(node_type), {}, {}, depth_};
    push(EpubBlock::Typed, 0, std::string(node_type));
  }

  void close_semantic_element() {
    b_.flush_pending_text();
    std::vector<TiptapNode> nodes = std::move(b_.inline_nodes);
    b_.inline_nodes.clear();
    if (!nodes.empty() && b_.container) b_.container->paragraphs.push_back(std::move(nodes));
    pop();
    b_.close_container();
  }

  bool mark_tag(std::string_view name, bool on) {
    bool* flag = nullptr;
    if (name == "b" || name == "strong") flag = &b_.bold;
    else if (name == "i" || name == "em") flag = &b_.italic;
    else if (name == "u") flag = &b_.underline;
    else if (name == "s" || name == "del" || name == "strike") flag = &b_.strike;
    if (flag == nullptr) return false;
    b_.flush_pending_text();
    *flag = on;
    return true;
  }

  // Whether a picture was taken.
  bool image(const platform::XmlEvent& e) {
    if (notes_only_ || decoration_depth_ != 0) return false;  // an ornament's picture
    const platform::XmlAttribute* a = find_href_or_src_attr(e.attributes);
    if (a == nullptr) return false;
    return image_at(percent_decode_lossy(a->value), e);
  }

  // An "object" showing a picture (Sphinx sets its diagrams so): the picture,
  // and its fallback text, shown only where the picture cannot be, goes.
  bool object_image(const platform::XmlEvent& e) {
    if (notes_only_ || decoration_depth_ != 0) return false;
    const std::string* type = attr_local_lower(e.attributes, "type");
    const std::string* data = attr_local_lower(e.attributes, "data");
    if (type == nullptr || data == nullptr || !platform::to_lower_full(*type).starts_with("image/")) return false;
    return image_at(percent_decode_lossy(*data), e);
  }

  bool image_at(const std::string& reference, const platform::XmlEvent& e) {
    if (reference.empty()) return false;
    finish_open_block();
    b_.close_containers();
    auto node = resolve_epub_image(reference, folder_, store_);
    if (!node) return false;
    if (const std::string* alt = attr_local_lower(e.attributes, "alt")) {
      const std::string text(tiptap::uni::trim(platform::to_valid_utf8(*alt)));
      if (!text.empty()) node->set_attr("alt", json::Value(text));
    }
    b_.blocks.push_back(std::move(*node));
    return true;
  }

  void start(const platform::XmlEvent& e) {
    ++depth_;
    if (skipping_) return;
    const std::string name = xml_local_name_lower(e.name);
    if (in_body_ && (!note_ids_.empty() || !outside_refs_.empty())) {
      if (const std::string* id = attr_local_lower(e.attributes, "id"); id && note_ids_.count(*id) && !notes_.count(*id)) {
        begin_note(*id, name == "dt");
        --depth_;
        return;
      }
      if (auto target = note_reference_target(name, e.attributes, path_); target && is_note_key(*target)) {
        b_.flush_pending_text();
        TiptapNode ref("footnoteRef");
        ref.set_attr("noteId", json::Value(*target));
        b_.inline_nodes.push_back(std::move(ref));
        note_mark_ = std::string();
        skipping_ = true;
        skip_depth_ = depth_;
        return;
      }
      if (has_token(attr_local_lower(e.attributes, "type"), "footnotes") ||
          has_token(attr_local_lower(e.attributes, "type"), "endnotes") ||
          has_token(attr_local_lower(e.attributes, "type"), "rearnotes"))
        notes_section_depth_ = notes_section_depth_ ? notes_section_depth_ : depth_;
    }
    if (in_body_ && in_note_ && is_docutils_note_label(name, e.attributes)) {
      skipping_ = true;
      skip_depth_ = depth_;
      return;
    }
    if (in_body_ && back_link_depth_ == 0 && is_back_link(name, e.attributes)) {
      // A link that only points back goes with its mark: a note's arrow, a
      // heading's pilcrow. One that holds a heading's or contents line's
      // words is only a link: its text is read, and weighed at its end.
      const bool marker = has_token(attr_local_lower(e.attributes, "class"), "headerlink") ||
                          (!in_heading() && !has_token(attr_local_lower(e.attributes, "class"), "toc-backref"));
      if (marker) {
        skipping_ = true;
        skip_depth_ = depth_;
        return;
      }
      b_.flush_pending_text();
      back_link_depth_ = depth_;
      back_link_from_ = b_.inline_nodes.size();
      return;
    }
    if (in_body_ && !b_.link) {
      if (auto link = outside_link_mark(name, e.attributes)) {
        b_.flush_pending_text();
        b_.link = std::move(*link);
        link_depth_ = depth_;
      }
    }
    // The number our export sets at the head of a note's text.
    if (one_of(name, {"script", "style", "head", "meta", "link"}) ||
        (in_body_ && has_token(attr_local_lower(e.attributes, "class"), "se-footnote-num"))) {
      skipping_ = true;
      skip_depth_ = depth_;
      return;
    }
    if (name == "body") {
      in_body_ = true;
      return;
    }
    if (!in_body_) return;
    close_stray_list_before(name);
    if (is_chapter_decoration(name, e.attributes)) {
      if (name == "hr") {
        skipping_ = true;
        skip_depth_ = depth_;
        return;
      }
      // Its text is read, and weighed at its end.
      if (decoration_depth_ == 0) {
        if (name == "div") finish_open_block();
        else b_.flush_pending_text();
        decoration_depth_ = depth_;
        decoration_from_ = b_.inline_nodes.size();
      }
      if (name == "div") push(EpubBlock::Generic);
      return;
    }

    const std::string* class_value = nullptr;
    const std::string* type_value = nullptr;
    for (const auto& a : e.attributes) {
      const std::string local = xml_local_name_lower(a.name);
      if (local == "class") class_value = &a.value;
      else if (local == "type") type_value = &a.value;
    }
    if (name == "li") begin_item();  // also for an item with a semantic class
    std::optional<std::string_view> semantic;
    if (class_value) semantic = first_token(*class_value, kClassTokens);
    if (!semantic && type_value) semantic = first_token(*type_value, kTypeTokens);
    if (semantic) {
      open_container(*semantic);
      return;
    }

    if (name == "p") {
      if (!b_.container) {
        b_.flush_pending_text();
        if (!b_.inline_nodes.empty()) {
          std::vector<TiptapNode> nodes = std::move(b_.inline_nodes);
          b_.inline_nodes.clear();
          b_.blocks.push_back(TiptapNode::paragraph(std::move(nodes)));
        }
      }
      push(EpubBlock::Paragraph);
    } else if (name == "h1" || name == "h2") {
      finish_open_block();
      b_.close_containers();
      push(EpubBlock::Heading, name[1] - '0');
    } else if (one_of(name, {"h3", "h4", "h5", "h6"})) {
      finish_open_block();
      push(EpubBlock::Heading, name[1] - '0');
    } else if (name == "blockquote") {
      // A quotation keeps its paragraphs together, however its text is held.
      open_container("blockquote");
    } else if (name == "pre") {
      finish_open_block();
      push(EpubBlock::Pre);
    } else if (name == "code") {
      // Code inside running text stays in its sentence, as plain text; code
      // standing as a block of its own keeps its lines.
      const bool inline_code = in_running_text();
      code_inline_.push_back(inline_code);
      if (!inline_code) {
        const bool in_pre = std::any_of(b_.block_stack.begin(), b_.block_stack.end(),
                                        [](const EpubOpenBlock& b) { return b.kind == EpubBlock::Pre; });
        finish_open_block();
        push(EpubBlock::Pre, in_pre ? 0 : 1);
      }
    } else if (one_of(name, {"td", "th", "caption", "dt", "dd"})) {
      // A table keeps its text: each cell's text a paragraph, row by row; a
      // description list each term and each description.
      finish_open_block();
      push(EpubBlock::Generic);
    } else if (one_of(name, {"div", "section", "article", "main", "aside", "figure", "figcaption"})) {
      push(EpubBlock::Generic);
    } else if (name == "ul" || name == "ol") {
      finish_open_block();
      b_.list_stack.push_back(EpubOpenList{{}, name == "ol", depth_, false});
    } else if (name == "hr") {
      rule();
    } else if (name == "br") {
      line_break();
    } else if (name == "img" || name == "image") {
      image(e);
    } else if (name == "object") {
      if (object_image(e)) {
        skipping_ = true;
        skip_depth_ = depth_;
      }
    } else {
      mark_tag(name, true);
    }
  }

  bool in_heading() const {
    return std::any_of(b_.block_stack.begin(), b_.block_stack.end(),
                       [](const EpubOpenBlock& b) { return b.kind == EpubBlock::Heading; });
  }

  // Inside a paragraph, heading, list item or line of text already begun.
  bool in_running_text() const {
    for (const auto& b : b_.block_stack)
      if (b.kind == EpubBlock::Pre) return false;
    if (!b_.inline_nodes.empty()) return true;
    for (char c : b_.pending_text)
      if (!is_html_space(c)) return true;
    if (b_.block_stack.empty()) return false;
    const EpubBlock top = b_.block_stack.back().kind;
    return top == EpubBlock::Paragraph || top == EpubBlock::Heading || top == EpubBlock::ListItem ||
           top == EpubBlock::Typed;
  }

  void rule() {
    if (notes_section_depth_ != 0) return;  // the rule above a book's notes
    finish_open_block();
    b_.close_containers();
    b_.blocks.push_back(TiptapNode::horizontal_rule());
  }

  void line_break() {
    b_.flush_pending_text();
    b_.inline_nodes.push_back(TiptapNode::hard_break());
  }

  void empty(const platform::XmlEvent& e) {
    if (!in_body_ || skipping_) return;
    const std::string name = xml_local_name_lower(e.name);
    if (is_chapter_decoration(name, e.attributes)) return;
    if (auto target = note_reference_target(name, e.attributes, path_); target && is_note_key(*target)) {
      b_.flush_pending_text();
      TiptapNode ref("footnoteRef");
      ref.set_attr("noteId", json::Value(*target));
      b_.inline_nodes.push_back(std::move(ref));
      return;
    }
    if (name == "br") line_break();
    else if (name == "hr") rule();
    else if (name == "img" || name == "image") image(e);
    else if (name == "object") object_image(e);
  }

  void end(const platform::XmlEvent& e) {
    if (skipping_) {
      if (depth_ == skip_depth_) {
        skipping_ = false;
        if (note_mark_) {
          if (!b_.inline_nodes.empty() && b_.inline_nodes.back().type == "footnoteRef")
            b_.inline_nodes.back().set_attr("noteMark", json::Value(std::string(tiptap::uni::trim(*note_mark_))));
          note_mark_.reset();
        }
      }
      lower_depth();
      return;
    }
    if (b_.link && depth_ == link_depth_) {
      b_.flush_pending_text();
      b_.link.reset();
    }
    if (in_body_ && decoration_depth_ == depth_) end_decoration();
    if (back_link_depth_ != 0 && back_link_depth_ == depth_) end_back_link();
    if (in_body_ && !b_.list_stack.empty() && b_.list_stack.back().stray && b_.list_stack.back().depth == depth_)
      b_.close_list();
    if (in_body_) end_in_body(xml_local_name_lower(e.name));
    if (notes_section_depth_ == depth_) notes_section_depth_ = 0;
    lower_depth();
  }

  // A chapter decoration's text of a few words ("Chapter", "CHAPTER 1", an
  // ornament) goes; longer text is prose and stays.
  void end_decoration() {
    b_.flush_pending_text();
    decoration_depth_ = 0;
    if (decoration_from_ > b_.inline_nodes.size()) return;
    std::string text;
    for (size_t i = decoration_from_; i < b_.inline_nodes.size(); ++i) b_.inline_nodes[i].append_plain_text(text);
    size_t words = 0;
    bool in_word = false;
    for (char c : text) {
      const bool space = is_html_space(c);
      if (!space && !in_word) ++words;
      in_word = !space;
    }
    if (words <= kDecorationWords) b_.inline_nodes.resize(decoration_from_);
  }

  void end_back_link() {
    b_.flush_pending_text();
    back_link_depth_ = 0;
    if (back_link_from_ > b_.inline_nodes.size()) return;
    std::string text;
    for (size_t i = back_link_from_; i < b_.inline_nodes.size(); ++i) b_.inline_nodes[i].append_plain_text(text);
    if (!has_letter(text)) b_.inline_nodes.resize(back_link_from_);
  }

  void lower_depth() {
    if (depth_ > 0) --depth_;
  }

  void end_in_body(const std::string& name) {
    const bool typed = !b_.block_stack.empty() && b_.block_stack.back().kind == EpubBlock::Typed;
    if (one_of(name, {"p", "div", "pre", "blockquote", "aside", "figure", "section", "article"})) {
      if (typed) {
        close_semantic_element();
      } else {
        finish_open_block();
        pop();
      }
    } else if (name == "code") {
      const bool inline_code = !code_inline_.empty() && code_inline_.back();
      if (!code_inline_.empty()) code_inline_.pop_back();
      if (!inline_code) {
        finish_open_block();
        pop();
      }
    } else if (one_of(name, {"h1", "h2", "h3", "h4", "h5", "h6"}) && typed) {
      // A heading with a semantic class ends its container with itself.
      close_semantic_element();
    } else if (one_of(name, {"h1", "h2", "h3", "h4", "h5", "h6", "main", "figcaption", "td", "th", "caption", "dt", "dd"})) {
      finish_open_block();
      pop();
    } else if (name == "li") {
      if (typed) close_semantic_element();
      if (!items_.empty() && items_.back().depth == depth_) end_item();
      else pop();
    } else if (name == "ul" || name == "ol") {
      b_.close_list();
    } else if (name == "body") {
      finish_open_block();
      b_.close_containers();
      in_body_ = false;
    } else {
      mark_tag(name, false);
    }
  }

  // Whether a note reference's key names a note that this walk can fill.
  bool is_note_key(const std::string& key) const {
    return is_outside_note_key(key) ? outside_refs_.count(key) > 0 : note_ids_.count(key) > 0;
  }

  std::string path_;
  std::string folder_;
  const EpubImageStore& store_;
  const EpubOutsideNotes& outside_;
  bool notes_only_ = false;
  size_t link_depth_ = 0;                      // depth of the "a" whose link mark is on
  EpubBodyBuilder b_;
  size_t depth_ = 0;
  bool skipping_ = false;
  size_t skip_depth_ = 0;
  bool in_body_ = false;
  size_t decoration_depth_ = 0;   // depth of the open chapter decoration, 0 when none
  size_t decoration_from_ = 0;    // the first inline node of its text
  size_t back_link_depth_ = 0;    // depth of the open link that points back, 0 when none
  size_t back_link_from_ = 0;     // the first inline node of its text
  std::vector<bool> code_inline_;  // per open "code": whether it sits in running text
  struct ItemFrame {
    std::vector<TiptapNode> outer_blocks;              // the blocks before the item's list
    std::optional<EpubOpenContainer> outer_container;  // a container open around the list
    std::vector<EpubOpenContainer> outer_containers;   // the quotes around that one
    size_t depth = 0;                                  // element depth of the "li"
  };
  std::vector<ItemFrame> items_;  // the list items open, innermost last

  std::unordered_set<std::string> note_ids_;   // ids that note references point at
  std::unordered_set<std::string> outside_refs_;  // keys of other files' notes referred to and known
  std::map<std::string, std::string> notes_;   // id -> the note's document JSON
  std::map<std::string, std::vector<TiptapNode>> note_blocks_;  // id -> the note's blocks
  std::unique_ptr<BodyWalk> note_;             // the walk of the note being read
  std::string note_id_;
  size_t note_depth_ = 0;
  bool in_note_ = false;                       // this walk reads a note
  bool note_label_ = false;                    // the note's element is its number alone ("dt")
  bool note_awaits_body_ = false;              // the number was read, the "dd" of its text is next
  std::optional<std::string> note_mark_;       // the text of the reference being passed over
  size_t notes_section_depth_ = 0;             // depth of an open section of notes, 0 when none
};

}  // namespace

std::vector<TiptapNode> epub_body_to_nodes(std::string_view xhtml, std::string_view item_folder,
                                           const EpubImageStore& store) {
  // Any name in the folder serves: only the folder is used for pictures.
  const std::string path = item_folder.empty() ? std::string("item") : std::string(item_folder) + "/item";
  const bool as_html = xml_page_fault(xhtml).has_value();
  return BodyWalk(path, store, kNoOutsideNotes).run(xhtml, epub_note_references(xhtml, path), {}, as_html);
}

EpubBodyWithNotes epub_body_with_notes(std::string_view xhtml, std::string_view item_path,
                                       const EpubImageStore& store, const EpubNoteKeys& references,
                                       const std::unordered_set<std::string>& wanted, const EpubOutsideNotes& outside,
                                       bool notes_only) {
  BodyWalk walk(item_path, store, outside);
  if (notes_only) walk.set_notes_only();
  EpubBodyWithNotes out;
  out.xml_fault = xml_page_fault(xhtml);
  out.blocks = walk.run(xhtml, references, wanted, out.xml_fault.has_value());
  const std::string path = normalise_entry_path(item_path);
  for (auto& [id, json] : walk.notes())
    if (wanted.count(id)) out.taken.emplace(path + "#" + id, std::move(json));
  return out;
}

}  // namespace parvel::ingest
