#include "rtl/docx_rtl.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backup/zip.hpp"
#include "platform/unicode.hpp"
#include "rtl/direction.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::rtl {

namespace {

constexpr size_t npos = std::string_view::npos;

// The paragraph-property elements that follow the direction element in the
// schema's order, and the end of the properties.
constexpr std::array<std::string_view, 14> kBidiAnchors = {
    "<w:adjustRightInd", "<w:snapToGrid", "<w:spacing",  "<w:ind",       "<w:contextualSpacing",
    "<w:mirrorIndents",  "<w:suppressOverlap", "<w:jc", "<w:textDirection", "<w:textAlignment",
    "<w:outlineLvl",     "<w:rPr",        "<w:sectPr",   "</w:pPr>"};

// The fourth bytes of the anchors, which tell most tags from them at a look.
constexpr std::array<bool, 256> kAnchorFourthByte = [] {
  std::array<bool, 256> t{};
  for (std::string_view a : kBidiAnchors) t[static_cast<unsigned char>(a[3])] = true;
  return t;
}();

constexpr std::string_view kStoryParts[] = {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"};
constexpr std::string_view kNumberingPart = "word/numbering.xml";

constexpr std::string_view kPreserveText = "<w:t xml:space=\"preserve\">";
constexpr std::string_view kTextEnd = "</w:t>";
// What follows a run's only text in the forms the DOCX writer writes.
constexpr std::string_view kTextRunEnd = "</w:t></w:r>";

bool contains(std::string_view s, std::string_view what) { return s.find(what) != npos; }

bool hindi_numbers() { return digit_style_cell() > 1; }

// ---- Letters ----

enum class Strong : uint8_t { None, Ltr, Rtl };

// The direction class of every code point below U+0800 (the code points of
// one and two UTF-8 bytes, which hold the Hebrew and Arabic letters), looked
// up once instead of per character.
const std::array<Strong, 0x800>& low_classes() {
  static const std::array<Strong, 0x800> table = [] {
    std::array<Strong, 0x800> t{};
    for (char32_t c = 0; c < 0x800; ++c)
      t[c] = !is_letter(c) ? Strong::None : in_rtl_range(c) ? Strong::Rtl : Strong::Ltr;
    return t;
  }();
  return table;
}

inline Strong strong_class(const std::array<Strong, 0x800>& low, char32_t c) {
  if (c < 0x800) return low[c];
  if (!is_letter(c)) return Strong::None;
  return in_rtl_range(c) ? Strong::Rtl : Strong::Ltr;
}

// The code point at i, stepping past it: tiptap::uni::next_cp with the
// common one- and two-byte forms decoded in place.
inline char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size()) {
    const auto t = static_cast<unsigned char>(s[i + 1]);
    if ((t & 0xC0) == 0x80) {
      i += 2;
      return (static_cast<char32_t>(b & 0x1F) << 6) | (t & 0x3F);
    }
  }
  return tiptap::uni::next_cp(s, i);
}

// Calls visit(start, end, class) for every letter of XML character data, in
// order, until it returns false. Entity references ("&" to the next ";") are
// skipped; `in_entity` carries an unfinished one from the previous text.
// Gives false when the visit stopped early.
template <class Visit>
bool visit_letters(std::string_view text, bool& in_entity, Visit visit) {
  const auto& low = low_classes();
  size_t i = 0;
  while (i < text.size()) {
    if (in_entity) {
      const void* semi = std::memchr(text.data() + i, ';', text.size() - i);
      if (!semi) return true;
      i = static_cast<size_t>(static_cast<const char*>(semi) - text.data()) + 1;
      in_entity = false;
      continue;
    }
    if (text[i] == '&') {
      in_entity = true;
      ++i;
      continue;
    }
    const size_t start = i;
    const Strong cls = strong_class(low, next_code_point(text, i));
    if (cls != Strong::None && !visit(start, i, cls)) return false;
  }
  return true;
}

// The position of the last element in `s` whose tag starts with `what`
// (which starts with "<"), or npos.
size_t rfind_tag(std::string_view s, std::string_view what) {
  size_t end = s.size();
  while (end > 0) {
    const void* lt = memrchr(s.data(), '<', end);
    if (!lt) return npos;
    const size_t at = static_cast<size_t>(static_cast<const char*>(lt) - s.data());
    if (s.substr(at).starts_with(what)) return at;
    end = at;
  }
  return npos;
}

