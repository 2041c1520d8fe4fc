#include "ingest/markdown_import.hpp"

#include <md4c.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "ingest/import_archive.hpp"
#include "ingest/import_records.hpp"
#include "ingest/markdown_prepass.hpp"
#include "ingest/text_patterns.hpp"
#include "json/value.hpp"
#include "platform/app_log.hpp"
#include "platform/ascii.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "platform/utf8.hpp"
#include "platform/xml_reader.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace uni = tiptap::uni;
namespace fs = std::filesystem;

namespace {
// ---- Character references ----

void append_utf8(std::string& out, uint32_t cp) { platform::append_reference_utf8(out, cp); }


}  // namespace

std::string decode_character_reference(std::string_view ref) {
  if (ref.size() < 3 || ref.front() != '&' || ref.back() != ';') return std::string(ref);
  std::string_view body = ref.substr(1, ref.size() - 2);
  if (body.starts_with('#')) {
    body.remove_prefix(1);
    const bool hex = !body.empty() && (body.front() == 'x' || body.front() == 'X');
    if (hex) body.remove_prefix(1);
    if (body.empty() || body.size() > 8) return std::string(ref);
    uint32_t cp = 0;
    for (char c : body) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return std::string(ref);
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    std::string out;
    append_utf8(out, cp);
    return out;
  }
  const std::string* text = platform::html_named_reference(body);
  return text == nullptr ? std::string(ref) : *text;
}

// ---- Small helpers ----

void push_text_with_marks(std::vector<TiptapNode>& out, const std::vector<TiptapMark>& marks,
                          const std::vector<LinkTarget>& links, std::string text) {
  if (text.empty()) return;
  std::vector<TiptapMark> m = marks;
  if (!links.empty()) {
    const LinkTarget& l = links.back();
    if (l.external) {
      TiptapMark link("link");
      link.set_attr("href", json::Value(l.href));
      link.set_attr("linkType", json::Value("external"));
      m.push_back(std::move(link));
    } else if (l.doc_id) {
      TiptapMark link("link");
      link.set_attr("docId", json::Value(*l.doc_id));
      link.set_attr("linkType", json::Value("internal"));
      m.push_back(std::move(link));
    }
  }
  out.push_back(TiptapNode::text_with_marks(text, std::move(m)));
}

