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
// A hard break in Markdown: a backslash ending the line, which a reader keeps
// also on a line of its own (a blank line inside a paragraph).
constexpr std::string_view kHardBreak = "\\\n";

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

bool is_block_quote_type(std::string_view t) { return t == "blockquote" || t == "insetBlock" || t == "writtenNote"; }

void TiptapNode::append_plain_text(std::string& out) const {
  if (text) out += *text;
  for (const auto& c : content) {
    c.append_plain_text(out);
    if (is_plain_block_type(c.type)) out += ' ';
  }
}

namespace {

// A node's plain text as append_plain_text gives it, but with each hard break
// a line feed: the lines of a letter or a poem stay lines.
void append_plain_lines(const TiptapNode& n, std::string& out) {
  if (n.text) out += *n.text;
  for (const auto& c : n.content) {
    if (c.type == "hardBreak") {
      out += '\n';
      continue;
    }
    append_plain_lines(c, out);
    if (is_plain_block_type(c.type)) out += ' ';
  }
}

// A list item's lines: the marker before the first, the others indented by
// its width.
void append_plain_item(const TiptapNode& item, std::string_view marker, std::string& out) {
  std::string text;
  append_plain_lines(item, text);
  out.append(marker);
  const std::string indent(marker.size(), ' ');
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    out.append(text, start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl == std::string::npos) break;
    out += '\n';
    if (nl + 1 < text.size() && text[nl + 1] != '\n') out += indent;
    start = nl + 1;
  }
  out += '\n';
}

}  // namespace

