// Stored content written as HTML (documents from before the editor saved its
// document JSON) read into the same tree, by the editor schema's own HTML
// rules: paragraphs, subheadings, attributions, conversation messages, block
// quotations, lists, the program's verse, written-note, conversation and inset
// blocks, scene breaks and line breaks; bold, italic, underline, strike and
// link marks. Other markup keeps its text in plain paragraphs; scripts, style
// sheets and comments go.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiptap/html_doc.hpp"
#include "platform/utf8.hpp"

namespace parvel::tiptap {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void append_utf8(std::string& out, uint32_t cp) { platform::append_reference_utf8(out, cp); }

// Character references: numeric ones and the named ones the editor and
// common pages write. An unknown or unfinished reference stays as written.
std::string decode_entities(std::string_view s) {
  static constexpr std::pair<std::string_view, uint32_t> kNamed[] = {
      {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
      {"nbsp", 0xA0},     {"shy", 0xAD},      {"ndash", 0x2013},  {"mdash", 0x2014}, {"lsquo", 0x2018},
      {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"hellip", 0x2026}, {"copy", 0xA9},
      {"laquo", 0xAB},    {"raquo", 0xBB},    {"thinsp", 0x2009}, {"emsp", 0x2003},   {"ensp", 0x2002}};
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 12) {
      out += s[i++];
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    std::optional<uint32_t> cp;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      if (!digits.empty()) {
        const unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (end != nullptr && *end == '\0') cp = static_cast<uint32_t>(std::min<unsigned long>(v, 0x110000));
      }
    } else {
      for (const auto& [n, v] : kNamed)
        if (n == name) cp = v;
    }
    if (!cp) {
      out += s[i++];
      continue;
    }
    append_utf8(out, *cp);
    i = semi + 1;
  }
  return out;
}

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  bool self_closing = false;
  std::vector<std::pair<std::string, std::string>> attrs;  // names lower case, values decoded

  std::optional<std::string_view> attr(std::string_view key) const {
    for (const auto& [k, v] : attrs)
      if (k == key) return std::string_view(v);
    return std::nullopt;
  }
  bool has_class(std::string_view cls) const {
    auto list = attr("class");
    if (!list) return false;
    size_t i = 0;
    while (i < list->size()) {
      while (i < list->size() && is_space((*list)[i])) ++i;
      size_t j = i;
      while (j < list->size() && !is_space((*list)[j])) ++j;
      if (list->substr(i, j - i) == cls) return true;
      i = j;
    }
    return false;
  }
  // The value of one inline style property, lower case and trimmed.
  std::optional<std::string> style(std::string_view property) const {
    auto css = attr("style");
    if (!css) return std::nullopt;
    const std::string text = lower(*css);
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find(';', i);
      if (end == std::string::npos) end = text.size();
      std::string_view decl = std::string_view(text).substr(i, end - i);
      if (size_t colon = decl.find(':'); colon != std::string_view::npos) {
        std::string_view k = decl.substr(0, colon), v = decl.substr(colon + 1);
        while (!k.empty() && is_space(k.front())) k.remove_prefix(1);
        while (!k.empty() && is_space(k.back())) k.remove_suffix(1);
        while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
        while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
        if (k == property) return std::string(v);
      }
      i = end + 1;
    }
    return std::nullopt;
  }
};

// Reads one tag starting at s[i] == '<'; moves i past it. None when the '<'
// starts no tag (it is then text).
std::optional<Tag> read_tag(std::string_view s, size_t& i) {
  size_t p = i + 1;
  Tag tag;
  if (p < s.size() && s[p] == '/') {
    tag.closing = true;
    ++p;
  }
  const size_t name_start = p;
  while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '-' || s[p] == ':')) ++p;
  if (p == name_start || !std::isalpha(static_cast<unsigned char>(s[name_start]))) return std::nullopt;
  tag.name = lower(s.substr(name_start, p - name_start));
  while (p < s.size()) {
    while (p < s.size() && is_space(s[p])) ++p;
    if (p >= s.size()) break;
    if (s[p] == '>') {
      i = p + 1;
      return tag;
    }
    if (s[p] == '/') {
      tag.self_closing = true;
      ++p;
      continue;
    }
    const size_t key_start = p;
    while (p < s.size() && !is_space(s[p]) && s[p] != '=' && s[p] != '>' && s[p] != '/') ++p;
    std::string key = lower(s.substr(key_start, p - key_start));
    while (p < s.size() && is_space(s[p])) ++p;
    std::string value;
    if (p < s.size() && s[p] == '=') {
      ++p;
      while (p < s.size() && is_space(s[p])) ++p;
      if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
        const char q = s[p++];
        const size_t end = s.find(q, p);
        const size_t stop = end == std::string_view::npos ? s.size() : end;
        value = decode_entities(s.substr(p, stop - p));
        p = stop == s.size() ? stop : stop + 1;
      } else {
        const size_t v0 = p;
        while (p < s.size() && !is_space(s[p]) && s[p] != '>') ++p;
        value = decode_entities(s.substr(v0, p - v0));
      }
    }
    if (!key.empty()) tag.attrs.emplace_back(std::move(key), std::move(value));
  }
  i = s.size();
  return tag;
}

