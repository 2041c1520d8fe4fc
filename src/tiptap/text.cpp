#include "tiptap/text.hpp"

#include <algorithm>

#include "tiptap/note_state.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::tiptap {

namespace {

// Footnote bodies hold documents of their own; nesting beyond this renders
// the inner notes empty so a hostile document cannot exhaust the stack.
constexpr int kMaxNoteNesting = 32;
thread_local int t_note_nesting = 0;
// The Markdown heading level of the document's own title: its subheadings
// stand one and two levels below it.
thread_local unsigned t_title_depth = 1;

void append_trimmed_line(std::string& out, std::string_view text) {
  std::string_view t = uni::trim(text);
  if (t.empty()) return;
  out.append(t);
  out += '\n';
}

std::string plain_of(const TiptapNode& n) {
  std::string s;
  n.append_plain_text(s);
  return s;
}

// Appends blocks one blank line apart (each block ends with a line feed).
template <typename Render>
std::string join_blocks(const std::vector<TiptapNode>& nodes, Render&& render) {
  std::string out;
  size_t remembered = 0;
  for (const auto& n : nodes) {
    render(n, out);
    if (out.size() > remembered) {
      size_t len = out.size();
      if (len >= 2 && out[len - 1] == '\n' && out[len - 2] == '\n') {
      } else if (out[len - 1] == '\n') {
        out += '\n';
      } else {
        out += "\n\n";
      }
      remembered = out.size();
    }
  }
  uni::trim_end_in_place(out);
  return out;
}

// Splits at line feeds like a line iterator: no line for empty text, no empty
// last line for a final line feed, a carriage return before a line feed dropped.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::string_view line = s.substr(start, end - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// A note's Markdown on one line: its lines joined with single spaces, empty
// lines dropped, the hard breaks' trailing spaces and the note's leading
// ones with them; the spaces the writer typed inside a line stay as they are.
std::string join_note_lines(std::string_view text) {
  std::string out;
  for (std::string_view line : split_lines(text)) {
    line = uni::trim_end(line);
    if (uni::trim(line).empty()) continue;
    if (!out.empty()) out += ' ';
    out.append(out.empty() ? uni::trim_start(line) : line);
  }
  return out;
}

}  // namespace

bool is_plain_block_type(std::string_view t) {
  static constexpr std::string_view kBlocks[] = {
      "heading",     "listItem",   "paragraph",        "codeBlock",   "blockquote",   "bulletList",
      "verseBlock",  "subheading", "insetBlock",       "sceneBreak",  "orderedList",  "writtenNote",
      "conversation", "horizontalRule", "attributionBlock", "conversationMessage"};
  for (auto b : kBlocks)
    if (b == t) return true;
  return false;
}

void TiptapNode::append_plain_text(std::string& out) const {
  if (text) out += *text;
  for (const auto& c : content) {
    c.append_plain_text(out);
    if (is_plain_block_type(c.type)) out += ' ';
  }
}

void TiptapNode::append_plain_block(std::string& out) const {
  const std::string& t = type;
  if (t == "image") return;
  if (t == "heading" || t == "paragraph") {
    append_plain_text(out);
    out += '\n';
  } else if (t == "blockquote") {
    for (const auto& c : content) c.append_plain_block(out);
  } else if (t == "sceneBreak" || t == "horizontalRule") {
    out += "* * *\n";
  } else if (t == "bulletList") {
    for (const auto& c : content) {
      if (c.type != "listItem") continue;
      out += "- ";
      c.append_plain_text(out);
      out += '\n';
    }
  } else if (t == "orderedList") {
    for (size_t i = 0; i < content.size(); ++i) {
      if (content[i].type != "listItem") continue;
      out += std::to_string(i + 1);
      out += ". ";
      content[i].append_plain_text(out);
      out += '\n';
    }
  } else if (t == "verseBlock" || t == "subheading" || t == "insetBlock" || t == "writtenNote" ||
             t == "attributionBlock" || t == "conversation") {
    for (const auto& c : content) {
      c.append_plain_text(out);
      out += '\n';
    }
  } else {
    append_trimmed_line(out, plain_of(*this));
  }
}

std::string nodes_to_plain_text(const std::vector<TiptapNode>& nodes) {
  return join_blocks(nodes, [](const TiptapNode& n, std::string& out) { n.append_plain_block(out); });
}