// A start tag that closes itself ("<w:p />"): an element without content.
bool is_empty_element(std::string_view s, size_t start) {
  size_t gt = s.find('>', start);
  return gt != npos && gt > start && s[gt - 1] == '/';
}

// The run properties of a right-to-left run: "<w:rtl />" and the
// complex-script twins of its size, bold, italic and font, added to the run
// that makes up s from `from` to its end.
void add_rtl_run_properties_to(std::string& s, size_t from) {
  constexpr std::string_view props = "<w:rtl />";
  auto has = [&](std::string_view what) { return s.find(what, from) != npos; };
  if (const size_t p = s.find("<w:sz ", from); p != npos && !has("<w:szCs")) {
    const size_t q = s.find("/>", p + 6);
    if (q != npos) {
      std::string twin = "<w:szCs ";
      twin += tiptap::uni::trim(std::string_view(s).substr(p + 6, q - p - 6));
      twin += " />";
      s.insert(q + 2, twin);
    }
  }
  // The schema wants each complex-script twin right after its element, so
  // they go there rather than at the end of the properties.
  if (!has("<w:bCs"))
    if (size_t b = s.find("<w:b />", from); b != npos) s.insert(b + 7, "<w:bCs />");
  if (!has("<w:iCs"))
    if (size_t i = s.find("<w:i />", from); i != npos) s.insert(i + 7, "<w:iCs />");
  if (!has("w:cs=")) {
    const size_t p = s.find("<w:rFonts ", from);
    if (p != npos) s.replace(p, 10, "<w:rFonts w:cs=\"Times New Roman\" ");
  }
  if (size_t p = s.find("</w:rPr>", from); p != npos) {
    s.insert(p, props);
  } else if (size_t e = s.find("<w:rPr />", from); e != npos) {
    s.replace(e, 9, "<w:rPr><w:rtl /></w:rPr>");
  } else if (size_t gt = s.find('>', from); gt != npos) {
    s.insert(gt + 1, "<w:rPr><w:rtl /></w:rPr>");
  }
}

// The start of a run up to its text's start tag, with "<w:t>" made
// "<w:t xml:space=\"preserve\">" (a split piece may start or end in a space).
void append_preserving_start(std::string& out, std::string_view prefix) {
  size_t pos = 0;
  for (size_t p = prefix.find("<w:t>"); p != npos; p = prefix.find("<w:t>", pos)) {
    out.append(prefix.substr(pos, p - pos));
    out += kPreserveText;
    pos = p + 5;
  }
  out.append(prefix.substr(pos));
}

// ---- Story parts ----

// Rewrites a story part in one forward pass. Each paragraph ("<w:p>" or
// "<w:p ...>" up to the first "</w:p>") is read once, tag by tag, noting its
// text elements, runs and property elements; then it is written out with its
// runs rewritten and, when it reads right to left, "<w:bidi />" inserted
// where the schema wants it. Runs are "<w:r>" elements, and "<w:r ...>" ones
// once no "<w:r>" follows, each up to the first "</w:r>".
class StoryRewriter {
 public:
  StoryRewriter(std::string_view in, std::string& out) : in_(in), out_(out) {}

  // Output written for the input before `hold` is passed to `hand_over`
  // (which empties the buffer) whenever at least `piece` bytes of it are
  // waiting, with the input position it was written up to; the rest stays
  // in the output buffer.
  template <class HandOver>
  void rewrite_in_pieces(size_t hold, size_t piece, HandOver hand_over) {
    hold_ = hold;
    piece_ = piece;
    hand_over_ = hand_over;
    rewrite();
  }

  void rewrite() {
    size_t pos = 0;   // copied up to here
    size_t scan = 0;  // next tag searched from here
    for (;;) {
      const size_t lt = next_lt(scan);
      if (lt == npos) break;
      if (!is(lt, "<w:p>") && !is(lt, "<w:p ")) {
        scan = lt + 1;
        continue;
      }
      if (in_[lt + 4] == ' ' && is_empty_element(in_, lt)) {
        scan = in_.find('>', lt) + 1;
        continue;
      }
      size_t end = 0;
      if (!read_paragraph(lt, end)) break;
      out_.append(in_.substr(pos, lt - pos));
      write_paragraph(lt, end);
      pos = scan = end;
      if (hand_over_ && out_.size() >= piece_ && pos <= hold_) hand_over_(out_, pos);
    }
    out_.append(in_.substr(pos));
  }

