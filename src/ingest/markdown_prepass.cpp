#include "ingest/markdown_prepass.hpp"

#include <md4c.h>

#include <algorithm>
#include <optional>

#include "platform/ascii.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace uni = tiptap::uni;

namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Lines with their line feeds; the last line may have none.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

size_t run_of(std::string_view s, char c) {
  size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

// The fence state of the comment and block-id passes.
struct Fence {
  char ch = 0;
  size_t len = 0;
  bool open() const { return ch != 0; }
  // True when the line is copied unchanged as part of a fence (opening,
  // inside or closing).
  bool track(std::string_view line) {
    const std::string_view t = uni::trim_start(line);
    if (open()) {
      const size_t n = run_of(t, ch);
      if (n >= len && uni::trim(t.substr(n)).empty()) ch = 0;
      return true;
    }
    for (char c : {'`', '~'}) {
      const size_t n = run_of(t, c);
      if (n >= 3) {
        ch = c;
        len = n;
        return true;
      }
    }
    return false;
  }
};

// The code span that starts with a run of backticks at `at`: up to the next
// run of as many backticks, or the run alone.
size_t code_span_end(std::string_view s, size_t at) {
  const size_t n = run_of(s.substr(at), '`');
  const std::string closing(n, '`');
  const size_t close = s.find(closing, at + n);
  return close == std::string_view::npos ? at + n : close + n;
}

bool is_image_extension(std::string_view target) {
  const size_t dot = target.rfind('.');
  const std::string ext = platform::ascii_lower(dot == std::string_view::npos ? target : target.substr(dot + 1));
  for (const char* e : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "tif", "tiff"})
    if (ext == e) return true;
  return false;
}

// One wiki link at `at` ("[[" or "![["): its end and its parts.
struct WikiMatch {
  size_t end = 0;
  bool bang = false;
  std::string_view target;
  std::optional<std::string_view> shown;
};

// `stop` gets where the target's scan stopped: a failed match decides the
// same for every start before it, so the caller moves on past it.
std::optional<WikiMatch> match_wiki(std::string_view s, size_t at, size_t& stop) {
  WikiMatch m;
  size_t i = at;
  stop = at;
  if (i < s.size() && s[i] == '!') {
    m.bang = true;
    ++i;
  }
  if (s.substr(i, 2) != "[[") return std::nullopt;
  i += 2;
  const size_t t0 = i;
  while (i < s.size() && s[i] != ']' && s[i] != '|' && s[i] != '#' && s[i] != '^') ++i;
  stop = i;
  if (i == t0) return std::nullopt;
  m.target = s.substr(t0, i - t0);
  // In a table the bar is written "\|" so that it does not end the cell: the
  // backslash belongs to the bar, not to the target.
  if (i < s.size() && s[i] == '|' && m.target.ends_with('\\')) m.target.remove_suffix(1);
  if (m.target.empty()) return std::nullopt;
  if (i < s.size() && (s[i] == '#' || s[i] == '^')) {
    while (i < s.size() && s[i] != ']' && s[i] != '|') ++i;
  }
  if (i < s.size() && s[i] == '|') {
    const size_t g0 = ++i;
    while (i < s.size() && s[i] != ']') ++i;
    if (i == g0) return std::nullopt;
    m.shown = s.substr(g0, i - g0);
  }
  if (s.substr(i, 2) != "]]") return std::nullopt;
  m.end = i + 2;
  return m;
}

bool is_fence_line(std::string_view line) {
  const std::string_view t = uni::trim_start(line);
  return run_of(t, '`') >= 3 || run_of(t, '~') >= 3;
}