std::string unescape_link_destination(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string_view e = text.substr(i, 3);
      const char* r = e == "%28" ? "(" : e == "%29" ? ")" : e == "%3C" ? "<" : e == "%3E" ? ">" : nullptr;
      if (r) {
        out += r;
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string percent_decode_utf8_or_keep(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return platform::is_valid_utf8(out) ? out : std::string(text);
}

void trim_last_text_node(std::vector<TiptapNode>& nodes) {
  if (nodes.empty() || !nodes.back().text) return;
  std::string& t = *nodes.back().text;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty()) nodes.pop_back();
}

namespace {

// Takes `count` bytes of text off the front of the nodes (text nodes only;
// other nodes are kept), then the blanks that follow; emptied text nodes go.
void drop_leading_text(std::vector<TiptapNode>& nodes, size_t count) {
  std::vector<TiptapNode> out;
  bool trimming = true;
  for (auto& n : nodes) {
    if (trimming && n.text) {
      std::string& t = *n.text;
      const size_t cut = std::min(count, t.size());
      t.erase(0, cut);
      count -= cut;
      if (count == 0) {
        const size_t start = t.find_first_not_of(" \t");
        t.erase(0, start == std::string::npos ? t.size() : start);
        trimming = t.empty();
      }
      if (t.empty()) continue;
    }
    out.push_back(std::move(n));
  }
  nodes = std::move(out);
}

bool has_content(const std::vector<TiptapNode>& nodes) {
  for (const auto& n : nodes)
    if (!n.text || !uni::trim(*n.text).empty()) return true;
  return false;
}

}  // namespace

TiptapNode blockquote_or_callout_to_node(std::vector<TiptapNode> blocks, bool first_break_was_soft) {
  static const TextPattern callout("(?i)^\\[!([a-zA-Z][a-zA-Z0-9_-]*)\\]\\s*(.*)$");
  if (blocks.empty() || blocks.front().type != "paragraph") return TiptapNode::blockquote(std::move(blocks));
  // The marker line runs to the paragraph's first line break: the title on
  // it, the callout's body after it.
  std::vector<TiptapNode>& first = blocks.front().content;
  const auto line_end = std::find_if(first.begin(), first.end(), [](const TiptapNode& n) { return n.type == "hardBreak"; });
  std::string line_text;
  for (auto it = first.begin(); it != line_end; ++it)
    if (it->text) line_text += *it->text;
  auto m = callout.match(line_text);
  if (!m) {
    // A line break taken for the marker line's end was a plain one.
    if (first_break_was_soft && line_end != first.end()) *line_end = TiptapNode::text_from_str(" ");
    return TiptapNode::blockquote(std::move(blocks));
  }
  const std::string kind = platform::ascii_lower((*m)[1].value_or(""));
  std::vector<TiptapNode> title(first.begin(), line_end);
  std::vector<TiptapNode> body;
  if (line_end != first.end()) body.assign(std::make_move_iterator(line_end + 1), std::make_move_iterator(first.end()));
  // The marker is the line's text up to the title (the pattern's second group).
  drop_leading_text(title, line_text.size() - (*m)[2].value_or("").size());
  trim_last_text_node(title);
  std::vector<TiptapNode> opening;
  if (has_content(title)) opening.push_back(TiptapNode::paragraph(std::move(title)));
  if (has_content(body)) opening.push_back(TiptapNode::paragraph(std::move(body)));
  blocks.erase(blocks.begin());
  blocks.insert(blocks.begin(), std::make_move_iterator(opening.begin()), std::make_move_iterator(opening.end()));
  if (blocks.empty()) blocks.push_back(TiptapNode::paragraph({}));
  static const char* kNotes[] = {"note", "info", "hint", "todo", "help", "tip", "faq", "summary", "example", "abstract", "question"};
  static const char* kInsets[] = {"warning", "caution", "attention", "important", "danger", "error", "bug", "fail", "failure", "missing"};
  for (const char* k : kNotes)
    if (kind == k) return TiptapNode::written_note(std::move(blocks));
  for (const char* k : kInsets)
    if (kind == k) return TiptapNode::inset_block(std::move(blocks));
  return TiptapNode::blockquote(std::move(blocks));
}

bool has_url_scheme(std::string_view text) {
  const std::string_view t = uni::trim(text);
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon < 2 || colon + 1 >= t.size()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(t[0])) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = t[i];
    if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// ---- Parser events ----

namespace {

// Split: where a block too deep to keep starts or ends, so that the text
// on either side stays in paragraphs of its own.
// KeptSpace: white space written as a character reference, which the text's
// own white space around it does not swallow (a line's indentation).
enum class EvKind { Enter, Leave, Text, Code, Html, SoftBreak, HardBreak, FootnoteRef, Rule, Split, KeptSpace };

struct Ev {
  EvKind kind = EvKind::Text;
  bool block = false;
  int type = 0;          // MD_BLOCKTYPE or MD_SPANTYPE (Enter, Leave)
  unsigned level = 0;    // heading level
  std::string text;      // text, code, href or src, footnote label
};

std::string attribute_text(const MD_ATTRIBUTE& a) {
  std::string out;
  for (size_t i = 0; a.substr_offsets[i] < a.size; ++i) {
    const std::string_view piece(a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
    switch (a.substr_types[i]) {
      case MD_TEXT_ENTITY: out += decode_character_reference(piece); break;
      case MD_TEXT_NULLCHAR: out += "\xEF\xBF\xBD"; break;
      default: out += piece;
    }
  }
  return out;
}

// Collects md4c's callbacks as a list of events: adjacent text pieces joined,
// a rule as one event, inline code and HTML as single events, and quotes,
// lists and items nested deeper than kMaxMarkdownNesting flattened into the
// deepest kept.
class EventCollector {
 public:
  // `split`: the note places of the text to parse and their labels (none for
  // a note's own text); `defined`: the labels that have a note (a place of
  // another label is its text).
  EventCollector(const FootnoteSplit* split, const std::map<std::string, std::string>* defined)
      : split_(split), defined_(defined) {}

  std::vector<Ev> parse(std::string_view text) {
    MD_PARSER p{};
    p.abi_version = 0;
    p.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    p.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<EventCollector*>(u)->enter_block(t, d); };
    p.leave_block = [](MD_BLOCKTYPE t, void*, void* u) { return static_cast<EventCollector*>(u)->leave_block(t); };
    p.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<EventCollector*>(u)->enter_span(t, d); };
    p.leave_span = [](MD_SPANTYPE t, void*, void* u) { return static_cast<EventCollector*>(u)->leave_span(t); };
    p.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
      return static_cast<EventCollector*>(u)->text(t, std::string_view(s, n));
    };
    if (text.size() > kMaxMarkdownBytes) text = text.substr(0, kMaxMarkdownBytes);
    base_ = text;
    if (split_ != nullptr) place_done_.assign(split_->places.size(), false);
    events_.reserve(text.size() / 16 + 16);
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &p, this);
    flush_text();
    return std::move(events_);
  }

 private:
  static bool nests(MD_BLOCKTYPE t) { return t == MD_BLOCK_QUOTE || t == MD_BLOCK_UL || t == MD_BLOCK_OL || t == MD_BLOCK_LI; }

  int enter_block(MD_BLOCKTYPE t, void* detail) {
    flush_text();
    if (t == MD_BLOCK_DOC) return 0;
    if (t == MD_BLOCK_HR) {
      events_.push_back(Ev{EvKind::Rule});
      return 0;
    }
    if (t == MD_BLOCK_HTML) {
      in_html_block_ = true;
      return 0;
    }
    if (nests(t)) {
      // An item is kept with its list, and a list only with room for its items.
      const bool kept = t == MD_BLOCK_LI ? !kept_.empty() && kept_.back()
                                         : depth_ + (t == MD_BLOCK_QUOTE ? 1 : 2) <= kMaxMarkdownNesting;
      kept_.push_back(kept);
      depth_ += kept;
      if (!kept) {
        events_.push_back(Ev{EvKind::Split});
        return 0;
      }
    }
    Ev e{EvKind::Enter, true, static_cast<int>(t)};
    if (t == MD_BLOCK_H) e.level = static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level;
    events_.push_back(std::move(e));
    return 0;
  }

  int leave_block(MD_BLOCKTYPE t) {
    flush_text();
    if (t == MD_BLOCK_DOC || t == MD_BLOCK_HR) return 0;
    if (t == MD_BLOCK_HTML) {
      in_html_block_ = false;
      if (!html_block_.empty()) events_.push_back(Ev{EvKind::Html, true, 0, 0, std::move(html_block_)});
      html_block_.clear();
      return 0;
    }
    if (nests(t)) {
      const bool kept = kept_.back();
      kept_.pop_back();
      depth_ -= kept;
      if (!kept) {
        events_.push_back(Ev{EvKind::Split});
        return 0;
      }
    }
    events_.push_back(Ev{EvKind::Leave, true, static_cast<int>(t)});
    return 0;
  }

  int enter_span(MD_SPANTYPE t, void* detail) {
    flush_text();
    if (t == MD_SPAN_CODE) {
      in_code_span_ = true;
      return 0;
    }
    Ev e{EvKind::Enter, false, static_cast<int>(t)};
    const MD_ATTRIBUTE* target = nullptr;
    if (t == MD_SPAN_A) target = &static_cast<const MD_SPAN_A_DETAIL*>(detail)->href;
    if (t == MD_SPAN_IMG) target = &static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src;
    // A picture or link inside a note written in place is the note's.
    const bool note_s = target != nullptr && inside_a_note(*target);
    spans_in_notes_.push_back(note_s);
    if (note_s) return 0;
    if (target != nullptr) e.text = attribute_text(*target);
    events_.push_back(std::move(e));
    return 0;
  }

  bool inside_a_note(const MD_ATTRIBUTE& a) const {
    if (split_ == nullptr || a.size == 0) return false;
    const auto at = offset_of(std::string_view(a.text, a.size));
    return at && strictly_inside_place(*at, a.size);
  }

  int leave_span(MD_SPANTYPE t) {
    if (t == MD_SPAN_CODE) {
      if (!pending_.empty()) events_.push_back(Ev{EvKind::Code, false, 0, 0, std::move(pending_)});
      pending_.clear();
      in_code_span_ = false;
      return 0;
    }
    flush_text();
    const bool note_s = !spans_in_notes_.empty() && spans_in_notes_.back();
    if (!spans_in_notes_.empty()) spans_in_notes_.pop_back();
    if (!note_s) events_.push_back(Ev{EvKind::Leave, false, static_cast<int>(t)});
    return 0;
  }

  // The note place that the text at `at` (an offset in the parsed text)
  // lies in, or none.
  const NotePlace* place_at(size_t at) const {
    if (split_ == nullptr) return nullptr;
    const auto& places = split_->places;
    auto it = std::upper_bound(places.begin(), places.end(), at,
                               [](size_t a, const NotePlace& p) { return a < p.at; });
    if (it == places.begin()) return nullptr;
    --it;
    return at < it->at + it->length ? &*it : nullptr;
  }

  // Offset of a piece of text in the parsed text, when it lies in it.
  std::optional<size_t> offset_of(std::string_view s) const {
    if (s.empty() || s.data() < base_.data() || s.data() + s.size() > base_.data() + base_.size()) return std::nullopt;
    return static_cast<size_t>(s.data() - base_.data());
  }

  // Ordinary text with note places in it: each place gives its reference
  // once, where the parser first shows a piece of it, and its text goes.
  void text_with_places(std::string_view s, size_t at) {
    size_t i = 0;
    while (i < s.size()) {
      const NotePlace* p = place_at(at + i);
      if (p == nullptr) {
        // Up to the next place that starts in this piece.
        const auto& places = split_->places;
        auto next = std::upper_bound(places.begin(), places.end(), at + i,
                                     [](size_t a, const NotePlace& q) { return a < q.at; });
        const size_t j = next == places.end() ? s.size() : std::min(s.size(), next->at - at);
        pending_ += s.substr(i, j - i);
        i = j;
        continue;
      }
      const size_t index = static_cast<size_t>(p - split_->places.data());
      // A reference to a label without a note gives nothing.
      if (!place_done_[index] && defined_ != nullptr && defined_->count(split_->labels[p->label])) {
        flush_text();
        events_.push_back(Ev{EvKind::FootnoteRef, false, 0, 0, split_->labels[p->label]});
      }
      place_done_[index] = true;
      i = std::min(s.size(), p->at + p->length - at);
    }
  }

  int text(MD_TEXTTYPE t, std::string_view s) {
    if (split_ != nullptr && !split_->places.empty() && !in_html_block_) {
      if (auto at = offset_of(s); at && crosses_place(*at, s.size())) {
        if (t == MD_TEXT_NORMAL && !in_code_span_) {
          text_with_places(s, *at);
          return 0;
        }
        // What the parser read inside a note written in place (its code,
        // its references) is the note's; code that holds a whole place is
        // code, read as it stands.
        if ((t != MD_TEXT_CODE || in_code_span_) && strictly_inside_place(*at, s.size())) return 0;
      }
    }
    if (in_html_block_) {
      html_block_ += s;
      return 0;
    }
    if (t == MD_TEXT_HTML) {
      flush_text();
      events_.push_back(Ev{EvKind::Html, false, 0, 0, std::string(s)});
      return 0;
    }
    switch (t) {
      case MD_TEXT_BR:
        flush_text();
        events_.push_back(Ev{EvKind::HardBreak});
        break;
      case MD_TEXT_SOFTBR:
        flush_text();
        events_.push_back(Ev{EvKind::SoftBreak});
        break;
      case MD_TEXT_ENTITY: {
        std::string decoded = decode_character_reference(s);
        if (decoded == " " || decoded == "\t") {
          flush_text();
          events_.push_back(Ev{EvKind::KeptSpace, false, 0, 0, std::move(decoded)});
        } else if (decoded == "[") {
          // A bracket so written opens no callout.
          flush_text();
          events_.push_back(Ev{EvKind::Text, false, 0, 0, std::move(decoded)});
        } else {
          pending_ += decoded;
        }
        break;
      }
      case MD_TEXT_NULLCHAR:
        pending_ += "\xEF\xBF\xBD";
        break;
      default:  // normal text, code (of a block or a span)
        pending_ += s;
    }
    return 0;
  }

  // The joined text as one event.
  void flush_text() {
    if (pending_.empty() || in_code_span_) return;
    events_.push_back(Ev{EvKind::Text, false, 0, 0, std::move(pending_)});
    pending_.clear();
  }

  // Whether [at, at + length) meets a note place.
  bool crosses_place(size_t at, size_t length) const {
    if (place_at(at) != nullptr) return true;
    const auto& places = split_->places;
    auto it = std::lower_bound(places.begin(), places.end(), at, [](const NotePlace& p, size_t a) { return p.at < a; });
    return it != places.end() && it->at < at + length;
  }

  bool strictly_inside_place(size_t at, size_t length) const {
    const NotePlace* p = place_at(at);
    return p != nullptr && at > p->at && at + length < p->at + p->length;
  }

  const FootnoteSplit* split_;
  const std::map<std::string, std::string>* defined_;
  std::string_view base_;          // the text being parsed
  std::vector<bool> place_done_;   // per note place: its reference was given
  std::vector<bool> spans_in_notes_;  // per open span but code: it lies in a note written in place
  std::vector<Ev> events_;
  std::string pending_;
  bool in_code_span_ = false;
  bool in_html_block_ = false;
  std::string html_block_;  // the text of the HTML block being read
  std::vector<bool> kept_;  // per open quote, list and item: whether it gives a node
  size_t depth_ = 0;        // how many of them do
};