 private:
  struct TextElement {
    size_t start;   // "<w:t"
    size_t gt;      // end of the start tag
    size_t close;   // "</w:t>"
    bool plain;     // no "<" in the character data
  };
  struct RunStart {
    size_t at;
    bool plain;  // "<w:r>", not "<w:r ...>"
  };
  struct Piece {
    size_t start;
    size_t end;
    bool rtl;
  };
  // A prefix of split runs and the starts of its pieces.
  struct RunStartEntry {
    std::string prefix;
    std::string plain;  // "<w:t>" made "<w:t xml:space=\"preserve\">"
    std::string rtl;    // and with right-to-left properties
    bool usable;        // the properties land in the start alone
  };

  bool is(size_t at, std::string_view what) const {
    return at + what.size() <= in_.size() && std::memcmp(in_.data() + at, what.data(), what.size()) == 0;
  }

  // The next "<" from `from` on. Tags stand close together: sixteen bytes
  // are compared at a time in place, which finds most of them in the first
  // step, before the library search takes over for long text.
  size_t next_lt(size_t from) const {
    const size_t n = in_.size();
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    for (const size_t near = std::min(n, from + 64); from + 16 <= near; from += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in_.data() + from));
      if (const auto hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt))))
        return from + static_cast<size_t>(std::countr_zero(hit));
    }