bool image_has_caption(const TiptapNode& image) {
  std::string json = image_caption_doc_json(image);
  if (json.empty()) return false;
  TiptapDoc doc = parse_doc_json(json);
  std::string text;
  for (const auto& n : doc.content) {
    n.append_plain_text(text);
    text += ' ';
  }
  return !uni::trim(text).empty();
}

namespace {

void append_inline_child(const TiptapNode& c, std::string& out) {
  if (c.type == "text") {
    if (!c.text) return;
    bool strike = false, bold = false, italic = false;
    const TiptapMark* link = nullptr;
    for (const auto& m : c.marks) {
      if (m.type == "strike" || m.type == "strikethrough") strike = true;
      else if (m.type == "bold") bold = true;
      else if (m.type == "italic") italic = true;
      else if (m.type == "boldItalic") bold = italic = true;
      else if (m.type == "link" && !link) link = &m;
    }
    std::string_view emph = bold && italic ? "***" : bold ? "**" : italic ? "_" : "";
    std::string_view tilde = strike ? "~~" : "";
    std::string s;
    s.reserve(c.text->size() + 2 * (emph.size() + tilde.size()));
    s.append(emph).append(tilde).append(*c.text).append(tilde).append(emph);
    std::optional<std::string> href = link ? attr_href(*link) : std::nullopt;
    if (href) {
      out += '[';
      out += s;
      out += "](";
      out += *href;
      out += ')';
    } else {
      out += s;
    }
  } else if (c.type == "hardBreak") {
    out += "  \n";
  } else if (c.type == "footnoteRef") {
    if (!tiptap_tls_active()) return;  // the note would be dropped anyway
    std::string note;
    const json::Value* nc = c.attr("noteContent");
    if (nc && nc->is_string() && t_note_nesting < kMaxNoteNesting) {
      ++t_note_nesting;
      // Each block of the note on a line of its own, the later ones as the
      // definition's indented continuation, so that they stay blocks.
      TiptapDoc body = parse_doc_json(nc->as_string());
      for (const TiptapNode& b : body.content) {
        std::string block;
        b.append_markdown_block(block);
        const std::string line = join_note_lines(block);
        if (line.empty()) continue;
        if (!note.empty()) note += "\n\n    ";
        note += line;
      }
      --t_note_nesting;
    }
    tiptap_tls_store(std::move(note), out);
  } else {
    c.append_plain_text(out);
  }
}

}  // namespace

std::string inline_markdown(const TiptapNode& node) {
  std::string out;
  for (const auto& c : node.content) append_inline_child(c, out);
  return out;
}

namespace {

// "#" for a heading `below` levels under the document's title (at most six).
void append_heading_marker(std::string& out, unsigned below) {
  out.append(std::min(t_title_depth + below, 6u), '#');
  out += ' ';
}

// A paragraph that is code as the imports make it: one unmarked text whose
// lines are the code's lines.
bool is_code_paragraph(const TiptapNode& n) {
  return n.type == "paragraph" && n.content.size() == 1 && n.content[0].type == "text" && n.content[0].marks.empty() &&
         n.content[0].text && n.content[0].text->find('\n') != std::string::npos;
}

// A fenced code block longer than any run of backticks in the code.
void append_code_block(std::string& out, std::string_view code) {
  size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(std::max<size_t>(3, longest + 1), '`');
  out += fence;
  out += '\n';
  for (std::string_view line : split_lines(code)) {
    out.append(line);
    out += '\n';
  }
  out += fence;
  out += '\n';
}

// One list item: the marker before its first line, its other lines indented
// by the marker's width, so that its paragraphs and inner lists stay in it.
void append_list_item(const TiptapNode& item, std::string_view marker, std::string& out) {
  std::string body;
  for (size_t i = 0; i < item.content.size(); ++i) {
    const TiptapNode& child = item.content[i];
    std::string block;
    child.append_markdown_block(block);
    uni::trim_end_in_place(block);
    if (block.empty() && child.type != "paragraph") continue;
    const bool list = child.type == "bulletList" || child.type == "orderedList";
    // An inner list follows its item's text directly; other blocks of the
    // item stand a blank line apart.
    if (!body.empty()) body += list ? "\n" : "\n\n";
    body += block;
  }
  const std::string indent(marker.size(), ' ');
  bool first = true;
  for (std::string_view line : split_lines(body)) {
    if (first) out.append(marker);
    else if (!line.empty()) out += indent;
    out.append(line);
    out += '\n';
    first = false;
  }
  if (first) {
    out.append(uni::trim_end(marker));
    out += '\n';
  }
}

}  // namespace

