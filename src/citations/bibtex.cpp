#include "citations/bibtex.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <map>
#include <optional>

#include "db/collections_compile.hpp"
#include "platform/ascii.hpp"
#include "platform/text_replace.hpp"
#include "platform/utf8.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::citations {

namespace uni = tiptap::uni;

namespace {

constexpr size_t kMaxValueBytes = 1u << 20;  // one field after macro expansion
constexpr int kMaxBraceDepth = 128;

// ---------------------------------------------------------------------------
// Entry syntax
// ---------------------------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// BibTeX's identifier characters: anything printable but these.
bool ident_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;
  if (u <= 0x20 || u == 0x7F) return false;
  return std::string_view("\"#%'(),={}").find(c) == std::string_view::npos;
}

using platform::ascii_lower;

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    for (int m = 0; m < 12; ++m) macros_[kMonths[m]] = kMonthNames[m];
  }

  Result<std::vector<BibEntry>> run() {
    std::vector<BibEntry> entries;
    while (true) {
      skip_outside();
      if (at_end()) break;
      ++i_;  // '@'
      skip_space();
      std::string type = ascii_lower(ident());
      if (type.empty()) return fail("expected an entry type after \"@\"");
      skip_space();
      if (at_end() || (peek() != '{' && peek() != '(')) return fail("expected \"{\" after @" + type);
      char close = peek() == '{' ? '}' : ')';
      ++i_;
      if (type == "comment") {
        if (!skip_comment(close)) return fail("unterminated @comment");
        continue;
      }
      if (type == "preamble") {
        std::string ignored;
        if (!value(ignored)) return error();
        skip_space();
        if (!eat(close)) return fail("expected \"" + std::string(1, close) + "\" to end @preamble");
        continue;
      }
      if (type == "string") {
        if (!string_def(close)) return error();
        continue;
      }
      BibEntry e;
      e.type = std::move(type);
      if (!entry_body(e, close)) return error();
      entries.push_back(std::move(e));
    }
    return entries;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  bool eat(char c) {
    if (!at_end() && peek() == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void skip_space() {
    while (!at_end() && is_space(peek())) ++i_;
  }
  void skip_outside() {
    while (!at_end() && peek() != '@') {
      if (peek() == '%') {
        while (!at_end() && peek() != '\n') ++i_;
      } else {
        ++i_;
      }
    }
  }
  std::string ident() {
    size_t start = i_;
    while (!at_end() && ident_char(peek())) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  bool skip_comment(char close) {
    int depth = 0;
    while (!at_end()) {
      char c = s_[i_++];
      if (c == '{') ++depth;
      else if (c == '}' && depth > 0) --depth;
      else if (c == close && depth == 0) return true;
    }
    return false;
  }

  bool string_def(char close) {
    skip_space();
    std::string name = ascii_lower(ident());
    if (name.empty()) return set_error("expected a name in @string");
    skip_space();
    if (!eat('=')) return set_error("expected \"=\" after the @string name \"" + name + "\"");
    std::string v;
    if (!value(v)) return false;
    skip_space();
    eat(',');
    skip_space();
    if (!eat(close)) return set_error("expected \"" + std::string(1, close) + "\" to end @string");
    macros_[name] = std::move(v);
    return true;
  }

  bool entry_body(BibEntry& e, char close) {
    skip_space();
    size_t start = i_;
    while (!at_end() && peek() != ',' && peek() != close && !is_space(peek()) && peek() != '{' && peek() != '}')
      ++i_;
    e.key.assign(s_.substr(start, i_ - start));
    if (e.key.empty()) return set_error("expected a citation key after @" + e.type);
    skip_space();
    if (eat(close)) return true;
    if (!eat(',')) return set_error("expected \",\" after the citation key \"" + e.key + "\"");
    while (true) {
      skip_space();
      if (eat(close)) return true;
      if (at_end()) return set_error("the entry \"" + e.key + "\" is not closed");
      std::string name = ascii_lower(ident());
      if (name.empty()) return set_error("expected a field name in the entry \"" + e.key + "\"");
      skip_space();
      if (!eat('=')) return set_error("expected \"=\" after the field name \"" + name + "\"");
      std::string v;
      if (!value(v)) return false;
      if (!e.field(name)) e.fields.emplace_back(std::move(name), std::move(v));
      skip_space();
      if (eat(',')) continue;
      if (eat(close)) return true;
      return set_error("expected \",\" or \"" + std::string(1, close) + "\" after a value in the entry \"" +
                       e.key + "\"");
    }
  }

  // piece ("#" piece)*
  bool value(std::string& out) {
    while (true) {
      skip_space();
      if (!piece(out)) return false;
      if (out.size() > kMaxValueBytes) return set_error("a value is longer than 1 MB");
      skip_space();
      if (!eat('#')) return true;
    }
  }

  bool piece(std::string& out) {
    if (at_end()) return set_error("expected a value, found the end of the file");
    char c = peek();
    if (c == '{' || c == '"') {
      size_t open_at = i_;
      ++i_;
      int depth = 0;
      size_t start = i_;
      while (!at_end()) {
        char d = peek();
        if (d == '{') {
          if (++depth > kMaxBraceDepth) return set_error("braces nested too deeply");
        } else if (d == '}') {
          if (depth == 0) {
            if (c == '{') break;
            return set_error("unbalanced \"}\" in a quoted value");
          }
          --depth;
        } else if (d == '"' && c == '"' && depth == 0) {
          break;
        }
        ++i_;
      }
      if (at_end()) {
        i_ = open_at;
        return set_error("a value is not closed");
      }
      out.append(s_.substr(start, i_ - start));
      ++i_;
      return true;
    }
    if (c >= '0' && c <= '9') {
      size_t start = i_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
      out.append(s_.substr(start, i_ - start));
      return true;
    }
    std::string name = ident();
    if (name.empty()) return set_error(std::string("unexpected \"") + c + "\" where a value belongs");
    auto it = macros_.find(ascii_lower(name));
    // An undefined macro stands for its own name, so nothing the writer typed is lost.
    out.append(it == macros_.end() ? name : it->second);
    return true;
  }

  size_t line_at(size_t pos) const {
    size_t line = 1;
    for (size_t k = 0; k < pos && k < s_.size(); ++k)
      if (s_[k] == '\n') ++line;
    return line;
  }
  bool set_error(std::string msg) {
    if (err_.empty()) err_ = "line " + std::to_string(line_at(i_)) + ": " + std::move(msg);
    return false;
  }
  Result<std::vector<BibEntry>> fail(std::string msg) {
    set_error(std::move(msg));
    return error();
  }
  Result<std::vector<BibEntry>> error() { return Err(err_.empty() ? std::string("unknown error") : err_); }

  std::string_view s_;
  size_t i_ = 0;
  std::map<std::string, std::string> macros_;
  std::string err_;
};

// ---------------------------------------------------------------------------
// TeX to text
// ---------------------------------------------------------------------------

struct Symbol {
  std::string_view name;
  std::string_view text;
};
constexpr Symbol kSymbols[] = {
    {"ss", "\u00DF"}, {"SS", "SS"}, {"o", "\u00F8"}, {"O", "\u00D8"}, {"ae", "\u00E6"}, {"AE", "\u00C6"},
    {"oe", "\u0153"}, {"OE", "\u0152"}, {"aa", "\u00E5"}, {"AA", "\u00C5"}, {"l", "\u0142"}, {"L", "\u0141"},
    {"i", "\u0131"}, {"j", "\u0237"}, {"dh", "\u00F0"}, {"DH", "\u00D0"}, {"th", "\u00FE"}, {"TH", "\u00DE"},
    {"ng", "\u014B"}, {"NG", "\u014A"}, {"dj", "\u0111"}, {"DJ", "\u0110"},
    {"textendash", "\u2013"}, {"textemdash", "\u2014"}, {"ldots", "\u2026"}, {"dots", "\u2026"},
    {"textellipsis", "\u2026"}, {"textquoteleft", "\u2018"}, {"textquoteright", "\u2019"},
    {"textquotedblleft", "\u201C"}, {"textquotedblright", "\u201D"}, {"guillemotleft", "\u00AB"},
    {"guillemotright", "\u00BB"}, {"guillemetleft", "\u00AB"}, {"guillemetright", "\u00BB"},
    {"S", "\u00A7"}, {"P", "\u00B6"}, {"copyright", "\u00A9"}, {"textcopyright", "\u00A9"},
    {"textregistered", "\u00AE"}, {"texttrademark", "\u2122"}, {"pounds", "\u00A3"}, {"textsterling", "\u00A3"},
    {"euro", "\u20AC"}, {"texteuro", "\u20AC"}, {"textdegree", "\u00B0"}, {"textbackslash", "\\"},
    {"textasciitilde", "~"}, {"textunderscore", "_"}, {"textbar", "|"}, {"textless", "<"}, {"textgreater", ">"},
    {"LaTeX", "LaTeX"}, {"TeX", "TeX"}, {"BibTeX", "BibTeX"}, {"quad", " "}, {"qquad", " "},
    {"textbullet", "\u2022"}, {"textdagger", "\u2020"}, {"textdaggerdbl", "\u2021"}, {"textperiodcentered", "\u00B7"},
    {"alpha", "\u03B1"}, {"beta", "\u03B2"}, {"gamma", "\u03B3"}, {"delta", "\u03B4"}, {"mu", "\u03BC"},
    {"pi", "\u03C0"}, {"sigma", "\u03C3"}, {"lambda", "\u03BB"}, {"omega", "\u03C9"}, {"times", "\u00D7"},
    {"pm", "\u00B1"}, {"leq", "\u2264"}, {"geq", "\u2265"}, {"infty", "\u221E"},
};

// Accent commands and the combining mark each puts after its letter.
char32_t accent_mark(std::string_view cmd) {
  struct A {
    std::string_view cmd;
    char32_t mark;
  };
  static constexpr A kAccents[] = {
      {"'", 0x0301}, {"`", 0x0300}, {"^", 0x0302}, {"\"", 0x0308}, {"~", 0x0303}, {"=", 0x0304},
      {".", 0x0307}, {"u", 0x0306}, {"v", 0x030C}, {"H", 0x030B}, {"c", 0x0327}, {"k", 0x0328},
      {"r", 0x030A}, {"d", 0x0323}, {"b", 0x0331}, {"t", 0x0361},
  };
  for (const auto& a : kAccents)
    if (a.cmd == cmd) return a.mark;
  return 0;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class TexText {
 public:
  explicit TexText(std::string_view s) : s_(s) {}

  std::string run() {
    std::string out;
    until(out, 0, false);
    return out;
  }

 private:
  // Converts up to the end, or (inside a group) up to its closing brace.
  void until(std::string& out, int depth, bool in_group) {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '}') {
        ++i_;
        if (in_group) return;
        continue;  // a stray closing brace is dropped
      }
      if (c == '{') {
        ++i_;
        if (depth < kMaxBraceDepth) until(out, depth + 1, true);
        continue;
      }
      if (c == '\\') {
        command(out, depth);
        continue;
      }
      if (c == '~') {
        out += "\u00A0";
        ++i_;
        continue;
      }
      if (c == '$') {
        ++i_;
        continue;
      }
      out.push_back(c);
      ++i_;
    }
  }

  // The argument of a command: a group's converted text, or the next character.
  std::string argument(int depth) {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    std::string arg;
    if (i_ >= s_.size() || depth >= kMaxBraceDepth) return arg;
    if (s_[i_] == '{') {
      ++i_;
      until(arg, depth + 1, true);
      return arg;
    }
    if (s_[i_] == '\\') {
      command(arg, depth + 1);
      return arg;
    }
    size_t start = i_;
    uni::next_cp(s_, i_);
    arg.append(s_.substr(start, i_ - start));
    return arg;
  }

  // A group's characters as written (for web addresses).
  std::string raw_group() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    if (i_ >= s_.size() || s_[i_] != '{') return {};
    int depth = 0;
    size_t start = ++i_;
    for (; i_ < s_.size(); ++i_) {
      if (s_[i_] == '{') ++depth;
      else if (s_[i_] == '}' && depth-- == 0) break;
    }
    std::string raw(s_.substr(start, i_ - start));
    if (i_ < s_.size()) ++i_;
    return raw;
  }

  void command(std::string& out, int depth) {
    ++i_;  // backslash
    if (i_ >= s_.size()) return;
    std::string_view name;
    size_t start = i_;
    if (ascii_letter(s_[i_])) {
      while (i_ < s_.size() && ascii_letter(s_[i_])) ++i_;
      name = s_.substr(start, i_ - start);
    } else {
      ++i_;
      name = s_.substr(start, 1);
    }
    if (char32_t mark = accent_mark(name)) {
      std::string arg = argument(depth + 1);
      if (arg.empty()) return;
      size_t k = 0;
      uni::next_cp(arg, k);
      out.append(arg, 0, k);
      platform::append_utf8(out, mark);
      out.append(arg, k);
      return;
    }
    if (name.size() == 1 && !ascii_letter(name[0])) {
      char c = name[0];
      if (std::string_view("&%$#_{}").find(c) != std::string_view::npos) out.push_back(c);
      else if (c == '\\' || c == ' ' || c == ',' || c == ';' || c == ':' || c == '!' || c == '\n') out.push_back(' ');
      // "\-" (a hyphenation point), "\/" and the rest leave nothing.
      return;
    }
    for (const auto& sym : kSymbols) {
      if (sym.name == name) {
        out.append(sym.text);
        // A letter command swallows the blanks after it.
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        if (i_ + 1 < s_.size() && s_[i_] == '{' && s_[i_ + 1] == '}') i_ += 2;
        return;
      }
    }
    if (name == "url") {
      out += raw_group();
      return;
    }
    if (name == "href") {
      (void)raw_group();
      return;  // the link text follows as an ordinary group
    }
    // Any other command (\emph, \textbf, \em, \mbox, ...) leaves its arguments'
    // text: the name goes, the groups after it are converted as usual.
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }

  std::string_view s_;
  size_t i_ = 0;
};

std::string nfc(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return s;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  icu::UnicodeString norm = n->normalize(u, status);
  if (U_FAILURE(status)) return s;
  std::string out;
  norm.toUTF8String(out);
  return out;
}

// Runs of white space become one blank; the ends are trimmed.
std::string collapse_space(std::string_view s) {
  std::string out;
  bool pending = false;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = uni::next_cp(s, i);
    if (c != 0xA0 && uni::is_white_space(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

struct Word {
  std::string text;
  size_t part = 0;  // comma-separated part of its name
};

// Whether a name word starts lower case (BibTeX's "von" test): the first
// letter outside braces decides; a brace group starting with a command
// (a special character such as {\'e}) counts by the letter it yields.
bool starts_lower(std::string_view w) {
  int depth = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    char c = w[i];
    if (c == '{') {
      if (depth == 0 && i + 1 < w.size() && w[i + 1] == '\\') {
        std::string t = TexText(w.substr(i)).run();
        for (size_t k = 0; k < t.size();) {
          size_t at = k;
          if (uni::is_alphabetic(uni::next_cp(t, k))) {
            std::string one = t.substr(at, k - at);
            return uni::to_lower(one) == one;
          }
        }
        return false;
      }
      ++depth;
      continue;
    }
    if (c == '}') {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return false;
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t k = i;
      char32_t cp = uni::next_cp(w, k);
      if (uni::is_alphabetic(cp)) {
        std::string one(w.substr(i, k - i));
        return uni::to_lower(one) == one;
      }
      i = k - 1;
    }
  }
  return false;
}

std::string join_words(const std::vector<Word>& words, size_t from, size_t to) {
  std::string out;
  for (size_t k = from; k < to; ++k) {
    if (!out.empty()) out.push_back(' ');
    out += words[k].text;
  }
  return out;
}

BibPerson person_from_words(const std::vector<Word>& words) {
  std::vector<std::vector<Word>> parts;
  for (const auto& w : words) {
    while (parts.size() <= w.part) parts.emplace_back();
    parts[w.part].push_back(w);
  }
  BibPerson p;
  std::string first, von, last, jr;
  auto split_von_last = [&](const std::vector<Word>& ws, size_t from) {
    // von: from the first lower-case word to the last lower-case word that is
    // not the final word; last: the rest.
    size_t n = ws.size();
    size_t f = n, l = n;
    for (size_t k = from; k + 1 < n; ++k) {
      if (starts_lower(ws[k].text)) {
        if (f == n) f = k;
        l = k;
      }
    }
    if (f == n) {
      first = join_words(ws, 0, from);
      last = join_words(ws, from, n);
      return;
    }
    first = join_words(ws, 0, f);
    von = join_words(ws, f, l + 1);
    last = join_words(ws, l + 1, n);
  };
  if (parts.size() <= 1) {
    const auto& ws = parts.empty() ? std::vector<Word>{} : parts[0];
    if (ws.size() == 1) {
      last = ws[0].text;
    } else if (!ws.empty()) {
      // "First von Last": without a von part, the last word is the family name.
      size_t n = ws.size();
      size_t f = n;
      for (size_t k = 0; k + 1 < n; ++k)
        if (starts_lower(ws[k].text)) {
          f = k;
          break;
        }
      split_von_last(ws, f == n ? n - 1 : f);
    }
  } else {
    const auto& head = parts[0];
    // "von Last, First" and "von Last, Jr, First".
    if (!head.empty()) split_von_last(head, 0);
    first.clear();
    if (parts.size() == 2) {
      first = join_words(parts[1], 0, parts[1].size());
    } else {
      jr = join_words(parts[1], 0, parts[1].size());
      for (size_t k = 2; k < parts.size(); ++k) {
        if (!first.empty() && !parts[k].empty()) first += ", ";
        first += join_words(parts[k], 0, parts[k].size());
      }
    }
  }
  p.family = nfc(collapse_space(TexText(last).run()));
  p.given = nfc(collapse_space(TexText(first).run()));
  p.particle = nfc(collapse_space(TexText(von).run()));
  p.suffix = nfc(collapse_space(TexText(jr).run()));
  if (p.family.empty() && !p.given.empty()) std::swap(p.family, p.given);
  return p;
}

bool is_and(std::string_view w) { return w.size() == 3 && ascii_lower(w) == "and"; }

std::string field_text(const BibEntry& e, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (const std::string* v = e.field(n)) {
      std::string t = nfc(collapse_space(TexText(*v).run()));
      if (!t.empty()) return t;
    }
  return {};
}

// A web address or DOI: braces and a \url wrapper go, TeX escapes of
// reserved characters are undone, nothing else changes.
std::string address_text(const BibEntry& e, std::string_view name) {
  const std::string* v = e.field(name);
  if (!v) return {};
  std::string out;
  std::string_view s = *v;
  if (s.starts_with("\\url")) s.remove_prefix(4);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '{' || c == '}') continue;
    if (c == '\\' && i + 1 < s.size() && std::string_view("&%$#_{}~").find(s[i + 1]) != std::string_view::npos) {
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(c);
  }
  return std::string(uni::trim(out));
}

// The year of a date field: its leading (possibly negative) whole number.
std::string year_of(const std::string& raw) {
  std::string t = collapse_space(TexText(raw).run());
  size_t i = 0;
  std::string sign;
  if (i < t.size() && t[i] == '-') {
    sign = "-";
    ++i;
  }
  size_t start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - start < 6) ++i;
  if (i == start) return {};
  if (i < t.size() && t[i] >= '0' && t[i] <= '9') return {};
  std::string digits = t.substr(start, i - start);
  size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  return digits == "0" ? digits : sign + digits;
}

struct TypeRow {
  std::string_view bib;
  std::string_view source_type;
  bool contained;  // sits inside a containing work named by booktitle
};
constexpr TypeRow kTypeRows[] = {
    {"article", "article-journal", false}, {"inproceedings", "paper-conference", true},
    {"conference", "paper-conference", true}, {"inbook", "chapter", true},
    {"incollection", "chapter", true},     {"inreference", "chapter", true},
    {"report", "report", false},           {"techreport", "report", false},
    {"thesis", "thesis", false},           {"phdthesis", "thesis", false},
    {"mastersthesis", "thesis", false},    {"online", "webpage", false},
    {"electronic", "webpage", false},      {"www", "webpage", false},
};

}  // namespace