// ---- HTML in Markdown ----

// One piece of an HTML text: a tag (its lower-cased name, whether it closes,
// its attributes with character references decoded) or, with an empty name,
// the text between tags, character references decoded.
struct HtmlTag {
  std::string name;
  bool closing = false;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::string attr(std::string_view key) const {
    for (const auto& [k, v] : attrs)
      if (k == key) return v;
    return {};
  }
};

std::string decode_references(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      const size_t semi = text.find(';', i);
      if (semi != std::string_view::npos && semi - i <= 32) {
        out += decode_character_reference(text.substr(i, semi - i + 1));
        i = semi;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A lenient reading of tags: comments are passed over, a "<" that opens no
// tag is text, an unclosed tag ends the text.
std::vector<HtmlTag> html_tags(std::string_view s) {
  std::vector<HtmlTag> out;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  auto is_name = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; };
  size_t i = 0;
  std::string text;
  auto flush = [&] {
    if (text.empty()) return;
    HtmlTag t;
    t.text = decode_references(text);
    out.push_back(std::move(t));
    text.clear();
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      text += s[i++];
      continue;
    }
    if (s.substr(i, 4) == "<!--") {
      const size_t end = s.find("-->", i + 4);
      i = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    size_t j = i + 1;
    HtmlTag tag;
    if (j < s.size() && s[j] == '/') {
      tag.closing = true;
      ++j;
    }
    const size_t n0 = j;
    while (j < s.size() && is_name(s[j])) ++j;
    if (j == n0) {
      text += s[i++];
      continue;
    }
    tag.name = platform::ascii_lower(s.substr(n0, j - n0));
    while (j < s.size() && s[j] != '>') {
      if (is_space(s[j]) || s[j] == '/') {
        ++j;
        continue;
      }
      const size_t k0 = j;
      while (j < s.size() && !is_space(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') ++j;
      std::string key = platform::ascii_lower(s.substr(k0, j - k0));
      while (j < s.size() && is_space(s[j])) ++j;
      std::string value;
      if (j < s.size() && s[j] == '=') {
        ++j;
        while (j < s.size() && is_space(s[j])) ++j;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
          const char q = s[j++];
          const size_t v0 = j;
          while (j < s.size() && s[j] != q) ++j;
          value = s.substr(v0, j - v0);
          if (j < s.size()) ++j;
        } else {
          const size_t v0 = j;
          while (j < s.size() && !is_space(s[j]) && s[j] != '>') ++j;
          value = s.substr(v0, j - v0);
        }
      }
      if (key.empty()) {
        ++j;
        continue;
      }
      tag.attrs.emplace_back(std::move(key), decode_references(value));
    }
    if (j >= s.size()) break;
    flush();
    out.push_back(std::move(tag));
    i = j + 1;
  }
  flush();
  return out;
}

// ---- The walks ----

class Walker {
 public:
  Walker(const std::vector<Ev>& events, MarkdownImportContext& ctx) : ev_(events), ctx_(ctx) {}

  std::vector<TiptapNode> blocks() {
    std::vector<TiptapNode> out;
    while (pos_ < ev_.size()) {
      const Ev& e = ev_[pos_];
      if (e.kind == EvKind::Leave) {
        ++pos_;
        return out;
      }
      if (e.kind == EvKind::Rule) {
        ++pos_;
        out.push_back(TiptapNode::horizontal_rule());
        continue;
      }
      if (e.kind == EvKind::Split) {
        ++pos_;
        continue;
      }
      if (e.kind == EvKind::Html && e.block) {
        ++pos_;
        html_block(e.text, out);
        continue;
      }
      if (e.kind != EvKind::Enter || !e.block) {
        auto inl = inlines(true);
        if (!inl.empty()) out.push_back(TiptapNode::paragraph(std::move(inl)));
        else if (pos_ < ev_.size() && &ev_[pos_] == &e) ++pos_;  // nothing taken: pass it over
        continue;
      }
      ++pos_;
      switch (e.type) {
        case MD_BLOCK_P: {
          auto inl = inlines(false);
          // A picture standing alone in its paragraph is a picture block,
          // its alt text also its caption.
          if (inl.size() == 1 && inl.front().type == "image") {
            TiptapNode img = std::move(inl.front());
            if (const json::Value* alt = img.attr("alt"); alt != nullptr && alt->is_string())
              img.set_attr("caption", json::Value(alt->as_string()));
            out.push_back(std::move(img));
          } else if (!inl.empty()) {
            out.push_back(TiptapNode::paragraph(std::move(inl)));
          }
          break;
        }
        case MD_BLOCK_TABLE:
          table(out);
          break;
        case MD_BLOCK_H:
          out.push_back(TiptapNode::heading(static_cast<uint8_t>(e.level), inlines(false)));
          break;
        case MD_BLOCK_QUOTE: {
          // A quote that may open with a callout has its first paragraph read
          // here, its first line break marking where the callout's title ends.
          std::vector<TiptapNode> inner;
          bool soft = false;
          const bool marker = opens_with_callout_marker();
          if (marker) {
            ++pos_;
            first_soft_break_ends_line_ = !ctx_.soft_breaks_as_hard;
            soft_break_ended_line_ = false;
            auto inl = inlines(false);
            soft = soft_break_ended_line_;
            first_soft_break_ends_line_ = false;
            if (!inl.empty()) inner.push_back(TiptapNode::paragraph(std::move(inl)));
          }
          for (auto& b : blocks()) inner.push_back(std::move(b));
          // Only a marker as the file writes it makes a callout: one written
          // with a reference is the quote's text.
          out.push_back(marker ? blockquote_or_callout_to_node(std::move(inner), soft)
                               : TiptapNode::blockquote(std::move(inner)));
          break;
        }
        case MD_BLOCK_CODE: {
          std::string code;
          while (pos_ < ev_.size() && ev_[pos_].kind != EvKind::Leave) {
            if (ev_[pos_].kind == EvKind::Text || ev_[pos_].kind == EvKind::Code) code += ev_[pos_].text;
            ++pos_;
          }
          if (pos_ < ev_.size()) ++pos_;
          while (!code.empty() && code.back() == '\n') code.pop_back();
          if (!code.empty()) out.push_back(TiptapNode::code_block(code));
          break;
        }
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
          std::vector<TiptapNode> items;
          while (pos_ < ev_.size()) {
            const Ev& c = ev_[pos_++];
            if (c.kind == EvKind::Leave) break;
            if (c.kind == EvKind::Enter && c.block && c.type == MD_BLOCK_LI) {
              auto content = blocks();
              if (content.empty()) content.push_back(TiptapNode::paragraph({}));
              items.push_back(TiptapNode("listItem", std::move(content)));
            }
          }
          out.push_back(e.type == MD_BLOCK_OL ? TiptapNode::ordered_list(std::move(items))
                                              : TiptapNode::bullet_list(std::move(items)));
          break;
        }
        default:  // an item outside a list, table parts outside a table
          skip_element();
      }
    }
    return out;
  }

 private:
  // The quote just entered starts with a paragraph whose text begins "[!".
  bool opens_with_callout_marker() const {
    if (pos_ >= ev_.size() || ev_[pos_].kind != EvKind::Enter || !ev_[pos_].block || ev_[pos_].type != MD_BLOCK_P)
      return false;
    for (size_t i = pos_ + 1; i < ev_.size(); ++i) {
      const Ev& e = ev_[i];
      if (e.kind == EvKind::Enter && !e.block) continue;  // marks around the marker
      return e.kind == EvKind::Text && e.text.starts_with("[!");
    }
    return false;
  }

  // A table keeps its text: each cell a paragraph, row by row.
  void table(std::vector<TiptapNode>& out) {
    while (pos_ < ev_.size()) {
      const Ev& e = ev_[pos_++];
      if (e.kind == EvKind::Leave && e.block && e.type == MD_BLOCK_TABLE) return;
      if (e.kind != EvKind::Enter || !e.block || (e.type != MD_BLOCK_TH && e.type != MD_BLOCK_TD)) continue;
      auto inl = inlines(false);
      if (!inl.empty()) out.push_back(TiptapNode::paragraph(std::move(inl)));
    }
  }

  // A picture's alt text that says nothing of it: the file's own name (as an
  // embed "![[x.png]]" gives it) or the width and height an embed asks for
  // ("![[x.png|300]]", "|300x200").
  static bool names_the_file(const std::string& alt, const std::string& destination) {
    static const TextPattern size("^\\d+(x\\d+)?$");
    if (size.match(alt)) return true;
    const std::string v = percent_decode_utf8_or_keep(unescape_link_destination(destination));
    const size_t slash = v.find_last_of('/');
    return platform::ascii_iequal(alt, slash == std::string::npos ? v : v.substr(slash + 1));
  }

  // An HTML block as its text and pictures, in order: the text of each block
  // element a paragraph (line breaks kept), each picture a picture block. An
  // "img" inside a "figure" takes the figure's "figcaption" as its caption,
  // one outside any figure its alt text; the caption of a figure whose
  // pictures cannot be found stays as a paragraph. Scripts and styles are
  // left out with their content.
  void html_block(std::string_view html, std::vector<TiptapNode>& out) {
    struct Picture {
      std::string src, alt;
    };
    std::vector<TiptapNode> line;  // the paragraph being read
    std::string text;              // its text since the last line break
    auto take_text = [&] {
      std::string c = collapsed(text);
      text.clear();
      if (c.empty()) return;
      if (!line.empty() && line.back().type == "text") c = " " + c;
      line.push_back(TiptapNode::text_from_str(c));
    };
    auto flush = [&] {
      take_text();
      while (!line.empty() && line.back().type == "hardBreak") line.pop_back();
      if (!line.empty()) out.push_back(TiptapNode::paragraph(std::move(line)));
      line.clear();
    };
    auto place = [&](const Picture& p, const std::string* figure_caption) {
      if (p.src.empty()) return false;
      auto img = image(p.src);
      if (!img) return false;
      std::string cap = figure_caption ? collapsed(*figure_caption) : p.alt;
      if (!p.alt.empty() && !names_the_file(p.alt, p.src)) img->set_attr("alt", json::Value(p.alt));
      else if (!figure_caption) cap.clear();
      if (!cap.empty()) img->set_attr("caption", json::Value(cap));
      out.push_back(std::move(*img));
      return true;
    };
    bool in_figure = false;
    std::vector<Picture> figure_pictures;
    std::string caption;
    size_t caption_depth = 0;
    auto end_figure = [&] {
      flush();
      bool shown = false;
      for (const Picture& p : figure_pictures) shown = place(p, &caption) || shown;
      if (!shown)
        if (auto c = collapsed(caption); !c.empty()) out.push_back(TiptapNode::paragraph({TiptapNode::text_from_str(c)}));
      figure_pictures.clear();
      caption.clear();
      in_figure = false;
    };
    std::string skipping;  // the element left out with its content
    size_t skip_depth = 0;
    for (const HtmlTag& tag : html_tags(html)) {
      if (skip_depth > 0) {
        if (tag.name == skipping) skip_depth = tag.closing ? skip_depth - 1 : skip_depth + 1;
        continue;
      }
      if (tag.name.empty()) {
        (caption_depth > 0 ? caption : text) += tag.text;
        continue;
      }
      if (!tag.closing && (tag.name == "script" || tag.name == "style" || tag.name == "template")) {
        skipping = tag.name;
        skip_depth = 1;
      } else if (tag.name == "figure") {
        if (tag.closing) {
          if (in_figure) end_figure();
        } else {
          if (in_figure) end_figure();
          flush();
          in_figure = true;
        }
      } else if (tag.name == "figcaption") {
        if (!tag.closing) {
          if (caption_depth++ == 0 && !in_figure) flush();
        } else if (caption_depth > 0 && --caption_depth == 0 && !in_figure) {
          if (auto c = collapsed(caption); !c.empty()) out.push_back(TiptapNode::paragraph({TiptapNode::text_from_str(c)}));
          caption.clear();
        }
      } else if (tag.name == "img") {
        if (tag.closing) continue;
        Picture p{tag.attr("src"), collapsed(tag.attr("alt"))};
        if (in_figure) {
          figure_pictures.push_back(std::move(p));
        } else {
          flush();
          place(p, nullptr);
        }
      } else if (tag.name == "br" && caption_depth == 0) {
        take_text();
        if (!line.empty()) line.push_back(TiptapNode::hard_break());
      } else if (is_html_block_element(tag.name)) {
        flush();
      }
    }
    if (in_figure) end_figure();
    flush();
  }

  static bool is_html_block_element(std::string_view name) {
    static constexpr std::string_view kBlocks[] = {
        "address", "article", "aside",  "blockquote", "center", "dd",     "details", "div",     "dl",
        "dt",      "footer",  "h1",     "h2",         "h3",     "h4",     "h5",      "h6",      "header",
        "hr",      "li",      "main",   "nav",        "ol",     "p",      "pre",     "section", "summary",
        "table",   "td",      "th",     "tr",         "ul",     "caption"};
    for (std::string_view b : kBlocks)
      if (b == name) return true;
    return false;
  }

  // Runs of white space as one space, trimmed.
  static std::string collapsed(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        gap = !out.empty();
        continue;
      }
      if (gap) out += ' ';
      gap = false;
      out += c;
    }
    return out;
  }

  // The text inside an element whose start was just taken (an image's alt
  // text), consumed to its end.
  std::string element_text() {
    std::string text;
    size_t depth = 1;
    while (pos_ < ev_.size() && depth > 0) {
      const Ev& e = ev_[pos_++];
      if (e.kind == EvKind::Enter) ++depth;
      if (e.kind == EvKind::Leave) --depth;
      if (e.kind == EvKind::Text || e.kind == EvKind::Code) text += e.text;
      if (e.kind == EvKind::SoftBreak) text += ' ';
    }
    return std::string(uni::trim(text));
  }

  // Consumes the rest of the element whose start was just taken.
  void skip_element() {
    size_t depth = 1;
    while (pos_ < ev_.size() && depth > 0) {
      const Ev& e = ev_[pos_++];
      if (e.kind == EvKind::Enter) ++depth;
      if (e.kind == EvKind::Leave) --depth;
    }
  }

  LinkTarget open_link(const std::string& d) {
    LinkTarget l;
    auto lookup = [&](std::string key) -> std::optional<std::string> {
      if (ctx_.document_ids == nullptr) return std::nullopt;
      auto it = ctx_.document_ids->find(platform::ascii_lower(key));
      if (it == ctx_.document_ids->end()) return std::nullopt;
      return it->second;
    };
    if (d.starts_with("wikilink:")) {
      std::string t = unescape_link_destination(std::string_view(d).substr(9));
      t = t.substr(0, t.find_first_of("^#"));
      l.doc_id = lookup(std::string(uni::trim(t)));
      return l;
    }
    if (has_url_scheme(d)) {
      l.external = true;
      l.href = d;
      return l;
    }
    const std::string path = percent_decode_utf8_or_keep(d.substr(0, d.find('#')));
    const std::string last = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = last.rfind('.');
    if (dot != std::string::npos) {
      const std::string ext = platform::ascii_lower(last.substr(dot + 1));
      if (ext == "md" || ext == "markdown") l.doc_id = lookup(last.substr(0, dot));
    }
    return l;
  }

  static bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  }

  // A picture the import may read: a plain file (not a link) inside the
  // chosen folder, when there is one.
  bool readable_picture(const fs::path& p) const {
    if (!ctx_.root_folder) return regular_file(p);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return false;
    const fs::path root = fs::canonical(*ctx_.root_folder, ec);
    if (ec) return false;
    const fs::path real = fs::canonical(p, ec);
    if (ec) return false;
    const fs::path rel = real.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
  }

  std::optional<TiptapNode> image(const std::string& d) {
    const std::string u = unescape_link_destination(d);
    if (u.starts_with("http://") || u.starts_with("https://") || u.starts_with("data:") || !ctx_.images_folder ||
        ctx_.written_images == nullptr)
      return std::nullopt;
    const std::string v = percent_decode_utf8_or_keep(u);
    std::optional<fs::path> source;
    for (const std::string& name : {u, v}) {
      if (name.empty()) continue;
      const fs::path p = ctx_.base_folder / fs::u8path(name);
      if (readable_picture(p)) {
        source = p;
        break;
      }
    }
    if (!source && ctx_.attachments != nullptr) {
      const std::string last = v.substr(v.find_last_of('/') == std::string::npos ? 0 : v.find_last_of('/') + 1);
      if (!last.empty()) {
        auto it = ctx_.attachments->find(platform::ascii_lower(last));
        if (it != ctx_.attachments->end() && readable_picture(it->second)) source = it->second;
      }
    }
    if (!source) return std::nullopt;
    auto bytes = read_import_file(*source);
    if (!bytes.ok()) return std::nullopt;
    auto saved = save_imported_image(*bytes, *ctx_.images_folder, *ctx_.written_images);
    if (!saved) {
      // A picture found but not brought in is named in the import's log.
      const auto why = imported_svg_refusal(*bytes);
      write_app_log("import", "The picture " + platform::path_to_text_lossy(source->filename()) + " was left out: " +
                                  why.value_or("it could not be read as a picture"));
      return std::nullopt;
    }
    return saved_image_node(*saved);
  }

  std::vector<TiptapNode> inlines(bool stop_at_block) {
    std::vector<TiptapNode> out;
    std::vector<TiptapMark> marks;
    std::vector<LinkTarget> links;
    while (pos_ < ev_.size()) {
      const Ev& e = ev_[pos_];
      if (stop_at_block) {
        if ((e.kind == EvKind::Enter && e.block) || (e.kind == EvKind::Html && e.block) || e.kind == EvKind::Rule ||
            e.kind == EvKind::Split)
          break;
        if (e.kind == EvKind::Leave && marks.empty() && links.empty()) break;
      }
      ++pos_;
      switch (e.kind) {
        case EvKind::Enter:
          if (e.type == MD_SPAN_EM) marks.push_back(TiptapMark::italic());
          else if (e.type == MD_SPAN_STRONG) marks.push_back(TiptapMark::bold());
          else if (e.type == MD_SPAN_DEL) marks.push_back(TiptapMark::strike());
          else if (!e.block && e.type == MD_SPAN_A) links.push_back(open_link(e.text));
          else if (!e.block && e.type == MD_SPAN_IMG) {
            const std::string alt = element_text();
            if (auto img = image(e.text)) {
              if (!alt.empty() && !names_the_file(alt, e.text)) img->set_attr("alt", json::Value(alt));
              out.push_back(std::move(*img));
            }
          } else {
            skip_element();
          }
          break;
        case EvKind::Leave:
          if (!e.block && (e.type == MD_SPAN_EM || e.type == MD_SPAN_STRONG || e.type == MD_SPAN_DEL)) {
            if (!marks.empty()) marks.pop_back();
          } else if (!e.block && e.type == MD_SPAN_A) {
            if (!links.empty()) links.pop_back();
          } else {
            if (stop_at_block) --pos_;
            return normalise(std::move(out));
          }
          break;
        case EvKind::Text:
        case EvKind::Code:
          push_text_with_marks(out, marks, links, e.text);
          break;
        case EvKind::KeptSpace:
          // Marked for normalise, which keeps it and takes the mark off (no
          // text of the file holds a NUL: the parser replaces those).
          push_text_with_marks(out, marks, links, std::string(1, kKeptSpace) + e.text);
          break;
        case EvKind::SoftBreak:
          if (first_soft_break_ends_line_) {
            first_soft_break_ends_line_ = false;
            soft_break_ended_line_ = true;
            out.push_back(TiptapNode::hard_break());
          } else if (ctx_.soft_breaks_as_hard) out.push_back(TiptapNode::hard_break());
          else push_text_with_marks(out, marks, links, " ");
          break;
        case EvKind::HardBreak:
          out.push_back(TiptapNode::hard_break());
          break;
        case EvKind::FootnoteRef:
          if (auto it = ctx_.footnotes.find(e.text); it != ctx_.footnotes.end()) {
            TiptapNode ref("footnoteRef");
            ref.set_attr("noteContent", json::Value(it->second));
            out.push_back(std::move(ref));
          }
          break;
        default:  // HTML, rules
          break;
      }
    }
    return normalise(std::move(out));
  }

  static constexpr char kKeptSpace = '\0';

  // Runs of spaces and tabs become one space, also across text nodes; blanks
  // at the start, after and before a hard break and at the end go, but for
  // those written as character references.
  static std::vector<TiptapNode> normalise(std::vector<TiptapNode> nodes) {
    std::vector<TiptapNode> out;
    bool after_space = true;
    for (auto& n : nodes) {
      if (n.type == "hardBreak") {
        trim_last_text_node(out);
        out.push_back(std::move(n));
        after_space = true;
        continue;
      }
      if (!n.text) {
        out.push_back(std::move(n));
        after_space = false;
        continue;
      }
      std::string t;
      bool kept = false;
      for (char c : *n.text) {
        if (c == kKeptSpace) {
          kept = true;
        } else if (kept) {
          t += c;
          kept = false;
          after_space = false;
        } else if (c == ' ' || c == '\t') {
          if (after_space) continue;
          t += ' ';
          after_space = true;
        } else {
          t += c;
          after_space = false;
        }
      }
      if (t.empty()) continue;
      n.text = std::move(t);
      out.push_back(std::move(n));
    }
    trim_last_text_node(out);
    return out;
  }

  const std::vector<Ev>& ev_;
  MarkdownImportContext& ctx_;
  size_t pos_ = 0;
  // While a callout's first paragraph is read: its first soft break ends the
  // marker line as a line break would, and whether one did.
  bool first_soft_break_ends_line_ = false;
  bool soft_break_ended_line_ = false;
};

