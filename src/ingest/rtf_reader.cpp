/*
 * Reads RTF in one forward pass and hands each finished paragraph, as marked text runs, line
 * breaks and pictures, to a sink; comments are returned at the end. Reader gathers characters in
 * run_, and end_run() turns them into a node with the marks in force at that moment, so whatever
 * changes a mark has to end the run first. Braces save and restore the character state. Pictures,
 * style sheets and field instructions are read by helpers that scan ahead from the current
 * position. The input is made valid UTF-8 beforehand, which the character stepping relies on.
 */
#include "ingest/rtf_reader.hpp"

#include <re2/re2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace {

namespace uni = tiptap::uni;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte length of the (valid UTF-8) character at s[i].
size_t char_len(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // Needs i below s.size() and then answers at least 1, so a loop that steps by it moves on. The
  // cap keeps a step from running past the end.
  return std::min(n, s.size() - i);
}

// The characters 0x80 to 0x9F of Windows-1252; 0 where it defines none.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t cp1252(unsigned byte) {
  // Byte 0x93 takes entry 19 of the table and gives U+201C. A byte without an entry keeps its own
  // number as the code point, as 0x81 does.
  if (byte >= 0x80 && byte <= 0x9F && kCp1252High[byte - 0x80] != 0) return kCp1252High[byte - 0x80];
  return byte;
}

// A control word at s[i] (just after the backslash): ASCII letters, an
// optional "-", digits, one delimiting space.
struct ControlWord {
  std::string_view word;
  std::optional<int32_t> param;
  bool has_digits = false;
  uint64_t unsigned_value = 0;  // the digits, saturated
  size_t end = 0;               // index after the word
};

ControlWord read_control_word(std::string_view s, size_t i) {
  ControlWord w;
  // For "fs24 Text" this gives the word "fs", the parameter 24 and an end at the "T".
  size_t j = i;
  while (j < s.size() && is_letter(s[j])) ++j;
  w.word = s.substr(i, j - i);
  bool negative = false;
  if (j < s.size() && s[j] == '-') {
    negative = true;
    ++j;
  }
  bool overflow = false;
  int64_t value = 0;
  const size_t digits = j;
  while (j < s.size() && is_digit(s[j])) {
    const int d = s[j] - '0';
    if (w.unsigned_value <= (UINT64_MAX - d) / 10) w.unsigned_value = w.unsigned_value * 10 + d;
    else w.unsigned_value = UINT64_MAX;
    if (!overflow) {
      value = value * 10 + d;
      // One above INT32_MAX is let through because -2147483648 is a legal parameter; the range
      // check further down turns the positive value away. Stopping here also keeps `value` far
      // from its own limit.
      if (value > int64_t{INT32_MAX} + 1) overflow = true;
    }
    ++j;
  }
  w.has_digits = j > digits;
  if (w.has_digits && !overflow) {
    const int64_t v = negative ? -value : value;
    if (v >= INT32_MIN && v <= INT32_MAX) w.param = static_cast<int32_t>(v);
  }
  if (j < s.size() && s[j] == ' ') ++j;
  w.end = j;
  return w;
}

// control_word() passes over the whole group of these words, so that font names, colours and file
// information do not turn up as text.
bool is_skipped_destination(std::string_view w) {
  static constexpr std::string_view kWords[] = {"info",      "fonttbl",         "filetbl",   "rsidtbl",
                                                "colortbl",  "listtable",       "listoverridetable",
                                                "themedata", "datastore",       "latentstyles",
                                                "pgptbl",    "colorschememapping"};
  for (auto k : kWords)
    if (w == k) return true;
  return false;
}

bool is_picture_format(std::string_view w) {
  static constexpr std::string_view kWords[] = {"bin",      "pngblip",  "emfblip",   "macpict",   "wbitmap",
                                                "jpegblip", "dibitmap", "wmetafile", "pmmetafile"};
  for (auto k : kWords)
    if (w == k) return true;
  return false;
}