void TiptapNode::append_plain_block(std::string& out) const {
  const std::string& t = type;
  if (t == "image") return;
  if (is_code()) {
    // The code's lines as they are, indentation and empty lines kept.
    out += code_text();
    out += '\n';
  } else if (t == "heading" || t == "paragraph") {
    append_plain_lines(*this, out);
    out += '\n';
  } else if (t == "blockquote") {
    for (const auto& c : content) c.append_plain_block(out);
  } else if (t == "sceneBreak" || t == "horizontalRule") {
    out += "* * *\n";
  } else if (t == "bulletList") {
    for (const auto& c : content)
      if (c.type == "listItem") append_plain_item(c, "- ", out);
  } else if (t == "orderedList") {
    for (size_t i = 0; i < content.size(); ++i)
      if (content[i].type == "listItem") append_plain_item(content[i], std::to_string(i + 1) + ". ", out);
  } else if (t == "verseBlock" || t == "subheading" || t == "insetBlock" || t == "writtenNote" ||
             t == "attributionBlock" || t == "conversation") {
    for (const auto& c : content) {
      append_plain_lines(c, out);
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

// A link's address as a Markdown destination: white space, control
// characters, the brackets that would end it, and the backslash and backtick
// that a reader would take for an escape or a code span written as percent
// escapes (the same address).
std::string link_destination(std::string_view href) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : href) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '(' || c == ')' || c == '<' || c == '>' || c == '\\' || c == '`') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// A picture's description: its brackets and backslashes escaped, on one line.
std::string image_alt(std::string_view alt) {
  std::string out;
  for (char c : alt) {
    if (c == '\\' || c == '[' || c == ']') out += '\\';
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
  return out;
}

// The Markdown of one paragraph's runs, built so that a reader takes the
// writer's characters as text: every character that makes inline markup is
// escaped wherever it stands, and what would open a block (a list marker, a
// heading's number sign, a quote's angle bracket, a rule, indentation) is
// escaped where the writer's text opens a line. Lines end at hard breaks and
// at line feeds inside a text, each ending with `line_break`.
class InlineWriter {
 public:
  InlineWriter(std::string& out, std::string_view line_break) : out_(out), line_break_(line_break) {}

  void children(const TiptapNode& node) {
    // Neighbouring texts that Markdown marks alike (a comment's or a
    // language's mark splits them in the book) are one run: two runs'
    // delimiters side by side would read as one longer run.
    std::vector<TiptapNode> merged;
    merged.reserve(node.content.size());
    for (const auto& c : node.content) {
      // A picture inside a line writes nothing here, nor a note outside a
      // rendering with notes.
      if (c.type == "image" || (c.type == "footnoteRef" && !tiptap_tls_active())) continue;
      if (c.type == "text" && c.text && !merged.empty() && merged.back().type == "text" && merged.back().text &&
          style_of(merged.back()) == style_of(c)) {
        *merged.back().text += *c.text;
        continue;
      }
      merged.push_back(c);
    }
    for (size_t i = 0; i < merged.size(); ++i) {
      const TiptapNode* next = i + 1 < merged.size() ? &merged[i + 1] : nullptr;
      next_char_ = next && next->type == "text" && next->text ? first_cp(*next->text) : 0;
      child(merged[i]);
    }
  }

  // Line ends closing the paragraph say nothing: they are dropped, and so is
  // white space ending it.
  void finish() {
    pending_breaks_ = 0;
    drop_trailing_blanks();
    while (line_break_ == kHardBreak && out_.ends_with(kHardBreak)) {
      out_.resize(out_.size() - kHardBreak.size());
      drop_trailing_blanks();
    }
  }

 private:
  std::string& out_;
  std::string_view line_break_;
  bool line_start_ = true;
  // A note's marker opens the line: a colon after it would make the line
  // the note's definition.
  bool after_opening_note_ = false;
  size_t pending_breaks_ = 0;
  char32_t next_char_ = 0;
  // A closing delimiter after punctuation closes only before white space or
  // punctuation: a letter or digit after it is written as a reference.
  bool reference_next_ = false;
  // The delimiter character that closed the run written last, while nothing
  // has followed it.
  char last_closer_ = 0;

  // What stands beside a delimiter: white space (or a line's edge), a letter
  // or digit, ASCII punctuation, or another character (punctuation or a
  // symbol to some readers, a letter to others).
  enum class Flank { Space, Word, Mark, Other };
  static Flank flank_of(char32_t c) {
    if (c == 0 || uni::is_white_space(c)) return Flank::Space;
    if (uni::is_alphanumeric(c)) return Flank::Word;
    const bool ascii_punctuation = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                                   (c >= '{' && c <= '~');
    return ascii_punctuation ? Flank::Mark : Flank::Other;
  }
  // Beside a delimiter, a letter (or what a reader may take for one)...
  static bool wordlike(Flank f) { return f == Flank::Word || f == Flank::Other; }
  // ...and, inside it, punctuation (or what a reader may take for it).
  static bool marklike(Flank f) { return f == Flank::Mark || f == Flank::Other; }
  static char32_t first_cp(std::string_view s) {
    size_t i = 0;
    return s.empty() ? 0 : uni::next_cp(s, i);
  }
  static char32_t last_cp(std::string_view s) {
    size_t start = 0;
    return s.empty() ? 0 : uni::prev_cp(s, s.size(), start);
  }
  // What was written last on the line.
  Flank before() const {
    if (out_.empty() || pending_breaks_ > 0 || out_.back() == '\n') return Flank::Space;
    return flank_of(last_cp(out_));
  }
  static std::string reference_of(char32_t c) { return "&#" + std::to_string(static_cast<uint32_t>(c)) + ";"; }

  void break_line() { ++pending_breaks_; }

  // White space ending a line, which a reader drops (written as references
  // only where it opens a line: then the line holds nothing else). A
  // reference's "&" after an odd run of backslashes is the writer's text
  // ("\&#9;" is the text "&#9;"), and stays.
  bool ends_with_blank_reference(std::string_view ref) const {
    if (!out_.ends_with(ref)) return false;
    size_t slashes = 0;
    for (size_t at = out_.size() - ref.size(); at > 0 && out_[at - 1] == '\\'; --at) ++slashes;
    return slashes % 2 == 0;
  }
  void drop_trailing_blanks() {
    while (true) {
      if (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
      else if (ends_with_blank_reference("&#32;")) out_.resize(out_.size() - 5);
      else if (ends_with_blank_reference("&#9;")) out_.resize(out_.size() - 4);
      else break;
    }
  }

  // Before anything else is written: the line ends held back so far.
  void flush_breaks() {
    if (pending_breaks_ > 0) drop_trailing_blanks();
    for (; pending_breaks_ > 0; --pending_breaks_) {
      out_.append(line_break_);
      // A heading's breaks are spaces: its line goes on.
      line_start_ = line_break_.ends_with('\n');
      after_opening_note_ = false;
      reference_next_ = false;
      last_closer_ = 0;
    }
  }

  void markup(std::string_view m) {
    if (m.empty()) return;
    flush_breaks();
    out_.append(m);
    line_start_ = false;
    after_opening_note_ = false;
    reference_next_ = false;
    last_closer_ = 0;
  }

  static bool is_space(char c) { return c == ' ' || c == '\t'; }

  // The escapes for a line's first characters, where they would open a block.
  void escape_line_start(std::string_view line, size_t& i) {
    // Leading white space would be dropped or make code: written as
    // character references, it stays text.
    if (i < line.size() && is_space(line[i])) {
      while (i < line.size() && is_space(line[i])) out_ += line[i++] == ' ' ? "&#32;" : "&#9;";
      return;
    }
    if (i >= line.size()) return;
    // White space of any kind (or the line's end) at a position: a reader
    // may take any for the space after a marker.
    auto blank_at = [&](size_t at) {
      if (at >= line.size()) return true;
      size_t k = at;
      return uni::is_white_space(uni::next_cp(line, k));
    };
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    const bool ends = blank_at(i + 1);
    // "[!" opening a quote makes a notes app's callout: a reference is text.
    if (c == '[' && next == '!') {
      out_ += "&#91;";
      ++i;
      return;
    }
    if (c == '#' || c == '>' || c == '=' || ((c == '-' || c == '+') && (ends || next == '-'))) {
      out_ += '\\';
      out_ += c;
      ++i;
      return;
    }
    // A number followed by a dot or a parenthesis opens a numbered list.
    size_t j = i;
    while (j < line.size() && j - i < 10 && line[j] >= '0' && line[j] <= '9') ++j;
    if (j > i && j - i <= 9 && j < line.size() && (line[j] == '.' || line[j] == ')') && blank_at(j + 1)) {
      out_.append(line.substr(i, j - i));
      out_ += '\\';
      out_ += line[j];
      i = j + 1;
    }
  }

  static bool is_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }

  // One line of the writer's text, escaped.
  void text_line(std::string_view line) {
    if (line.empty()) return;
    flush_breaks();
    size_t i = 0;
    if (line_start_) {
      escape_line_start(line, i);
    } else if (last_closer_ != 0 && line[0] == last_closer_) {
      // The delimiter's own character right after it, even escaped, would
      // lengthen it for some readers: written as a reference.
      out_ += reference_of(static_cast<unsigned char>(line[0]));
      i = 1;
    } else if (after_opening_note_ && line[0] == ':') {
      out_ += '\\';
    } else if (reference_next_ && wordlike(flank_of(first_cp(line)))) {
      const char32_t c = uni::next_cp(line, i);
      out_ += reference_of(c);
    }
    line_start_ = false;
    after_opening_note_ = false;
    reference_next_ = false;
    last_closer_ = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      switch (c) {
        case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '~': case '|': case '^':
          out_ += '\\';
          out_ += c;
          break;
        case ':': {
          // GitHub's Markdown reads a word between colons as an emoji's name.
          size_t j = i + 1;
          while (j < line.size() && (is_alnum(line[j]) || line[j] == '_' || line[j] == '+' || line[j] == '-')) ++j;
          if (j > i + 1 && j < line.size() && line[j] == ':') out_ += '\\';
          out_ += c;
          break;
        }
        case '%':
          // A vault's comment opens at two of them.
          if (!out_.empty() && out_.back() == '%') out_ += '\\';
          out_ += c;
          break;
        case '&':
          // Only what reads as a character reference.
          if (i + 1 < line.size() && (line[i + 1] == '#' || is_alnum(line[i + 1]))) out_ += '\\';
          out_ += c;
          break;
        case '\r':
          break;
        case '\0':
          out_ += "\xEF\xBF\xBD";
          break;
        case '\x7F':
          out_ += "&#127;";
          break;
        case '\xEE':
          // U+E000 and U+E001, which a Markdown import may use to mark notes,
          // as references.
          if (line.substr(i).starts_with("\xEE\x80\x80") || line.substr(i).starts_with("\xEE\x80\x81")) {
            out_ += line[i + 2] == '\x80' ? "&#57344;" : "&#57345;";
            i += 2;
          } else {
            out_ += c;
          }
          break;
        default:
          // Control characters as references: readers differ on which are
          // white space.
          if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out_ += reference_of(static_cast<unsigned char>(c));
          else out_ += c;
      }
    }
  }

  // A text, its line feeds ending lines as hard breaks do.
  void text(std::string_view t) {
    size_t start = 0;
    while (true) {
      const size_t nl = t.find('\n', start);
      text_line(t.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      break_line();
      start = nl + 1;
    }
  }

  // What Markdown says of a run's marks.
  struct Style {
    bool bold = false, italic = false, strike = false;
    std::optional<std::string> href;
    bool operator==(const Style&) const = default;
  };
  static Style style_of(const TiptapNode& c) {
    Style st;
    const TiptapMark* link = nullptr;
    for (const auto& m : c.marks) {
      if (m.type == "strike" || m.type == "strikethrough") st.strike = true;
      else if (m.type == "bold") st.bold = true;
      else if (m.type == "italic") st.italic = true;
      else if (m.type == "boldItalic") st.bold = st.italic = true;
      else if (m.type == "link" && !link) link = &m;
    }
    if (link) st.href = attr_href(*link);
    return st;
  }

  // The last character written, as a reference (it stands beside a
  // delimiter that a reader would otherwise not take as one).
  void reference_last() {
    size_t start = 0;
    const char32_t c = uni::prev_cp(out_, out_.size(), start);
    out_.resize(start);
    out_ += reference_of(c);
  }

  void text_run(const TiptapNode& c) {
    const Style st = style_of(c);
    std::string_view all = *c.text;
    if (!st.bold && !st.italic && !st.strike && !st.href) return text(all);
    if (all.find('\n') != std::string_view::npos) {
      // Marks close at the end of each line and open again on the next.
      const char32_t after = next_char_;
      TiptapNode line = c;
      size_t start = 0;
      while (true) {
        const size_t nl = all.find('\n', start);
        line.text = std::string(all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        next_char_ = nl == std::string_view::npos ? after : 0;
        if (!line.text->empty()) text_run(line);
        if (nl == std::string_view::npos) break;
        break_line();
        start = nl + 1;
      }
      return;
    }
    // Delimiters hold the words only: white space at either end stands
    // outside them, where a reader still takes them as markup.
    size_t b = 0, e = all.size();
    while (b < e) {
      size_t next = b;
      if (flank_of(uni::next_cp(all, next)) != Flank::Space) break;
      b = next;
    }
    while (e > b) {
      size_t start = e;
      if (flank_of(uni::prev_cp(all, e, start)) != Flank::Space) break;
      e = start;
    }
    if (b == e) return text(all);
    // A line end held back comes first: the delimiters are chosen on the
    // line they stand on.
    flush_breaks();
    text(all.substr(0, b));
    const std::string_view core = all.substr(b, e - b);
    const char32_t first = first_cp(core), last = last_cp(core);
    const bool emphasis = st.bold || st.italic;
    // Asterisks, but underscores for a run standing right after another
    // run's asterisks (the two would join) and for italic between white
    // space or punctuation; beside a letter an underscore takes a reference
    // for the letter (below).
    const bool inside_word = (before() == Flank::Word) ||
                             (flank_of(next_char_) == Flank::Word && e == all.size());
    char mark = '*';
    if (last_closer_ == '*') mark = '_';
    else if (last_closer_ != '_' && st.italic && !st.bold && !inside_word) mark = '_';
    const std::string emph = !emphasis ? "" : std::string(st.bold && st.italic ? 3 : st.bold ? 2 : 1, mark);
    const std::string_view tilde = st.strike ? "~~" : "";
    // The outermost delimiter and what stands inside it.
    const char outer = !emph.empty() ? mark : '~';
    const char32_t inner_first = !emph.empty() && st.strike ? U'~' : first;
    const char32_t inner_last = !emph.empty() && st.strike ? U'~' : last;
    if (!st.href && out_.size() >= 2 && out_.back() == outer && out_[out_.size() - 2] == '\\') {
      // An escaped delimiter character right before the delimiter, which
      // some readers would take into it: written as a reference.
      out_.resize(out_.size() - 2);
      out_ += reference_of(static_cast<unsigned char>(outer));
    }
    if (st.href) {
      markup("[");
    } else if (wordlike(before()) && (outer == '_' || marklike(flank_of(inner_first)))) {
      // An opening delimiter after a letter opens only before a letter (and
      // an underscore not even then): the letter is written as a reference.
      reference_last();
    }
    markup(emph);
    markup(tilde);
    text(core);
    markup(tilde);
    markup(emph);
    if (st.href) {
      markup("](" + link_destination(*st.href) + ")");
    } else {
      // A closing delimiter before a letter closes only after a letter (and
      // an underscore not even then): the letter after it is written as a
      // reference.
      reference_next_ = outer == '_' || marklike(flank_of(inner_last));
      last_closer_ = outer;
    }
    text(all.substr(e));
  }

  void child(const TiptapNode& c) {
    if (c.type == "text") {
      if (c.text) text_run(c);
    } else if (c.type == "hardBreak") {
      break_line();
    } else if (c.type == "footnoteRef") {
      if (!tiptap_tls_active()) return;  // the note would be dropped anyway
      std::string note;
      const json::Value* nc = c.attr("noteContent");
      if (nc && nc->is_string() && t_note_nesting < kMaxNoteNesting) {
        ++t_note_nesting;
        // Each block of the note as it stands in a document, its lines after
        // the first indented into the definition (CommonMark's and pandoc's
        // continuation of a note), so that its paragraphs, lists, code and
        // quotes stay what they are.
        TiptapDoc body = parse_doc_json(nc->as_string());
        for (const TiptapNode& b : body.content) {
          std::string block;
          b.append_markdown_block(block);
          const std::string_view text = uni::trim_end(block);
          if (uni::trim(text).empty()) continue;
          if (!note.empty()) note += "\n\n    ";
          bool first = true;
          for (std::string_view l : split_lines(text)) {
            if (!first) note += l.empty() ? "\n" : "\n    ";
            first = false;
            note.append(l);
          }
        }
        --t_note_nesting;
      }
      flush_breaks();
      const size_t before = out_.size();
      tiptap_tls_store(std::move(note), out_);
      if (out_.size() > before) {
        after_opening_note_ = line_start_;
        line_start_ = false;
        reference_next_ = false;
        last_closer_ = 0;
      }
    } else {
      std::string plain;
      c.append_plain_text(plain);
      text(plain);
    }
  }
};

std::string inline_markdown_with(const TiptapNode& node, std::string_view line_break) {
  std::string out;
  InlineWriter w(out, line_break);
  w.children(node);
  w.finish();
  return out;
}

}  // namespace

std::string inline_markdown(const TiptapNode& node) { return inline_markdown_with(node, kHardBreak); }

namespace {

// "#" for a heading `below` levels under the document's title (at most six).
void append_heading_marker(std::string& out, unsigned below) {
  out.append(std::min(t_title_depth + below, 6u), '#');
  out += ' ';
}

// A heading's text with a closing run of number signs kept as text: a
// reader drops such a run after a space as the heading's closing sequence.
std::string heading_text(std::string_view text) {
  std::string out(uni::trim_end(text));
  size_t run = out.size();
  while (run > 0 && out[run - 1] == '#') --run;
  if (run < out.size() && (run == 0 || out[run - 1] == ' ' || out[run - 1] == '\t')) out.insert(run, "\\");
  return out;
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
    // A NUL is no character of a text file: readers take it for U+FFFD.
    for (char c : line) {
      if (c == '\0') out += "\xEF\xBF\xBD";
      else out += c;
    }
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
    // An inner list follows its item's text directly, but one opening with
    // an empty item (a bare marker, which cannot break into a paragraph);
    // other blocks of the item stand a blank line apart.
    const bool bare = list && block.substr(0, block.find('\n')).find(' ') == std::string::npos;
    if (!body.empty()) body += list && !bare ? "\n" : "\n\n";
    // Code opening an item starts on the line after its marker: a fence on
    // the marker's line opens the code there for CommonMark, but pandoc's
    // Markdown counts the item's indentation into the code's lines.
    else if (child.is_code()) body += '\n';
    body += block;
  }
  const std::string indent(marker.size(), ' ');
  bool first = true;
  for (std::string_view line : split_lines(body)) {
    if (first) out.append(line.empty() ? uni::trim_end(marker) : marker);
    else if (!line.empty()) out += indent;
    // A rule opening an item after a dash would make the marker part of it.
    if (first && line == "---" && marker[0] == '-') line = "***";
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

namespace {

// The marker of the list written last among a block's siblings, while only
// blank lines have followed it: a list of the same kind right after it takes
// the other marker, or a reader would join the two lists.
thread_local char t_last_list_marker = 0;

struct ListSeparation {
  const TiptapNode& node;
  std::string& out;
  const size_t start = out.size();
  const char before = std::exchange(t_last_list_marker, 0);
  char marker = 0;  // the list's own, when the node is a list

  ~ListSeparation() {
    if (marker) t_last_list_marker = marker;
    else if (uni::trim(std::string_view(out).substr(start)).empty()) t_last_list_marker = before;
    else t_last_list_marker = 0;
  }
};

}  // namespace

void TiptapNode::append_markdown_block(std::string& out) const {
  const std::string& t = type;
  ListSeparation separation{*this, out};
  if (t == "image") {
    if (attrs.empty()) return;
    std::optional<std::string> src = attr_src(*this);
    if (!src) return;
    out += "![";
    out += image_alt(attr_alt(*this).value_or(""));
    out += "](";
    out += *src;
    out += ")\n";
  } else if (t == "heading") {
    // Below the document's own title, as a subheading of its level is.
    const unsigned level = std::max<unsigned>(attr_heading_level(*this), 2);
    append_heading_marker(out, std::min(level, 6u) - 1);
    out += heading_text(inline_markdown_with(*this, " "));
    out += '\n';
  } else if (is_code()) {
    append_code_block(out, code_text());
  } else if (t == "paragraph") {
    out += inline_markdown(*this);
    out += '\n';
  } else if (is_block_quote_type(t)) {
    // A quote (an inset, a written note: quotes to Markdown) holds blocks of
    // every kind. Its blocks stand an empty quoted line apart, so that they stay blocks;
    // an empty paragraph is such a line itself. Empty lines opening or
    // closing it say nothing, and a quote of nothing is left out.
    std::string quote;
    bool apart = true;
    for (const auto& c : content) {
      std::string inner;
      c.append_markdown_block(inner);
      const std::vector<std::string_view> lines = split_lines(uni::trim_end(inner));
      if (lines.empty()) {
        if (!inner.empty() && !quote.empty()) quote += ">\n";
        apart = apart || !inner.empty();
        continue;
      }
      if (!apart && !quote.empty()) quote += ">\n";
      apart = false;
      for (std::string_view line : lines) {
        quote += line.empty() ? ">" : "> ";
        quote.append(line);
        quote += '\n';
      }
    }
    while (quote.ends_with(">\n") && (quote.size() == 2 || quote[quote.size() - 3] == '\n'))
      quote.resize(quote.size() - 2);
    out += quote;
  } else if (t == "sceneBreak" || t == "horizontalRule") {
    out += "---\n";
  } else if (t == "bulletList") {
    for (const auto& c : content)
      if (c.type == "listItem") {
        separation.marker = separation.before == '-' ? '*' : '-';
        append_list_item(c, std::string(1, separation.marker) + " ", out);
      }
  } else if (t == "orderedList") {
    for (size_t i = 0; i < content.size(); ++i)
      if (content[i].type == "listItem") {
        separation.marker = separation.before == '.' ? ')' : '.';
        append_list_item(content[i], std::to_string(i + 1) + separation.marker + " ", out);
      }
  } else if (t == "verseBlock") {
    // One paragraph of lines: each line of each child ends with a hard
    // break but the last, an empty child giving a blank line.
    std::string lines;
    for (size_t i = 0; i < content.size(); ++i) {
      if (i > 0) lines.append(kHardBreak);
      lines += inline_markdown(content[i]);
    }
    while (lines.ends_with(kHardBreak)) lines.resize(lines.size() - kHardBreak.size());
    if (!lines.empty()) {
      out += lines;
      out += '\n';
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
      lines.push_back(inline_markdown_with(*this, " "));
    } else {
      for (const auto& c : content) lines.push_back(inline_markdown_with(c, " "));
    }
    const unsigned below = heading_level().value_or(2) - 1;
    for (const auto& l : lines) {
      std::string_view tl = uni::trim(l);
      if (tl.empty()) continue;
      append_heading_marker(out, below);
      out += heading_text(tl);
      out += '\n';
    }
  } else if (t == "attributionBlock") {
    // Quoted, each child a paragraph of its own.
    bool first = true;
    for (const auto& c : content) {
      const std::string inner = c.is_code() ? std::string() : inline_markdown(c);
      std::string block;
      if (c.is_code()) append_code_block(block, c.code_text());
      const std::vector<std::string_view> lines = split_lines(c.is_code() ? block : inner);
      if (lines.empty()) continue;
      if (!first) out += ">\n";
      first = false;
      for (std::string_view line : lines) {
        out += line.empty() ? ">" : "> ";
        out.append(line);
        out += '\n';
      }
    }
  } else if (t == "conversation") {
    // Each message a paragraph of its own.
    bool first = true;
    for (const auto& c : content) {
      const std::string line = inline_markdown(c);
      if (line.empty()) continue;
      if (!first) out += '\n';
      first = false;
      out += line;
      out += '\n';
    }
  } else {
    append_trimmed_line(out, plain_of(*this));
  }
}

std::string doc_to_export_text(const TiptapDoc& doc) {
  t_last_list_marker = 0;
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