void TiptapNode::append_markdown_block(std::string& out) const {
  const std::string& t = type;
  if (t == "image") {
    if (attrs.empty()) return;
    std::optional<std::string> src = attr_src(*this);
    if (!src) return;
    out += "![";
    out += attr_alt(*this).value_or("");
    out += "](";
    out += *src;
    out += ")\n";
  } else if (t == "heading") {
    // Below the document's own title, as a subheading of its level is.
    const unsigned level = std::max<unsigned>(attr_heading_level(*this), 2);
    append_heading_marker(out, std::min(level, 6u) - 1);
    out += inline_markdown(*this);
    out += '\n';
  } else if (is_code_paragraph(*this)) {
    append_code_block(out, *content[0].text);
  } else if (t == "paragraph") {
    out += inline_markdown(*this);
    out += '\n';
  } else if (t == "blockquote") {
    // Its blocks stand an empty quoted line apart, so that they stay blocks;
    // an empty paragraph is such a line itself.
    bool apart = true;
    for (const auto& c : content) {
      std::string inner;
      c.append_markdown_block(inner);
      const std::vector<std::string_view> lines = split_lines(uni::trim_end(inner));
      if (lines.empty()) {
        if (!inner.empty()) out += ">\n";
        apart = apart || !inner.empty();
        continue;
      }
      if (!apart) out += ">\n";
      apart = false;
      for (std::string_view line : lines) {
        out += "> ";
        out.append(line);
        out += '\n';
      }
    }
  } else if (t == "sceneBreak" || t == "horizontalRule") {
    out += "---\n";
  } else if (t == "bulletList") {
    for (const auto& c : content)
      if (c.type == "listItem") append_list_item(c, "- ", out);
  } else if (t == "orderedList") {
    for (size_t i = 0; i < content.size(); ++i)
      if (content[i].type == "listItem") append_list_item(content[i], std::to_string(i + 1) + ". ", out);
  } else if (t == "verseBlock") {
    for (const auto& c : content) {
      out += inline_markdown(c);
      out += "  \n";
    }
  } else if (t == "subheading") {
    // Inline content (text runs, breaks, notes) makes one heading line, a hard
    // break becoming a space; block children make one line each.
    bool all_inline = true;
    for (const auto& c : content)
      if (is_plain_block_type(c.type)) {
        all_inline = false;
        break;
      }
    std::vector<std::string> lines;
    if (all_inline) {
      std::string raw = inline_markdown(*this);
      std::string line;
      line.reserve(raw.size());
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 3, "  \n") == 0) {
          line += ' ';
          i += 2;
        } else {
          line += raw[i];
        }
      }
      lines.push_back(std::move(line));
    } else {
      for (const auto& c : content) lines.push_back(inline_markdown(c));
    }
    const unsigned below = heading_level().value_or(2) - 1;
    for (const auto& l : lines) {
      std::string_view tl = uni::trim(l);
      if (tl.empty()) continue;
      append_heading_marker(out, below);
      out.append(tl);
      out += '\n';
    }
  } else if (t == "insetBlock" || t == "writtenNote" || t == "attributionBlock") {
    for (const auto& c : content) {
      out += "> ";
      out += inline_markdown(c);
      out += '\n';
    }
  } else if (t == "conversation") {
    for (const auto& c : content) {
      out += inline_markdown(c);
      out += '\n';
    }
  } else {
    append_trimmed_line(out, plain_of(*this));
  }
}

std::string doc_to_export_text(const TiptapDoc& doc) {
  return join_blocks(doc.content, [](const TiptapNode& n, std::string& out) { n.append_markdown_block(out); });
}

std::pair<std::string, uint64_t> doc_to_markdown_with_notes(const TiptapDoc& doc, uint64_t base,
                                                             unsigned title_depth) {
  tiptap_tls_clear();
  tiptap_tls_set_base(base);
  const unsigned outer = t_title_depth;
  t_title_depth = std::clamp(title_depth, 1u, 6u);
  std::string text = doc_to_export_text(doc);
  t_title_depth = outer;
  std::vector<std::string> notes = tiptap_tls_take().value_or(std::vector<std::string>{});
  tiptap_tls_set_base(0);
  if (!notes.empty()) {
    text += "\n\n";
    for (size_t i = 0; i < notes.size(); ++i) {
      text += "[^";
      text += std::to_string(base + 1 + i);
      text += "]: ";
      text += notes[i];
      text += '\n';
    }
    uni::trim_end_in_place(text);
  }
  return {std::move(text), notes.size()};
}

}  // namespace parvel::tiptap