const std::string* BibEntry::field(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (k == name) return &v;
  return nullptr;
}

Result<std::vector<BibEntry>> parse_bibtex(std::string_view text) { return Parser(text).run(); }

std::vector<BibPerson> split_bibtex_names(std::string_view raw) {
  // Words at brace depth 0, with the comma-separated part each belongs to.
  std::vector<std::vector<Word>> names(1);
  std::string word;
  size_t part = 0;
  int depth = 0;
  auto flush = [&] {
    if (word.empty()) return;
    if (depth == 0 && is_and(word)) {
      names.emplace_back();
      part = 0;
    } else {
      names.back().push_back({std::move(word), part});
    }
    word.clear();
  };
  for (char c : raw) {
    if (c == '{') ++depth;
    if (c == '}' && depth > 0) --depth;
    if (depth == 0 && (is_space(c) || c == ',')) {
      flush();
      if (c == ',') ++part;
      continue;
    }
    word.push_back(c);
  }
  depth = 0;
  flush();
  std::vector<BibPerson> persons;
  for (const auto& ws : names) {
    if (ws.empty()) continue;
    BibPerson p = person_from_words(ws);
    if (p.family.empty() && p.given.empty()) continue;
    persons.push_back(std::move(p));
  }
  return persons;
}

std::string tex_to_plain_text(std::string_view raw) { return nfc(collapse_space(TexText(raw).run())); }