#endif
    if (from >= n) return npos;
    const void* p = std::memchr(in_.data() + from, '<', n - from);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - in_.data()) : npos;
  }

  bool is_anchor(size_t at) const {
    if (at + 4 > in_.size() || !kAnchorFourthByte[static_cast<unsigned char>(in_[at + 3])]) return false;
    return std::any_of(kBidiAnchors.begin(), kBidiAnchors.end(), [&](std::string_view a) { return is(at, a); });
  }

  // Notes the tags of the paragraph that starts at `start`; `end` receives
  // the position after its "</w:p>". False when it has none.
  bool read_paragraph(size_t start, size_t& end) {
    texts_.clear();
    run_starts_.clear();
    run_ends_.clear();
    t_tags_.clear();
    has_bidi_ = false;
    ppr_ = anchor_ = npos;
    size_t i = start + 1;
    for (;;) {
      const size_t t = next_lt(i);
      if (t == npos) return false;
      i = t + 1;
      if (t + 1 < in_.size() && in_[t + 1] == '/') {
        if (is(t, "</w:p>")) {
          end = t + 6;
          std::erase_if(texts_, [&](const TextElement& x) { return x.close + kTextEnd.size() > end; });
          return true;
        }
        if (is(t, "</w:r>")) {
          run_ends_.push_back(t);
        } else if (ppr_ != npos && anchor_ == npos && is(t, "</w:pPr>")) {
          anchor_ = t;
        }
        continue;
      }
      if (!is(t, "<w:")) continue;
      if (ppr_ != npos && anchor_ == npos && is_anchor(t)) anchor_ = t;
      switch (t + 3 < in_.size() ? in_[t + 3] : '\0') {
        case 'r':
          if (is(t, "<w:r>")) run_starts_.push_back({t, true});
          else if (is(t, "<w:r ")) run_starts_.push_back({t, false});
          break;
        case 'p':
          if (ppr_ == npos && is(t, "<w:pPr>")) ppr_ = t;
          break;
        case 'b':
          if (is(t, "<w:bidi")) has_bidi_ = true;
          break;
        case 't': {
          t_tags_.push_back(t);
          if (!is(t, "<w:t>") && !is(t, "<w:t ")) break;
          const size_t gt = in_.find('>', t + 4);
          if (gt == npos) break;
          size_t close = next_lt(gt + 1);
          const bool plain = close != npos && is(close, kTextEnd);
          if (!plain) close = in_.find(kTextEnd, gt + 1);
          if (close == npos) break;
          texts_.push_back({t, gt, close, plain});
          // Character data holds no tags: the scan goes on after it. Text
          // that holds a "<" (not well-formed) is read on as tags.
          if (plain) i = close + kTextEnd.size();
          break;
        }
        default: break;
      }
    }
  }

  std::string_view content(const TextElement& t) const { return in_.substr(t.gt + 1, t.close - t.gt - 1); }

  // The direction of the paragraph's first letter.
  TextDirection paragraph_direction() const {
    Strong first = Strong::None;
    bool in_entity = false;
    for (const TextElement& t : texts_) {
      visit_letters(content(t), in_entity, [&](size_t, size_t, Strong cls) {
        first = cls;
        return false;
      });
      if (first != Strong::None) break;
    }
    return first == Strong::Rtl ? TextDirection::Rtl
           : first == Strong::Ltr ? TextDirection::Ltr
                                  : TextDirection::Neutral;
  }

  void write_paragraph(size_t start, size_t end) {
    const TextDirection dir = paragraph_direction();
    insert_at_ = npos;
    if ((dir == TextDirection::Rtl || (dir == TextDirection::Neutral && rtl_flag_cell())) && !has_bidi_) {
      if (ppr_ != npos) {
        insert_at_ = anchor_ != npos ? anchor_ : end;
        insert_text_ = "<w:bidi />";
      } else if (const size_t gt = in_.find('>', start); gt != npos) {
        insert_at_ = gt + 1;
        insert_text_ = "<w:pPr><w:bidi /></w:pPr>";
      }
    }
    size_t last_plain = npos;
    for (const RunStart& r : run_starts_)
      if (r.plain) last_plain = r.at;
    size_t pos = start;
    size_t k = 0, e = 0;
    next_text_ = next_t_tag_ = 0;
    for (;;) {
      while (k < run_starts_.size() && run_starts_[k].at < pos) ++k;
      // "<w:r>" first while one follows; "<w:r ...>" after that.
      size_t pick = k;
      if (last_plain != npos && last_plain >= pos)
        while (!run_starts_[pick].plain) ++pick;
      if (pick >= run_starts_.size()) break;
      const size_t run = run_starts_[pick].at;
      if (!run_starts_[pick].plain && is_empty_element(in_, run)) {
        const size_t gt = in_.find('>', run) + 1;
        copy(pos, gt);
        pos = gt;
        continue;
      }
      while (e < run_ends_.size() && run_ends_[e] < run) ++e;
      if (e >= run_ends_.size()) break;
      const size_t run_end = run_ends_[e] + 6;
      copy(pos, run);
      if (insert_at_ != npos && insert_at_ < run_end) insert_now();
      write_run(run, run_end);
      pos = run_end;
    }
    copy(pos, end);
    if (insert_at_ != npos) insert_now();
  }

  // Copies in_[a, b), inserting the paragraph's direction where it falls.
  void copy(size_t a, size_t b) {
    if (insert_at_ >= a && insert_at_ < b) {
      const size_t at = insert_at_;
      out_.append(in_.substr(a, at - a));
      insert_now();
      a = at;
    }
    out_.append(in_.substr(a, b - a));
  }

  void insert_now() {
    out_ += insert_text_;
    insert_at_ = npos;
  }

  void write_run(size_t start, size_t end) {
    const std::string_view run = in_.substr(start, end - start);
    while (next_text_ < texts_.size() && texts_[next_text_].start < start) ++next_text_;
    size_t last_text = next_text_;
    while (last_text < texts_.size() && texts_[last_text].start < end) ++last_text;
    if (last_text == next_text_) {
      out_.append(run);
      return;
    }
    const TextElement& t0 = texts_[next_text_];
    // A second text element, a tab or anything else named "w:t..." after
    // the first text keeps the run whole.
    while (next_t_tag_ < t_tags_.size() && t_tags_[next_t_tag_] <= t0.close) ++next_t_tag_;
    const bool whole = t0.close + kTextEnd.size() > end ||
                       (next_t_tag_ < t_tags_.size() && t_tags_[next_t_tag_] < end);
    if (whole) {
      bool rtl = false;
      for (size_t i = next_text_; i < last_text && !rtl && texts_[i].close + kTextEnd.size() <= end; ++i)
        rtl = has_rtl_letters(content(texts_[i]));
      const size_t from = out_.size();
      out_.append(run);
      if (rtl) add_rtl_run_properties_to(out_, from);
      return;
    }
    const std::string_view text = content(t0);
    split_pieces(text);
    if (!any_rtl_) {
      out_.append(run);
      return;
    }
    const std::string_view prefix = in_.substr(start, t0.gt + 1 - start);
    const std::string_view suffix = in_.substr(t0.close, end - t0.close);
    const RunStartEntry& starts = run_start(prefix);
    // The properties land in the start alone when nothing but the run's end
    // follows the text and the piece names no complex-script font. A
    // right-to-left piece holds ASCII letters only inside entity references,
    // so without an "&" in the text it cannot name one.
    const bool props_in_start = starts.usable && t0.plain && suffix == kTextRunEnd;
    for (const Piece& p : pieces_) {
      const std::string_view piece = text.substr(p.start, p.end - p.start);
      if (!p.rtl) {
        out_ += starts.plain;
      } else if (props_in_start && (!any_entity_ || !contains(piece, "w:cs="))) {
        out_ += starts.rtl;
      } else {
        const size_t from = out_.size();
        out_ += starts.plain;
        out_.append(piece);
        out_.append(suffix);
        add_rtl_run_properties_to(out_, from);
        continue;
      }
      out_.append(piece);
      out_.append(suffix);
    }
  }

  // The start of the pieces of a run split at the given prefix (the run up
  // to its text's start tag), with and without right-to-left properties,
  // for the few prefixes a book's runs share.
  const RunStartEntry& run_start(std::string_view prefix) {
    for (const RunStartEntry& c : run_starts_cache_)
      if (c.prefix == prefix) return c;
    RunStartEntry c{std::string(prefix), {}, {}, true};
    append_preserving_start(c.plain, prefix);
    c.rtl = c.plain;
    // A size element whose "/>" is not in the start is finished elsewhere.
    if (const size_t p = c.plain.find("<w:sz "); p != npos && !contains(c.plain, "<w:szCs"))
      c.usable = c.plain.find("/>", p + 6) != npos;
    add_rtl_run_properties_to(c.rtl, 0);
    if (run_starts_cache_.size() >= 8) run_starts_cache_.erase(run_starts_cache_.begin());
    run_starts_cache_.push_back(std::move(c));
    return run_starts_cache_.back();
  }

  static bool ascii_letter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

  // Eight bytes at a time: the bytes of a word as one number, the first in
  // the lowest bits, and masks holding bit 7 of each byte that is of a kind.
  static constexpr uint64_t kOnes = 0x0101010101010101ull;
  static constexpr uint64_t kHigh = 0x8080808080808080ull;
  static constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

  static uint64_t load_word(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }
  // Bytes equal to c.
  static uint64_t bytes_equal(uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x) & kHigh;
  }
  // Bytes whose low seven bits lie in [lo, hi] (both below 0x80).
  static uint64_t low7_between(uint64_t w, unsigned lo, unsigned hi) {
    const uint64_t y = w & kLow7;
    return (y + kOnes * (0x80 - lo)) & ~(y + kOnes * (0x7F - hi)) & kHigh;
  }
  // ASCII letters.
  static uint64_t ascii_letters(uint64_t w) { return low7_between(w | (kOnes * 0x20), 'a', 'z') & ~w & kHigh; }
  static size_t byte_index(uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)) / 8; }
  static size_t last_byte_index(uint64_t mask) { return static_cast<size_t>(63 - std::countl_zero(mask)) / 8; }