// The character style names of a style sheet group, from just after the
// "\stylesheet" word to the end of its group.
std::map<int32_t, std::string> read_rtf_stylesheet(std::string_view s, size_t pos, int64_t start_depth) {
  std::map<int32_t, std::string> names;
  int64_t depth = start_depth;
  size_t i = pos;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '{') {
      ++depth;
      ++i;
    } else if (c == '}') {
      --depth;
      ++i;
      // start_depth is the depth inside the group. Started at 2, a nested group goes to 3 and back
      // to 2, and only the group's own brace brings 1 and ends the scan.
      if (depth < start_depth) break;
    } else if (c == '\\') {
      if (i + 1 >= s.size()) break;
      if (!is_letter(s[i + 1])) {
        i += 1 + char_len(s, i + 1);
        continue;
      }
      ControlWord w = read_control_word(s, i + 1);
      i = w.end;
      if (w.word != "cs" || !w.has_digits) continue;
      // The name: up to ";", "{" or "}", without control words.
      std::string name;
      while (i < s.size() && s[i] != ';' && s[i] != '{' && s[i] != '}') {
        // A control word inside the name is passed over with its number and one space: "\additive
        // Annotation;" leaves "Annotation".
        if (s[i] == '\\') {
          ++i;
          while (i < s.size() && is_letter(s[i])) ++i;
          while (i < s.size() && (is_digit(s[i]) || s[i] == '-')) ++i;
          if (i < s.size() && s[i] == ' ') ++i;
          continue;
        }
        name += s[i++];
      }
      const std::string_view trimmed = uni::trim(name);
      if (!trimmed.empty() && w.unsigned_value <= static_cast<uint64_t>(INT32_MAX))
        names[static_cast<int32_t>(w.unsigned_value)] = std::string(trimmed);
    } else {
      ++i;
    }
  }
  return names;
}

// A picture group, from just after the "\pict" word: its node (when bytes were
// read and stored) and the bytes consumed.
std::pair<std::optional<TiptapNode>, size_t> read_rtf_picture(std::string_view s, size_t pos, int64_t start_depth,
                                                              const ImageImportTarget* images) {
  int64_t depth = start_depth;
  size_t i = pos;
  bool hex = false;
  int nibble = -1;
  std::string bytes;
  auto hex_off = [&] {
    hex = false;
    nibble = -1;  // a final odd digit is dropped
  };
  // After "\'" and "\*": a plain character directly after is passed over.
  auto pass_plain = [&] {
    if (i < s.size() && s[i] != '\\' && s[i] != '{' && s[i] != '}') {
      i += char_len(s, i);
      hex_off();
    }
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '{') {
      ++depth;
      ++i;
      hex_off();
    } else if (c == '}') {
      --depth;
      ++i;
      hex_off();
      if (depth < start_depth) break;
    } else if (c == '\\') {
      if (i + 1 >= s.size()) {
        ++i;
        break;
      }
      const char next = s[i + 1];
      if (next == '\'') {
        i = s.size() - i >= 4 ? i + 4 : i + 2;
        pass_plain();
      } else if (next == '*') {
        i += 2;
        pass_plain();
      } else if (is_letter(next)) {
        ControlWord w = read_control_word(s, i + 1);
        i = w.end;
        if (is_picture_format(w.word)) {
          hex = true;
          nibble = -1;
        } else {
          hex_off();
        }
      } else {
        i += 1 + char_len(s, i + 1);
        hex_off();
      }
    } else if (hex) {
      // White space does not break a pair: with the digits on two lines, "8" and "9" still join to
      // 8 * 16 + 9 = 137.
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      const int v = hex_value(c);
      // Any other character ends the image data; only another format word starts it again.
      if (v < 0) {
        hex_off();
        i += char_len(s, i);
        continue;
      }
      if (nibble < 0) {
        nibble = v;
      } else {
        bytes += static_cast<char>(nibble * 16 + v);
        nibble = -1;
      }
      ++i;
    } else {
      i += char_len(s, i);
    }
  }
  std::optional<TiptapNode> node;
  // Without a place to store pictures the group is still read to its end, because the caller needs
  // the consumed length; a failed save just gives no node.
  if (!bytes.empty() && images != nullptr && images->written != nullptr)
    if (auto saved = save_imported_image(bytes, *images)) node = saved_image_node(*saved);
  return {std::move(node), i - pos};
}