std::vector<TiptapNode> convert(std::string_view text, const FootnoteSplit* split, MarkdownImportContext& ctx) {
  const std::vector<Ev> events = EventCollector(split, &ctx.footnotes).parse(text);
  return Walker(events, ctx).blocks();
}

}  // namespace

namespace {

constexpr std::string_view kWikiLinkForm = "](<wikilink:";

// "[shown](<wikilink:Target>)" back to "[[Target|shown]]" in one text.
size_t repair_markers_in(std::string& text) {
  size_t found = 0;
  for (size_t at = text.find(kWikiLinkForm); at != std::string::npos; at = text.find(kWikiLinkForm, at)) {
    // The shown text: back to its unescaped opening bracket.
    size_t open = std::string::npos;
    for (size_t i = at; i-- > 0;) {
      if (text[i] == '[' && (i == 0 || text[i - 1] != '\\')) {
        open = i;
        break;
      }
    }
    const size_t target_at = at + kWikiLinkForm.size();
    const size_t close = text.find(">)", target_at);
    if (open == std::string::npos || close == std::string::npos) {
      at += kWikiLinkForm.size();
      continue;
    }
    std::string shown;
    for (size_t i = open + 1; i < at; ++i) {
      if (text[i] == '\\' && i + 1 < at) ++i;
      shown += text[i];
    }
    const std::string target = unescape_link_destination(std::string_view(text).substr(target_at, close - target_at));
    const std::string written = "[[" + target + (shown == target ? "" : "|" + shown) + "]]";
    text.replace(open, close + 2 - open, written);
    at = open + written.size();
    ++found;
  }
  return found;
}

size_t repair_markers(std::vector<TiptapNode>& nodes, int depth) {
  size_t found = 0;
  for (auto& n : nodes) {
    if (n.text && n.text->find(kWikiLinkForm) != std::string::npos) found += repair_markers_in(*n.text);
    if (depth < 256) found += repair_markers(n.content, depth + 1);
  }
  return found;
}

bool strict_import_checks() {
#ifndef NDEBUG
  return true;
#else
  static const bool strict = [] {
    const char* v = std::getenv("PARVEL_STRICT_IMPORT_CHECKS");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
  }();
  return strict;
#endif
}

// The repair after every conversion. A text that itself holds the form
// (this program's own syntax written about) cannot be told apart: it is
// left as read.
void repair_after_conversion(std::vector<TiptapNode>& nodes, std::string_view source, MarkdownImportContext& ctx) {
  if (source.find(kWikiLinkForm) != std::string_view::npos) return;
  ctx.markers_written_back += repair_import_markers(nodes);
}

}  // namespace