// Blocks that hold other blocks.
std::optional<TiptapNode> container_for(const Tag& t) {
  if (t.name == "blockquote") return TiptapNode("blockquote");
  if (t.name == "ul") return TiptapNode("bulletList");
  if (t.name == "ol") {
    TiptapNode n("orderedList");
    long start = 1;
    if (auto v = t.attr("start")) start = std::strtol(std::string(*v).c_str(), nullptr, 10);
    n.set_attr("start", json::Value(static_cast<int64_t>(start)));
    if (auto v = t.attr("type")) n.set_attr("type", json::Value(std::string(*v)));
    return n;
  }
  if (t.name == "li") return TiptapNode("listItem");
  if (t.name == "div") {
    if (t.has_class("se-verse")) return TiptapNode("verseBlock");
    if (t.has_class("se-written-note")) return TiptapNode("writtenNote");
    if (t.has_class("se-conversation")) return TiptapNode("conversation");
    if (t.has_class("se-inset") || t.attr("data-alignment")) {
      TiptapNode n("insetBlock");
      n.set_attr("alignment", json::Value(std::string(t.attr("data-alignment").value_or("inset"))));
      return n;
    }
  }
  return std::nullopt;
}

void set_direction(TiptapNode& n, const Tag& t) {
  if (auto d = t.attr("dir"); d && (*d == "rtl" || *d == "ltr")) n.set_attr("dir", json::Value(std::string(*d)));
}

// Blocks that hold text.
std::optional<TiptapNode> text_block_for(const Tag& t) {
  if (t.name == "p") {
    if (t.has_class("se-attribution")) {
      TiptapNode n("attributionBlock");
      set_direction(n, t);
      return n;
    }
    const auto msg = t.attr("data-msg-type");
    if (msg || t.has_class("se-conv-sent") || t.has_class("se-conv-received")) {
      TiptapNode n("conversationMessage");
      std::string type = msg ? std::string(*msg) : t.has_class("se-conv-sent") ? "sent" : "received";
      n.set_attr("msgType", json::Value(std::move(type)));
      n.set_attr("speakerName", json::Value(std::string(t.attr("data-speaker-name").value_or(""))));
      return n;
    }
    TiptapNode n("paragraph");
    if (auto align = t.style("text-align"); align && (*align == "left" || *align == "center" || *align == "right"))
      n.set_attr("textAlign", json::Value(*align));
    set_direction(n, t);
    return n;
  }
  if (t.name == "h2" || t.name == "h3") {
    TiptapNode n("subheading");
    int64_t level = 2;
    if (auto v = t.attr("data-level")) {
      level = std::clamp<int64_t>(std::strtol(std::string(*v).c_str(), nullptr, 10), 2, 3);
    } else if (t.has_class("se-heading3")) {
      level = 3;
    }
    n.set_attr("level", json::Value(level));
    set_direction(n, t);
    return n;
  }
  if (t.name == "h1" || t.name == "h4" || t.name == "h5" || t.name == "h6") return TiptapNode("paragraph");
  return std::nullopt;
}

std::optional<TiptapMark> mark_for(const Tag& t) {
  if (t.name == "strong") return TiptapMark::bold();
  if (t.name == "b") return t.style("font-weight") == "normal" ? std::nullopt : std::optional(TiptapMark::bold());
  if (t.name == "em") return TiptapMark::italic();
  if (t.name == "i") return t.style("font-style") == "normal" ? std::nullopt : std::optional(TiptapMark::italic());
  if (t.name == "u") return TiptapMark::underline();
  if (t.name == "s" || t.name == "del" || t.name == "strike") return TiptapMark::strike();
  if (t.name == "a" && (t.attr("href") || t.attr("data-link-type"))) {
    TiptapMark m("link");
    if (auto h = t.attr("href")) m.set_attr("href", json::Value(std::string(*h)));
    m.set_attr("linkType", json::Value(std::string(t.attr("data-link-type").value_or("external"))));
    if (auto d = t.attr("data-doc-id")) m.set_attr("docId", json::Value(std::string(*d)));
    return m;
  }
  return std::nullopt;
}

class Builder {
 public:
  Builder() { open_.push_back({"", TiptapNode("doc")}); }

  void start(const Tag& t) {
    if (t.name == "br") {
      inline_node(TiptapNode::hard_break());
      return;
    }
    if (t.name == "hr") {
      end_text_block();
      add_block(TiptapNode::horizontal_rule());
      return;
    }
    if (auto m = mark_for(t)) {
      if (!t.self_closing) marks_.push_back({t.name, std::move(*m)});
      return;
    }
    if (auto c = container_for(t)) {
      end_text_block();
      if (c->type == "listItem") {
        ensure_list();
      } else {
        ensure_item();
      }
      open_.push_back({t.name, std::move(*c)});
      if (t.self_closing) end(t.name);
      return;
    }
    if (auto b = text_block_for(t)) {
      end_text_block();
      text_ = std::move(*b);
      text_tag_ = t.name;
      if (t.self_closing) end_text_block();
    }
  }