// Whether the character at `at` follows a backslash that is not itself
// escaped.
bool escaped_at(std::string_view s, size_t at) {
  size_t n = 0;
  while (n < at && s[at - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

// The line's indentation in columns, tabs to the next multiple of four.
size_t indent_columns(std::string_view line) {
  size_t col = 0;
  for (char c : line) {
    if (c == ' ') ++col;
    else if (c == '\t') col += 4 - col % 4;
    else break;
  }
  return col;
}

// A line that opens a list item: "-", "*" or "+", or digits with "." or ")",
// then a space or the line's end.
bool opens_list_item(std::string_view line) {
  const std::string_view t = uni::trim_start(line);
  size_t i = 0;
  if (!t.empty() && (t[0] == '-' || t[0] == '*' || t[0] == '+')) {
    i = 1;
  } else {
    while (i < t.size() && i < 9 && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == 0 || i >= t.size() || (t[i] != '.' && t[i] != ')')) return false;
    ++i;
  }
  return i == t.size() || t[i] == ' ' || t[i] == '\t';
}

}  // namespace

CodeRanges CodeRanges::of(std::string_view text) {
  struct Reading {
    std::string_view text;
    CodeRanges out;
  } reading{text, {}};
  MD_PARSER p{};
  p.abi_version = 0;
  p.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
  p.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
  p.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
  p.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  p.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  p.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
    auto& r = *static_cast<Reading*>(u);
    if (t != MD_TEXT_CODE || n == 0 || s < r.text.data() || s + n > r.text.data() + r.text.size()) return 0;
    const size_t at = static_cast<size_t>(s - r.text.data());
    auto& ranges = r.out.ranges_;
    if (!ranges.empty() && ranges.back().second >= at) ranges.back().second = std::max(ranges.back().second, at + n);
    else ranges.emplace_back(at, at + n);
    return 0;
  };
  md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &p, &reading);
  std::sort(reading.out.ranges_.begin(), reading.out.ranges_.end());
  return std::move(reading.out);
}

bool CodeRanges::holds(size_t at) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                             [](size_t a, const std::pair<size_t, size_t>& r) { return a < r.first; });
  return it != ranges_.begin() && at < std::prev(it)->second;
}