#if defined(__SSE2__)
  // Sixteen bytes at a time: one bit per byte that is of a kind, the first
  // byte in the lowest bit.
  struct Block {
    unsigned high;     // 0x80 and above
    unsigned amp;      // "&"
    unsigned letters;  // ASCII letters
    unsigned leads;    // 0xD7 to 0xDF: two-byte forms from U+05C0 to U+07FF
    unsigned trails;   // 0x80 to 0xBF
  };
  static Block load_block(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes from 0x80 on are negative.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xD6))),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))));
    return {static_cast<unsigned>(_mm_movemask_epi8(v)),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')))),
            static_cast<unsigned>(_mm_movemask_epi8(letter)), static_cast<unsigned>(_mm_movemask_epi8(lead)),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)))))};
  }
#endif

  // Steps over what cannot change the split: inside a left-to-right
  // stretch, ASCII (its letters extend the stretch); after a right-to-left
  // letter, ASCII other than letters and the two-byte forms from U+05C0 to
  // U+07FF, all in a right-to-left block. Stops before "&" and anything else.
  // Whole words of such bytes are stepped over at once.
  static void skip_plain_stretch(std::string_view text, size_t& i, bool open, bool rtl_in_gap, size_t& seg_end) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (open) {
#if defined(__SSE2__)
      for (; i + 16 <= n; i += 16) {
        const Block b = load_block(p + i);
        const unsigned stop = b.high | b.amp;
        unsigned letters = b.letters;
        if (stop) {
          letters &= (1u << std::countr_zero(stop)) - 1;
          if (letters) seg_end = i + static_cast<size_t>(std::bit_width(letters));
          i += static_cast<size_t>(std::countr_zero(stop));
          return;
        }
        if (letters) seg_end = i + static_cast<size_t>(std::bit_width(letters));
      }
#endif
      for (; i + 8 <= n; i += 8) {
        const uint64_t w = load_word(p + i);
        const uint64_t stop = (w & kHigh) | bytes_equal(w, '&');
        uint64_t letters = ascii_letters(w);
        if (stop) {
          const size_t at = byte_index(stop);
          if (at) letters &= ~uint64_t{0} >> (64 - 8 * at);
          else letters = 0;
          if (letters) seg_end = i + last_byte_index(letters) + 1;
          i += at;
          return;
        }
        if (letters) seg_end = i + last_byte_index(letters) + 1;
      }
      while (i < n && p[i] < 0x80 && p[i] != '&') {
        if (ascii_letter(p[i])) seg_end = i + 1;
        ++i;
      }
      return;
    }
    if (!rtl_in_gap) return;
    while (i < n) {
#if defined(__SSE2__)
      if (i + 16 <= n) {
        const Block b = load_block(p + i);
        const unsigned bad = b.letters | b.amp | (b.high & ~b.leads & ~b.trails);
        if (!bad && b.trails == ((b.leads << 1) & 0xFFFFu)) {
          i += (b.leads >> 15) ? 15 : 16;
          continue;
        }
      }
#endif
      if (i + 8 <= n) {
        const uint64_t w = load_word(p + i);
        const uint64_t high = w & kHigh;
        const uint64_t leads = high & low7_between(w, 0x57, 0x5F);  // 0xD7 to 0xDF
        const uint64_t trails = high & ~(w << 1);                   // 0x80 to 0xBF
        const uint64_t bad = ascii_letters(w) | bytes_equal(w, '&') | (high & ~leads & ~trails);
        // Every trail byte follows a lead and every lead but the last byte
        // has its trail byte in the word.
        if (!bad && trails == (leads << 8)) {
          i += (leads >> 63) ? 7 : 8;
          continue;
        }
      }
      const unsigned char b = p[i];
      if (b < 0x80) {
        if (b == '&' || ascii_letter(b)) return;
        ++i;
      } else if (b >= 0xD7 && b <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
        i += 2;
      } else {
        return;
      }
    }
  }

  // The pieces of a run's text: runs of left-to-right letters (with what
  // lies between them) alternate with the rest; empty pieces are left out.
  // Entity references take no part in the splitting.
  void split_pieces(std::string_view text) {
    const auto& low = low_classes();
    pieces_.clear();
    any_rtl_ = any_entity_ = false;
    // A right-to-left letter inside "&...;" (only in text that is not
    // well-formed) still marks its piece: such pieces are classified whole.
    bool hidden_rtl = false;
    size_t prev = 0, seg_start = 0, seg_end = 0;
    bool open = false, rtl_in_gap = false, in_entity = false;
    auto push = [&](size_t a, size_t b, bool rtl) {
      if (b > a) pieces_.push_back({a, b, rtl});
    };
    size_t i = 0;
    while (i < text.size()) {
      if (!in_entity) skip_plain_stretch(text, i, open, rtl_in_gap, seg_end);
      if (i >= text.size()) break;
      if (text[i] == '&' && !in_entity) {
        in_entity = any_entity_ = true;
        ++i;
        continue;
      }
      if (text[i] == ';' && in_entity) {
        in_entity = false;
        ++i;
        continue;
      }
      const size_t start = i;
      const Strong cls = strong_class(low, next_code_point(text, i));
      if (cls == Strong::None) continue;
      if (in_entity) {
        if (cls == Strong::Rtl) any_rtl_ = hidden_rtl = true;
        continue;
      }
      if (cls == Strong::Rtl) {
        any_rtl_ = true;
        if (open) {
          push(prev, seg_start, rtl_in_gap);
          push(seg_start, seg_end, false);
          prev = seg_end;
          open = false;
        }
        rtl_in_gap = true;
      } else {
        if (!open) seg_start = start;
        open = true;
        seg_end = i;
      }
    }
    if (open) {
      push(prev, seg_start, rtl_in_gap);
      push(seg_start, seg_end, false);
      prev = seg_end;
      rtl_in_gap = false;
    }
    push(prev, text.size(), rtl_in_gap);
    if (hidden_rtl)
      for (Piece& p : pieces_) p.rtl = has_rtl_letters(text.substr(p.start, p.end - p.start));
  }

  std::string_view in_;
  std::string& out_;
  size_t hold_ = 0;
  size_t piece_ = 0;
  std::function<void(std::string&, size_t)> hand_over_;
  // The paragraph being written.
  std::vector<TextElement> texts_;
  std::vector<RunStart> run_starts_;
  std::vector<size_t> run_ends_;
  std::vector<size_t> t_tags_;  // every tag named "w:t..."
  bool has_bidi_ = false;
  size_t ppr_ = npos;
  size_t anchor_ = npos;
  size_t insert_at_ = npos;
  std::string_view insert_text_;
  size_t next_text_ = 0;
  size_t next_t_tag_ = 0;
  // The run being written.
  std::vector<Piece> pieces_;
  bool any_rtl_ = false;
  bool any_entity_ = false;  // an "&" in the text
  std::vector<RunStartEntry> run_starts_cache_;
};