size_t repair_import_markers(std::vector<TiptapNode>& nodes) { return repair_markers(nodes, 0); }

Status check_import_markers(const MarkdownImportContext& ctx, std::string_view what) {
  if (ctx.markers_written_back == 0) return {};
  const std::string sentence = "The Markdown import left " + std::to_string(ctx.markers_written_back) +
                               " of its own markers in the text of " + std::string(what) +
                               "; they were written back as the file has them.";
  if (strict_import_checks()) return Err(sentence);
  write_app_log("import", sentence);
  return {};
}

std::vector<TiptapNode> markdown_to_doc(std::string_view text, MarkdownImportContext& ctx) {
  // Bytes that are not UTF-8 stand as U+FFFD, so the stored document reads back.
  std::string repaired;
  if (!platform::is_valid_utf8(text)) {
    repaired = platform::to_valid_utf8(text);
    text = repaired;
  }
  const std::string prepared = prepare_markdown(text);
  FootnoteSplit split = split_footnotes(prepared);
  // The notes first, each on its own, while no note is known.
  ctx.footnotes.clear();
  std::map<std::string, std::string> notes;
  for (const auto& [label, body] : split.definitions) {
    auto blocks = convert(body, nullptr, ctx);
    repair_after_conversion(blocks, text, ctx);
    if (blocks.empty()) blocks.push_back(TiptapNode::paragraph({}));
    tiptap::TiptapDoc doc;
    doc.content = std::move(blocks);
    notes[label] = tiptap::doc_json_from_nodes(doc);
  }
  ctx.footnotes = std::move(notes);
  std::vector<TiptapNode> blocks = convert(split.body, &split, ctx);
  repair_after_conversion(blocks, text, ctx);
  return blocks;
}

bool vault_soft_breaks_as_hard(const fs::path& folder) {
  std::error_code ec;
  fs::path dir = fs::absolute(folder, ec);
  if (ec) return false;
  for (int guard = 0; guard < 4096; ++guard) {
    const fs::path marker = dir / ".obsidian";
    if (fs::is_directory(marker, ec)) {
      std::ifstream in(marker / "app.json", std::ios::binary);
      if (!in) return true;
      std::ostringstream s;
      s << in.rdbuf();
      auto v = json::parse(s.str());
      if (!v.ok() || !v->is_object()) return true;
      const json::Value* strict = v->as_object().find("strictLineBreaks");
      if (strict == nullptr || !strict->is_bool()) return true;
      return !strict->as_bool();
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) return false;
    dir = dir.parent_path();
  }
  return false;
}

}  // namespace parvel::ingest