std::string tex_typography_to_unicode(std::string_view text) {
  std::string s(text);
  platform::replace_all(s, "---", "\u2014");
  platform::replace_all(s, "--", "\u2013");
  platform::replace_all(s, "``", "\u201C");
  platform::replace_all(s, "''", "\u201D");
  std::string out;
  bool open = false;
  for (char c : s) {
    if (c == '`') {
      out += "\u2018";
      open = true;
    } else if (c == '\'' && open) {
      out += "\u2019";
      open = false;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

CitationSource bibtex_entry_to_citation_source(const BibEntry& e) {
  CitationSource s;
  s.id = e.key;
  const TypeRow* row = nullptr;
  for (const auto& r : kTypeRows)
    if (r.bib == e.type) row = &r;
  s.source_type = row ? std::string(row->source_type) : "book";

  s.title = field_text(e, {"title"});
  if (const std::string* a = e.field("author")) s.authors = collect_bibtex_person_names(split_bibtex_names(*a));
  if (const std::string* ed = e.field("editor")) s.editors = collect_bibtex_person_names(split_bibtex_names(*ed));
  if (const std::string* d = e.field("date")) s.year = year_of(*d);
  if (s.year.empty())
    if (const std::string* y = e.field("year")) s.year = year_of(*y);

  if (e.type == "article") s.container_title = field_text(e, {"journaltitle", "journal"});
  else if (row && row->contained) s.container_title = field_text(e, {"booktitle"});
  const bool contained = !s.container_title.empty();

  s.publisher = field_text(e, {"publisher"});
  s.publisher_place = field_text(e, {"location", "address"});
  s.volume = field_text(e, {"volume"});
  s.issue = field_text(e, {"number", "issue"});
  std::string pages = field_text(e, {"pages"});
  // "10--20", the BibTeX way of writing a range, reads as 10–20.
  for (size_t p; (p = pages.find("--")) != std::string::npos;) pages.replace(p, pages.compare(p, 3, "---") == 0 ? 3 : 2, "\u2013");
  s.pages = std::move(pages);
  if (!contained) s.edition = field_text(e, {"edition"});
  s.doi = address_text(e, "doi");
  s.isbn = field_text(e, {"isbn"});
  s.url = address_text(e, "url");
  if (!s.url.empty())
    if (const std::string* ud = e.field("urldate")) s.accessed = year_of(*ud);
  s.genre = field_text(e, {"type"});
  if (s.genre.empty()) {
    if (e.type == "mastersthesis") s.genre = "Master's thesis";
    else if (e.type == "phdthesis") s.genre = "Doctoral dissertation";
    else if (e.type == "techreport") s.genre = "technical report";
  }
  if (!contained) s.organization = field_text(e, {"organization", "institution", "school"});
  s.note = field_text(e, {"note"});
  if (s.note.empty() && !contained) s.note = field_text(e, {"howpublished"});

  return s;
}

Result<SourceList> import_bibtex(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.find('@') == std::string_view::npos) return SourceList{};
  auto entries = parse_bibtex(text);
  if (!entries.ok()) return Err(std::string(kBibReadFailed) + entries.error());
  return db::collect_bibtex_citation_sources(*entries, bibtex_entry_to_citation_source, tex_typography_to_unicode);
}

}  // namespace parvel::citations