// The section's direction, and Hindi page and note numbers.
void rewrite_section(std::string& out) {
  if (rtl_language_cell()) {
    size_t at = rfind_tag(out, "<w:docGrid");
    if (at == npos) at = rfind_tag(out, "</w:sectPr>");
    if (at != npos) out.insert(at, "<w:bidi /><w:rtlGutter />");
  }
  if (!hindi_numbers()) return;
  const size_t sect = rfind_tag(out, "<w:sectPr");
  if (sect != npos && !is_empty_element(out, sect)) {
    const size_t gt = out.find('>', sect);
    if (gt != npos) {
      // The schema puts the note properties after the header and footer
      // references, so they go after the last of those when there are any.
      size_t at = gt + 1;
      const size_t end = out.find("</w:sectPr>", at);
      const size_t limit = end == npos ? out.size() : end;
      for (std::string_view ref : {std::string_view("<w:headerReference"), std::string_view("<w:footerReference")}) {
        for (size_t r = out.find(ref, gt); r != npos && r < limit; r = out.find(ref, r + ref.size())) {
          const size_t ref_end = out.find('>', r);
          if (ref_end != npos && ref_end < limit) at = std::max(at, ref_end + 1);
        }
      }
      out.insert(at, "<w:footnotePr><w:numFmt w:val=\"hindiNumbers\" /></w:footnotePr>");
    }
  }
  size_t at = rfind_tag(out, "<w:cols");
  if (at == npos) at = rfind_tag(out, "<w:docGrid");
  if (at == npos) at = rfind_tag(out, "</w:sectPr>");
  if (at != npos) out.insert(at, "<w:pgNumType w:fmt=\"hindiNumbers\" />");
}