std::string escape_wikilink_target(std::string_view target) {
  std::string out;
  for (char c : target) {
    switch (c) {
      case '(': out += "%28"; break;
      case ')': out += "%29"; break;
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escape_link_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

namespace {

// `s` starts at `base` of a text whose code is `code` (none: no code known).
std::string rewrite_wiki_links_at(std::string_view s, size_t base, const CodeRanges* code) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t open = s.find("[[", i);
    if (open == std::string_view::npos) break;
    if (escaped_at(s, open) || (code != nullptr && code->holds(base + open))) {  // "\[[" is text, code is code
      i = open + 2;
      continue;
    }
    const size_t at = open > i && s[open - 1] == '!' ? open - 1 : open;
    size_t stop = 0;
    auto m = match_wiki(s, at, stop);
    if (!m) {
      i = std::max(open + 1, stop > 0 ? stop - 1 : 0);
      continue;
    }
    out.append(s.substr(copied, at - copied));
    const std::string target(uni::trim(m->target));
    const std::string shown = m->shown ? std::string(uni::trim(*m->shown)) : target;
    if (m->bang && is_image_extension(target))
      out += "![" + escape_link_text(shown) + "](<" + escape_wikilink_target(target) + ">)";
    else
      out += "[" + escape_link_text(shown) + "](<wikilink:" + escape_wikilink_target(target) + ">)";
    i = copied = m->end;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace

std::string rewrite_wiki_links(std::string_view s) { return rewrite_wiki_links_at(s, 0, nullptr); }

std::string remove_vault_comments(std::string_view text) {
  const CodeRanges code = CodeRanges::of(text);
  std::string out;
  Fence fence;
  bool in_comment = false;
  std::string gathered;
  size_t line_at = 0;  // offset of the line in the text
  for (std::string_view line : lines_of(text)) {
    const size_t this_line = line_at;
    line_at += line.size();
    if (!in_comment && fence.track(line)) {
      out += line;
      continue;
    }
    // The next "%%" and backtick of the line, found once and looked for again
    // only when passed, so a line of many code spans stays linear.
    size_t mark = line.find("%%"), tick = line.find('`');
    size_t i = 0;
    while (i <= line.size()) {
      if (mark != std::string_view::npos && mark < i) mark = line.find("%%", i);
      if (tick != std::string_view::npos && tick < i) tick = line.find('`', i);
      if (!in_comment) {
        if (mark != std::string_view::npos && (tick == std::string_view::npos || tick > mark) &&
            code.holds(this_line + mark)) {
          // Two per cent signs in code (an indented block's "printf") are its text.
          out += line.substr(i, mark + 2 - i);
          i = mark + 2;
        } else if (mark != std::string_view::npos && (tick == std::string_view::npos || tick > mark)) {
          out += line.substr(i, mark - i);
          in_comment = true;
          gathered.clear();
          i = mark + 2;
        } else if (tick != std::string_view::npos) {
          out += line.substr(i, tick - i);
          const size_t end = code_span_end(line, tick);
          out += line.substr(tick, end - tick);
          i = end;
        } else {
          out += line.substr(i);
          break;
        }
      } else {
        if (mark == std::string_view::npos) {
          gathered += line.substr(i);
          break;
        }
        gathered.clear();
        in_comment = false;
        i = mark + 2;
      }
    }
  }
  if (in_comment) out += "%%" + gathered;
  return out;
}

std::string remove_block_ids(std::string_view text) {
  const CodeRanges code = CodeRanges::of(text);
  std::string out;
  Fence fence;
  size_t line_at = 0;  // offset of the line in the text
  for (std::string_view line : lines_of(text)) {
    const size_t this_line = line_at;
    line_at += line.size();
    if (fence.track(line)) {
      out += line;
      continue;
    }
    size_t c_end = line.size();
    while (c_end > 0 && (line[c_end - 1] == '\n' || line[c_end - 1] == '\r')) --c_end;
    const std::string_view c = line.substr(0, c_end);
    // "(^|[ \t])\^[A-Za-z0-9-]+[ \t]*$"
    size_t e = c.size();
    while (e > 0 && (c[e - 1] == ' ' || c[e - 1] == '\t')) --e;
    size_t b = e;
    while (b > 0 && (is_ascii_alnum(c[b - 1]) || c[b - 1] == '-')) --b;
    bool match = b < e && b > 0 && c[b - 1] == '^';
    size_t start = 0;
    if (match) {
      const size_t caret = b - 1;
      if (caret == 0) start = 0;
      else if (c[caret - 1] == ' ' || c[caret - 1] == '\t') start = caret - 1;
      else match = false;
    }
    if (match) {
      size_t ticks = 0;
      for (size_t k = 0; k < start; ++k) ticks += c[k] == '`';
      match = ticks % 2 == 0 && !code.holds(this_line + b - 1);
    }
    if (match) {
      out += c.substr(0, start);
      out += line.substr(c_end);
    } else {
      out += line;
    }
  }
  return out;
}

std::string rewrite_wiki_links_outside_code(std::string_view text) {
  const CodeRanges code = CodeRanges::of(text);
  std::string out;
  bool in_fence = false;
  // An indented code block: lines indented four columns or more after a
  // blank line (or at the start), outside a list, whose items indent their
  // own paragraphs.
  bool in_indented_code = false, after_blank = true, in_list = false;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    const std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const bool blank_line = uni::trim(line).empty();
    if (!in_fence && !blank_line) {
      const bool indented = indent_columns(line) >= 4;
      in_indented_code = indented && (in_indented_code || (after_blank && !in_list));
      if (!indented) in_list = opens_list_item(line) || (in_list && !after_blank);
    }
    after_blank = blank_line;
    if (is_fence_line(line)) {
      in_fence = !in_fence;
      out += line;
    } else if (in_fence || (in_indented_code && !blank_line)) {
      out += line;
    } else {
      size_t i = 0;
      while (true) {
        const size_t t1 = line.find('`', i);
        if (t1 == std::string_view::npos) {
          out += rewrite_wiki_links_at(line.substr(i), start + i, &code);
          break;
        }
        out += rewrite_wiki_links_at(line.substr(i, t1 - i), start + i, &code);
        const size_t t2 = line.find('`', t1 + 1);
        if (t2 == std::string_view::npos) {
          out += line.substr(t1);
          break;
        }
        out += line.substr(t1, t2 + 1 - t1);
        i = t2 + 1;
      }
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

namespace {

// "[^label]" at `at`: the label, or none. Labels hold no white space and no
// brackets.
std::optional<std::string_view> footnote_label(std::string_view s, size_t at) {
  if (s.substr(at, 2) != "[^") return std::nullopt;
  size_t i = at + 2;
  while (i < s.size() && s[i] != ']' && s[i] != '[' && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' &&
         s[i] != '\r')
    ++i;
  if (i == at + 2 || i >= s.size() || s[i] != ']' || i - at - 2 > 999) return std::nullopt;
  return s.substr(at + 2, i - at - 2);
}

bool blank(std::string_view line) { return uni::trim(line).empty(); }

// "^[text]" at `at`, brackets inside it balanced (escaped ones not
// counted): the position after its closing bracket, or 0.
size_t inline_note_end(std::string_view s, size_t at) {
  if (s.substr(at, 2) != "^[") return 0;
  size_t depth = 0;
  for (size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '[') {
      ++depth;
    } else if (s[i] == ']' && --depth == 0) {
      return i > at + 2 ? i + 1 : 0;
    }
  }
  return 0;
}

// The continuation of a definition: four spaces or a tab, removed.
std::optional<std::string_view> indented(std::string_view line) {
  if (line.starts_with("    ")) return line.substr(4);
  if (line.starts_with("\t")) return line.substr(1);
  return std::nullopt;
}

}  // namespace

FootnoteSplit split_footnotes(std::string_view text) {
  FootnoteSplit out;
  if (text.find("[^") == std::string_view::npos && text.find("^[") == std::string_view::npos) {
    out.body = std::string(text);
    return out;
  }
  const std::vector<std::string_view> lines = lines_of(text);
  Fence fence;
  std::string body;
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string_view line = lines[li];
    if (fence.track(line)) {
      body += line;
      continue;
    }
    // A definition?
    const size_t indent = run_of(line, ' ');
    if (indent <= 3) {
      if (auto label = footnote_label(line, indent); label && line.substr(indent + label->size() + 3, 1) == ":") {
        std::string def(line.substr(indent + label->size() + 4));
        size_t next = li + 1;
        while (next < lines.size()) {
          size_t k = next;
          while (k < lines.size() && blank(lines[k])) ++k;
          if (k >= lines.size() || !indented(lines[k])) break;
          for (; next < k; ++next) def += "\n";
          def += *indented(lines[next]);
          ++next;
        }
        if (!def.empty() && def.back() != '\n') def += '\n';
        out.definitions.emplace_back(std::string(*label), std::move(def));
        li = next - 1;
        continue;
      }
    }
    body += line;
  }
  // References outside code spans, fences and after no backslash.
  std::string marked;
  Fence refs;
  for (std::string_view line : lines_of(body)) {
    if (refs.track(line)) {
      marked += line;
      continue;
    }
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        marked.append(line.substr(i, 2));
        i += 2;
      } else if (line[i] == '`') {
        const size_t end = code_span_end(line, i);
        marked.append(line.substr(i, end - i));
        i = end;
      } else if (const size_t end = inline_note_end(line, i); end != 0) {
        // "^[text]": a note written where it is referred to, under a label
        // no definition can have (labels hold no spaces).
        std::string label = "inline note " + std::to_string(out.definitions.size());
        out.definitions.emplace_back(label, std::string(line.substr(i + 2, end - i - 3)) + "\n");
        out.places.push_back(NotePlace{marked.size(), end - i, out.labels.size()});
        out.labels.push_back(std::move(label));
        marked.append(line.substr(i, end - i));
        i = end;
      } else if (auto label = footnote_label(line, i)) {
        const size_t length = label->size() + 3;
        out.places.push_back(NotePlace{marked.size(), length, out.labels.size()});
        out.labels.emplace_back(*label);
        marked.append(line.substr(i, length));
        i += length;
      } else {
        marked += line[i++];
      }
    }
  }
  out.body = std::move(marked);
  return out;
}

std::string prepare_markdown(std::string_view text) {
  std::string t(text);
  if (t.find("%%") != std::string::npos) t = remove_vault_comments(t);
  if (t.find('^') != std::string::npos) t = remove_block_ids(t);
  return rewrite_wiki_links_outside_code(t);
}

}  // namespace parvel::ingest