// Nesting past these is not remembered (see push_group and bookmark_start).
constexpr size_t kMaxSavedGroups = size_t{1} << 16;
constexpr size_t kMaxOpenBookmarks = 4096;
// A field instruction is read up to this many bytes.
constexpr size_t kMaxFieldInstruction = 4096;

// The plain text of the group that starts before `pos` (control words and
// nested group braces left out, escaped characters kept), up to
// kMaxFieldInstruction bytes.
std::string group_text(std::string_view s, size_t pos) {
  std::string out;
  int64_t depth = 0;
  for (size_t i = pos; i < s.size() && out.size() < kMaxFieldInstruction; ++i) {
    const char c = s[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // The depth counts only groups opened in here, so a closing brace at 0 is the end of the
      // surrounding group.
      if (depth-- == 0) break;
    } else if (c == '\\' && i + 1 < s.size()) {
      const char next = s[i + 1];
      if (next == '\\' || next == '{' || next == '}') {
        out += next;
        ++i;
      } else {
        ++i;
        while (i + 1 < s.size() && (is_letter(s[i + 1]) || is_digit(s[i + 1]) || s[i + 1] == '-')) ++i;
        if (i + 1 < s.size() && s[i + 1] == ' ') ++i;
      }
    } else if (c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

// The comment id of a Scrivener comment link, the field instruction
// `HYPERLINK "scrivcmt://<id>"`; empty for any other instruction.
std::string comment_link_id(std::string_view instruction) {
  std::string_view t = uni::trim(instruction);
  constexpr std::string_view kWord = "HYPERLINK";
  if (!t.starts_with(kWord)) return {};
  t = uni::trim(t.substr(kWord.size()));
  if (t.starts_with('"')) {
    // An address that ends in "AB12/" gives the id "AB12". Without a closing quote find() answers
    // npos, and the rest of the text is taken.
    t.remove_prefix(1);
    t = t.substr(0, t.find('"'));
  } else {
    t = t.substr(0, t.find(' '));
  }
  constexpr std::string_view kScheme = "scrivcmt://";
  // The scheme is compared in lower case but the id keeps its own, since it is looked up as a key
  // in comment_texts later. An address with nothing after the scheme names no comment.
  if (t.size() <= kScheme.size() || !uni::to_lower(t.substr(0, kScheme.size())).starts_with(kScheme)) return {};
  t.remove_prefix(kScheme.size());
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

using ParagraphSink = std::function<void(std::vector<TiptapNode>&&)>;

// Saved at an opening brace and put back at the closing one, so a field added here is undone at a
// group's end. The annotation flag is kept in Reader instead, because a paragraph end clears it
// too.
struct CharState {
  int32_t char_style = 0;
  // Fallback characters that follow each "\u" (set by "\ucN", kept per group).
  int32_t fallback_chars = 1;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
};

struct OpenBookmark {
  std::string id;
  std::string text;
};

// Holds a view of the text and a reference to the sink, so both have to outlive it.
class Reader {
 public:
  Reader(std::string_view s, const ImageImportTarget* images, RtfCommentSource* comments,
         const ParagraphSink& sink)
      : s_(s), images_(images), comments_(comments), sink_(sink) {}

  // Hands every paragraph to the sink as it ends; answers the comments.
  std::vector<RtfComment> run() {
    while (i_ < s_.size()) {
      if (skip_) {
        skip_char();
        continue;
      }
      const char c = s_[i_];
      // Line breaks in the source carry no meaning in RTF; paragraphs end at "\par" or at a
      // backslash before a line break.
      if (c == '\n' || c == '\r') {
        ++i_;
      } else if (c == '{') {
        push_group();
        ++i_;
      } else if (c == '}') {
        close_group();
        ++i_;
      } else if (c == '\\') {
        if (i_ + 1 >= s_.size()) break;
        backslash();
      } else {
        const size_t n = char_len(s_, i_);
        run_.append(s_.substr(i_, n));
        i_ += n;
      }
    }
    // Text need not end with "\par", so what is left goes out as a last paragraph. It may be
    // empty: "Hello\par" gives "Hello" and then an empty one.
    end_run();
    sink_(std::move(paragraph_));
    return std::move(comments_out_);
  }

 private:
  void skip_char() {
    const char c = s_[i_++];
    if (c == '{') {
      push_group();
    } else if (c == '}') {
      if (auto saved = pop_group()) state_ = *saved;
      --depth_;
      if (depth_ <= skip_depth_) skip_ = false;
    }
  }

  void start_skip() {
    skip_ = true;
    // For a word at depth 2 this is 1: the skip lasts until the closing brace of the word's own
    // group brings the depth down to 1.
    skip_depth_ = depth_ - 1;
  }

  bool is_annotation(int32_t style) const { return annotation_styles_.count(style) > 0; }

  // Groups nested deeper than kMaxSavedGroups keep no state of their own:
  // their ends restore nothing.
  void push_group() {
    if (stack_.size() < kMaxSavedGroups) stack_.push_back(state_);
    else ++unsaved_;
    ++depth_;
  }
  std::optional<CharState> pop_group() {
    // The unsaved groups are the innermost, so their ends come before those of the saved ones, and
    // handing back the current state changes nothing.
    if (unsaved_ > 0) {
      --unsaved_;
      return state_;
    }
    if (stack_.empty()) return std::nullopt;
    CharState saved = stack_.back();
    stack_.pop_back();
    return saved;
  }

  void close_group() {
    std::optional<CharState> popped = pop_group();
    if (!popped) {
      --depth_;
      return;
    }
    const CharState saved = *popped;
    // Ends the run while the marks and bookmarks of the inner group are still in force; after the
    // steps below its text would lose them.
    end_run();
    if (field_bookmark_ && field_bookmark_->depth == depth_) close_field_bookmark();
    // The field is over, so an id whose result never came must not reach the next field.
    if (depth_ == field_group_depth_) field_comment_.clear();
    // The flag changes only when one of the two styles is an annotation style and the other is
    // not; otherwise it stands, also where a paragraph end has cleared it.
    if (saved.char_style != state_.char_style && !annotation_styles_.empty() &&
        is_annotation(saved.char_style) != is_annotation(state_.char_style))
      annotation_ = is_annotation(saved.char_style);
    state_ = saved;
    --depth_;
  }

  std::vector<TiptapMark> marks() {
    std::vector<TiptapMark> m;
    if (state_.bold) m.push_back(TiptapMark::bold());
    if (state_.italic) m.push_back(TiptapMark::italic());
    if (state_.underline) m.push_back(TiptapMark::underline());
    if (state_.strike) m.push_back(TiptapMark::strike());
    if (annotation_) m.push_back(TiptapMark::annotation());
    // Of nested bookmarks only the innermost marks the run.
    if (!bookmarks_.empty()) m.push_back(import_comment_mark(bookmark_id(bookmarks_.back())));
    return m;
  }

  // A bookmark's id is made when a run or a comment first needs it.
  static const std::string& bookmark_id(OpenBookmark& b) {
    if (b.id.empty()) b.id = new_uuid_string();
    return b.id;
  }

  void end_run() {
    if (run_.empty()) return;
    paragraph_.push_back(TiptapNode::text_with_marks(run_, marks()));
    run_.clear();
  }

  void end_paragraph() {
    end_run();
    sink_(std::move(paragraph_));
    paragraph_.clear();
    annotation_ = false;
  }

  void append(char32_t c) { uni::append_utf8(run_, c); }

  void backslash() {
    const char next = s_[i_ + 1];
    switch (next) {
      case '\\':
      case '{':
      case '}':
        run_ += next;
        i_ += 2;
        return;
      case '~':
        append(0x00A0);
        i_ += 2;
        return;
      case '_':
        append(0x2011);
        i_ += 2;
        return;
      // A backslash before a line break means the same as "\par". Of "\r\n" the second character
      // is left for run(), which ignores it.
      case '\n':
      case '\r':
        end_paragraph();
        i_ += 2;
        return;
      case '\'':
        hex_byte();
        return;
      case '*':
        ignorable_destination();
        return;
      default:
        break;
    }
    if (!is_letter(next)) {
      i_ += 1 + char_len(s_, i_ + 1);
      return;
    }
    word_start_ = i_;
    ControlWord w = read_control_word(s_, i_ + 1);
    i_ = w.end;
    control_word(w);
  }

  // "\'hh": one byte of Windows-1252.
  void hex_byte() {
    const size_t first = i_ + 2;
    if (first >= s_.size() || first + char_len(s_, first) >= s_.size()) {
      i_ += 2;
      return;
    }
    const size_t second = first + char_len(s_, first);
    const int hi = hex_value(s_[first]);
    const int lo = hex_value(s_[second]);
    i_ = second + char_len(s_, second);
    // Characters that are no hex digits are used up without giving text. "\'93" is 9 * 16 + 3 =
    // 147, which cp1252() turns into U+201C.
    if (hi < 0 || lo < 0) return;
    append(cp1252(static_cast<unsigned>(hi * 16 + lo)));
  }

  void ignorable_destination() {
    const size_t after = i_ + 2;
    if (after < s_.size() && s_[after] == '\\') {
      size_t j = after + 1;
      while (j < s_.size() && is_letter(s_[j])) ++j;
      const std::string_view word = s_.substr(after + 1, j - after - 1);
      // These three are read although a "\*" marks them as ignorable; stepping to the backslash
      // lets run() handle the word as usual. Any other such group is skipped to its end.
      if (word == "pict" || word == "shppict" || word == "fldinst") {
        i_ = after;
        return;
      }
    }
    i_ = after;
    start_skip();
  }

  void set_switch(bool CharState::*field, const ControlWord& w) {
    // "\b" and "\b1" turn the mark on, "\b0" turns it off. Setting what is already set does not
    // split the run.
    const bool on = !w.param || *w.param != 0;
    if (state_.*field == on) return;
    end_run();
    state_.*field = on;
  }

  void control_word(const ControlWord& w) {
    const std::string_view word = w.word;
    if (word == "b") {
      set_switch(&CharState::bold, w);
    } else if (word == "i") {
      set_switch(&CharState::italic, w);
    } else if (word == "ul") {
      set_switch(&CharState::underline, w);
    } else if (word == "strike" || word == "striked") {
      set_switch(&CharState::strike, w);
    } else if (word == "ulnone") {
      if (state_.underline) {
        end_run();
        state_.underline = false;
      }
    } else if (word == "cs") {
      const int32_t style = w.param && *w.param > 0 ? *w.param : 0;
      if (style != state_.char_style) {
        end_run();
        state_.char_style = style;
        annotation_ = is_annotation(style);
      }
    } else if (word == "uc") {
      if (w.param && *w.param >= 0) state_.fallback_chars = *w.param;
    } else if (word == "u") {
      if (w.param) unicode_char(*w.param);
    } else if (word == "par") {
      end_paragraph();
    } else if (word == "line") {
      end_run();
      paragraph_.push_back(TiptapNode::hard_break());
    } else if (word == "tab") {
      run_ += '\t';
    } else if (word == "emdash") {
      append(0x2014);
    } else if (word == "endash") {
      append(0x2013);
    } else if (word == "lquote") {
      append(0x2018);
    } else if (word == "rquote") {
      append(0x2019);
    } else if (word == "ldblquote") {
      append(0x201C);
    } else if (word == "rdblquote") {
      append(0x201D);
    } else if (word == "bullet") {
      append(0x2022);
    } else if (word == "pict") {
      end_run();
      auto [node, consumed] = read_rtf_picture(s_, i_, depth_, images_);
      // The consumed bytes include the group's closing brace, which run() therefore never sees;
      // the group is taken off the stack and the depth lowered by hand here.
      i_ += consumed;
      if (node) paragraph_.push_back(std::move(*node));
      (void)pop_group();
      --depth_;
    } else if (word == "fldinst") {
      // A comment link's text (the field's result) is the comment's anchor.
      field_comment_ = comment_link_id(group_text(s_, i_));
      field_group_depth_ = depth_ - 1;
      start_skip();
    } else if (word == "fldrslt") {
      // One comment link is open at a time; one inside another opens nothing. The index is kept
      // because other bookmarks may be opened above it before the result ends.
      if (!field_comment_.empty() && !field_bookmark_) {
        if (open_bookmark(field_comment_)) field_bookmark_ = FieldBookmark{depth_, bookmarks_.size() - 1};
      }
      field_comment_.clear();
    } else if (word == "bkmkstart") {
      bookmark_start(w);
    } else if (word == "bkmkend") {
      bookmark_end(w);
    } else if (word == "stylesheet") {
      // Only reads ahead; start_skip() then passes the group. A later style sheet replaces the
      // styles of an earlier one.
      style_names_ = read_rtf_stylesheet(s_, i_, depth_);
      annotation_styles_.clear();
      for (const auto& [number, name] : style_names_) {
        const std::string lower = uni::to_lower(uni::trim(name));
        if (lower == "annotation" || lower == "inline annotation" || lower == "scrivener annotation")
          annotation_styles_.insert(number);
      }
      start_skip();
    } else if (is_skipped_destination(word)) {
      start_skip();
    }
  }

  void unicode_char(int32_t n) {
    int64_t v = n < 0 ? int64_t{n} + 65536 : n;
    // A character beyond U+FFFF comes as two "\u" words, a high and a low
    // surrogate; a lone half is dropped.
    const char32_t high = pending_high_;
    pending_high_ = 0;
    if (v >= 0xD800 && v <= 0xDBFF) {
      pending_high_ = static_cast<char32_t>(v);
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      // The low half counts only where the high one and its fallback characters ended; with text
      // between them both are dropped.
      if (high != 0 && word_start_ == high_end_)
        append(0x10000 + ((high - 0xD800) << 10) + (static_cast<char32_t>(v) - 0xDC00));
    } else if (v >= 0 && v < 0x110000) {
      append(static_cast<char32_t>(v));
    }
    // The fallback characters: each a "\'hh" or one plain character; a
    // group brace or any other control word ends them early.
    for (int32_t k = 0; k < state_.fallback_chars; ++k) {
      if (i_ + 3 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == '\'' && hex_value(s_[i_ + 2]) >= 0 &&
          hex_value(s_[i_ + 3]) >= 0) {
        i_ += 4;
      } else if (i_ < s_.size() && s_[i_] != '\\' && s_[i_] != '{' && s_[i_] != '}') {
        i_ += char_len(s_, i_);
      } else {
        break;
      }
    }
    if (pending_high_ != 0) high_end_ = i_;
  }

  std::string read_name() {
    const size_t start = i_;
    while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  void bookmark_start(const ControlWord& w) {
    // In "\bkmkstart12" the digits were read as the parameter, so the name is taken from there;
    // after a space it is still in the text.
    const std::string name = w.param ? std::to_string(*w.param) : read_name();
    if (name.empty()) return;
    if (!open_bookmark(name)) ++unopened_bookmarks_;
  }

  // Opens the bookmark of a comment name; false when too many are open.
  bool open_bookmark(const std::string& name) {
    if (bookmarks_.size() >= kMaxOpenBookmarks) return false;
    std::string text;
    if (comments_ != nullptr) {
      auto it = comments_->comment_texts.find(name);
      // A comment that would exceed the total is opened without its text: its run still gets the
      // mark, but close_bookmark() returns no comment for it.
      if (it != comments_->comment_texts.end() && comment_bytes_ + it->second.size() <= kMaxRtfCommentBytes) {
        text = it->second;
        comment_bytes_ += text.size();
      }
    }
    // Ends the run first, or the text before the bookmark would carry its mark.
    end_run();
    bookmarks_.push_back({std::string(), std::move(text)});
    if (comments_ != nullptr) comments_->anchored_names.insert(name);
    return true;
  }

  void bookmark_end(const ControlWord& w) {
    end_run();
    // The name is read only to get past it: an end closes the bookmark opened last, whatever it is
    // called.
    if (!w.param) read_name();
    // Each refused start is paired with the next end, so that end does not close a bookmark that
    // is open further out.
    if (unopened_bookmarks_ > 0) {
      --unopened_bookmarks_;
      return;
    }
    if (bookmarks_.empty()) return;
    // Otherwise close_group() would later try to close a bookmark that is already gone.
    if (field_bookmark_ && field_bookmark_->index == bookmarks_.size() - 1) field_bookmark_.reset();
    close_bookmark(bookmarks_.size() - 1);
  }

  void close_bookmark(size_t index) {
    OpenBookmark b = std::move(bookmarks_[index]);
    bookmarks_.erase(bookmarks_.begin() + static_cast<std::ptrdiff_t>(index));
    if (!b.text.empty()) {
      // Makes an id even when the bookmark covered no text, so that the comment has one.
      bookmark_id(b);
      comments_out_.push_back({std::move(b.id), std::move(b.text)});
    }
  }

  // The end of a comment link's result: its bookmark ends (where it stands
  // among the open ones, should others have been opened inside it).
  void close_field_bookmark() {
    const size_t index = field_bookmark_->index;
    field_bookmark_.reset();
    if (index < bookmarks_.size()) close_bookmark(index);
  }

  std::string_view s_;
  const ImageImportTarget* images_;
  RtfCommentSource* comments_;
  const ParagraphSink& sink_;
  size_t i_ = 0;

  CharState state_;
  std::vector<CharState> stack_;
  uint64_t unsaved_ = 0;
  // Signed, because stray closing braces take it below zero.
  int64_t depth_ = 0;
  bool skip_ = false;
  int64_t skip_depth_ = 0;

  size_t word_start_ = 0;     // where the control word being handled starts
  char32_t pending_high_ = 0;  // a high surrogate waiting for its low half
  size_t high_end_ = 0;        // where the text after that high surrogate starts

  std::string run_;
  std::vector<TiptapNode> paragraph_;
  bool annotation_ = false;
  std::map<int32_t, std::string> style_names_;
  std::unordered_set<int32_t> annotation_styles_;
  std::vector<OpenBookmark> bookmarks_;
  uint64_t unopened_bookmarks_ = 0;
  struct FieldBookmark {
    int64_t depth;  // of the field result's group
    size_t index;   // in bookmarks_
  };
  std::optional<FieldBookmark> field_bookmark_;  // the open comment link
  std::string field_comment_;                    // the comment id of the field being read
  int64_t field_group_depth_ = -1;               // the depth of that field's group
  // Sum of the comment texts taken so far; it is not lowered when a bookmark closes.
  size_t comment_bytes_ = 0;
  std::vector<RtfComment> comments_out_;
};

}  // namespace

std::vector<RtfComment> read_rtf(std::string_view bytes, const ImageImportTarget* images,
                                 RtfCommentSource* comments, const ParagraphSink& sink) {
  const std::string text = platform::to_valid_utf8(bytes);
  // Reader only views `text`, which lives until run() has finished.
  return Reader(text, images, comments, sink).run();
}

RtfContent import_rtf(std::string_view bytes, const ImageImportTarget* images, RtfCommentSource* comments) {
  RtfContent out;
  out.comments = read_rtf(bytes, images, comments,
                          [&](std::vector<TiptapNode>&& p) { out.paragraphs.push_back(std::move(p)); });
  return out;
}

std::string rtf_plain_text(std::string_view bytes) {
  std::string out;
  // With both targets null, pictures give no nodes and comments are not looked up.
  read_rtf(bytes, nullptr, nullptr, [&](std::vector<TiptapNode>&& paragraph) {
    std::string text;
    for (const auto& node : paragraph)
      if (node.text) text += *node.text;
    const std::string_view t = uni::trim(text);
    // Leaves the callback only: a blank paragraph adds no line, and the lines are joined without a
    // line break at the end.
    if (t.empty()) return;
    if (!out.empty()) out += '\n';
    out += t;
  });
  return out;
}

std::string strip_scrivener_tags(std::string_view text) {
  static const re2::RE2 style_tags(R"(<[/!]?\$Scr[^>]*>)");
  static const re2::RE2 placeholders(R"(<\$[A-Za-z][A-Za-z0-9_]*(?:::?[^<>]*)?>)");
  std::string out(text);
  if (out.find('<') == std::string::npos) return out;
  re2::RE2::GlobalReplace(&out, style_tags, "");
  re2::RE2::GlobalReplace(&out, placeholders, "");
  return out;
}

}  // namespace parvel::ingest