// Where the section's rewrite may first touch a story part: the last of each
// element it looks for. The story rewrite makes none of these elements and
// drops none, so they stand in its output in the same order, and output
// written for the input before this point is left as it is.
size_t section_hold_point(std::string_view xml) {
  size_t hold = xml.size();
  for (std::string_view tag : {std::string_view("<w:sectPr"), std::string_view("<w:docGrid"),
                               std::string_view("<w:cols"), std::string_view("</w:sectPr>")}) {
    const size_t at = rfind_tag(xml, tag);
    if (at != npos) hold = std::min(hold, at);
  }
  return hold;
}

// Pieces of a rewritten story part handed to the deflater at a time.
constexpr size_t kStoryPiece = size_t{1} << 16;

// rtl_fix_story_part deflated as it is made, piece by piece: the rewritten
// part, about twice the size of the original, is never held whole. The part
// is checked to be UTF-8 a stretch ahead of the rewrite, so that the rewrite
// reads what the check has just read; an invalid part fails with the index
// of its first bad byte as a check of the whole would give it.
Result<zip::DeflatedData> deflate_fixed_story_part(std::string_view xml) {
  size_t checked = 0;
  std::optional<size_t> bad;
  // Checks up to the first "<" from `to` on: a stretch that ends before an
  // ASCII byte ends on a character boundary in a valid part, and a sequence
  // it cuts short is invalid in the whole part too.
  auto check_to = [&](size_t to) {
    if (bad || to <= checked) return;
    if (to < xml.size())
      if (const void* lt = std::memchr(xml.data() + to, '<', xml.size() - to))
        to = static_cast<size_t>(static_cast<const char*>(lt) - xml.data());
      else
        to = xml.size();
    else
      to = xml.size();
    if (auto at = platform::invalid_utf8_offset(xml.substr(checked, to - checked))) bad = checked + *at;
    checked = to;
  };
  check_to(kStoryPiece);
  zip::StreamDeflater packer;
  std::string out;
  out.reserve(2 * kStoryPiece);
  StoryRewriter(xml, out).rewrite_in_pieces(section_hold_point(xml), kStoryPiece, [&](std::string& done, size_t pos) {
    check_to(pos + kStoryPiece);
    if (!bad) packer.add(done);
    done.clear();
  });
  check_to(xml.size());
  if (bad) return Err(platform::invalid_utf8_message(*bad));
  rewrite_section(out);
  return packer.finish({out});
}