  void end(const std::string& name) {
    for (size_t k = marks_.size(); k-- > 0;) {
      if (marks_[k].first == name) {
        marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(k));
        return;
      }
    }
    if (text_ && name == text_tag_) {
      end_text_block();
      return;
    }
    for (size_t k = open_.size(); k-- > 1;) {
      if (open_[k].first != name) continue;
      end_text_block();
      while (open_.size() > k) close_top();
      return;
    }
  }

  void text(std::string_view raw) {
    std::string decoded = decode_entities(raw);
    std::string run;
    // White space collapses to one space, and none at the start of a block
    // or after a space or line break already there.
    bool space_before = !has_inline() || ends_in_space();
    for (char c : decoded) {
      if (is_space(c)) {
        if (!space_before) run += ' ';
        space_before = true;
        continue;
      }
      space_before = false;
      run += c;
    }
    if (run.empty()) return;
    std::vector<TiptapMark> marks;
    for (const auto& [_, m] : marks_) marks.push_back(m);
    inline_node(TiptapNode::text_with_marks(run, std::move(marks)));
  }

  TiptapDoc finish() {
    end_text_block();
    while (open_.size() > 1) close_top();
    TiptapDoc doc;
    doc.content = std::move(open_.front().second.content);
    return doc;
  }

 private:
  bool has_inline() const { return text_ && !text_->content.empty(); }
  bool ends_in_space() const {
    const TiptapNode& last = text_->content.back();
    return last.type == "hardBreak" || (last.text && !last.text->empty() && last.text->back() == ' ');
  }

  void inline_node(TiptapNode n) {
    if (!text_) {
      ensure_item();
      text_ = TiptapNode("paragraph");
      text_tag_.clear();
    }
    text_->content.push_back(std::move(n));
  }

  // Inside a list, blocks go into an item.
  void ensure_item() {
    const std::string& t = open_.back().second.type;
    if (t == "bulletList" || t == "orderedList") open_.push_back({"", TiptapNode("listItem")});
  }
  // An item outside a list gets one.
  void ensure_list() {
    const std::string& t = open_.back().second.type;
    if (t != "bulletList" && t != "orderedList") open_.push_back({"", TiptapNode("bulletList")});
  }

  void end_text_block() {
    if (!text_) return;
    // The block's last space goes.
    auto& kids = text_->content;
    if (!kids.empty() && kids.back().text && !kids.back().text->empty() && kids.back().text->back() == ' ') {
      kids.back().text->pop_back();
      if (kids.back().text->empty()) kids.pop_back();
    }
    TiptapNode block = std::move(*text_);
    text_.reset();
    text_tag_.clear();
    add_block(std::move(block));
  }

  void add_block(TiptapNode n) {
    ensure_item();
    open_.back().second.content.push_back(std::move(n));
  }

  void close_top() {
    TiptapNode n = std::move(open_.back().second);
    open_.pop_back();
    if (n.type == "listItem" && (n.content.empty() || n.content.front().type != "paragraph"))
      n.content.insert(n.content.begin(), TiptapNode("paragraph"));
    if (n.content.empty()) return;  // an empty container holds nothing to keep
    open_.back().second.content.push_back(std::move(n));
  }

  std::vector<std::pair<std::string, TiptapNode>> open_;
  std::optional<TiptapNode> text_;
  std::string text_tag_;
  std::vector<std::pair<std::string, TiptapMark>> marks_;
};

}  // namespace

bool is_html_content(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  return i < text.size() && text[i] == '<';
}

TiptapDoc read_html_doc(std::string_view html) {
  Builder b;
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      if (next == std::string_view::npos) next = html.size();
      b.text(html.substr(i, next - i));
      i = next;
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      const size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (html.substr(i, 2) == "<!" || html.substr(i, 2) == "<?") {
      const size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    const size_t at = i;
    std::optional<Tag> tag = read_tag(html, i);
    if (!tag) {
      b.text(html.substr(at, 1));
      i = at + 1;
      continue;
    }
    if (!tag->closing && (tag->name == "script" || tag->name == "style" || tag->name == "head")) {
      // Their content is no text of the book.
      const std::string close = "</" + tag->name;
      size_t end = i;
      while (end < html.size()) {
        end = html.find("</", end);
        if (end == std::string_view::npos) break;
        if (lower(html.substr(end, close.size())) == close) break;
        end += 2;
      }
      if (end == std::string_view::npos || end >= html.size()) {
        i = html.size();
      } else {
        const size_t gt = html.find('>', end);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
      }
      continue;
    }
    if (tag->closing) {
      b.end(tag->name);
    } else {
      b.start(*tag);
    }
  }
  return b.finish();
}

std::string stored_content_as_doc_json(std::string_view content) {
  if (!is_html_content(content)) return std::string(content);
  return doc_json_from_nodes(read_html_doc(content));
}

}  // namespace parvel::tiptap