Status check_utf8(std::string_view text) {
  if (auto bad = platform::invalid_utf8_offset(text)) return Err(platform::invalid_utf8_message(*bad));
  return {};
}

}  // namespace

std::string docx_text_content(std::string_view xml) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t start = xml.find("<w:t", pos);
    while (start != npos && start + 4 < xml.size() && xml[start + 4] != '>' && xml[start + 4] != ' ')
      start = xml.find("<w:t", start + 4);
    if (start == npos || start + 4 >= xml.size()) break;
    const size_t gt = xml.find('>', start + 4);
    if (gt == npos) break;
    const size_t close = xml.find(kTextEnd, gt + 1);
    if (close == npos) break;
    out.append(xml.substr(gt + 1, close - gt - 1));
    pos = close + 6;
  }
  return out;
}

std::string add_rtl_run_properties(std::string_view run) {
  std::string r(run);
  add_rtl_run_properties_to(r, 0);
  return r;
}

std::string split_run_piece(std::string_view prefix, std::string_view piece, std::string_view suffix) {
  if (piece.empty()) return {};
  std::string run;
  run.reserve(prefix.size() + piece.size() + suffix.size() + 32);
  append_preserving_start(run, prefix);
  run.append(piece);
  run.append(suffix);
  if (has_rtl_letters(piece)) add_rtl_run_properties_to(run, 0);
  return run;
}

std::string rtl_fix_story_part(std::string_view xml) {
  std::string out;
  // Right-to-left text about doubles in size (each run gains its properties):
  // room for that at once spares copying the whole part as it grows.
  out.reserve(2 * xml.size() + 1024);
  StoryRewriter(xml, out).rewrite();
  rewrite_section(out);
  return out;
}

std::string rtl_fix_numbering_part(std::string_view xml) {
  std::string out(xml);
  if (!hindi_numbers()) return out;
  constexpr std::string_view from = "<w:numFmt w:val=\"decimal\"";
  constexpr std::string_view to = "<w:numFmt w:val=\"hindiNumbers\"";
  for (size_t p = out.find(from); p != npos; p = out.find(from, p + to.size())) out.replace(p, from.size(), to);
  return out;
}

Result<std::string> rtl_fix_docx(std::string_view docx_bytes) {
  const zip::DosTime when = zip::kFixedDosTime;
  PARVEL_TRY(zip::Reader reader, zip::Reader::open_bytes(std::string(docx_bytes)));
  zip::Writer writer = zip::Writer::in_memory();
  const auto& entries = reader.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    PARVEL_TRY(std::string data, reader.read(i));
    const std::string& name = entries[i].name;
    if (name == kNumberingPart) {
      PARVEL_CHECK(check_utf8(data));
      data = rtl_fix_numbering_part(data);
    } else if (std::find(std::begin(kStoryParts), std::end(kStoryParts), name) != std::end(kStoryParts)) {
      PARVEL_TRY(const zip::DeflatedData fixed, deflate_fixed_story_part(data));
      PARVEL_CHECK(writer.add_deflated(name, fixed, when));
      continue;
    }
    PARVEL_CHECK(writer.add_deflated(name, data, when));
  }
  return writer.finish_to_bytes();
}

}  // namespace parvel::rtl
