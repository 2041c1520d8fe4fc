/*
 * Builds the parts of a DOCX package as XML strings and hands them to a zip writer. Runs and
 * paragraphs collect ready-made XML in their content, so text is made safe when it is added and
 * then copied through as it stands. The document hands out ids for footnotes, links and pictures
 * while the body is being written, and collect_parts later writes the matching relationships by
 * counting through the same lists. A body can stay in memory as text or be deflated piece by piece
 * through body_grew. In the second case packed_document closes the stream, and whatever the tail
 * depends on has to be set before that.
 */
#include "compile/docx_package.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backup/zip.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "platform/unicode.hpp"

namespace parvel::compile::docx {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Shared by the document, comments, footnotes and header parts, since the XML placed in them may
// use any of these prefixes. The mc:Ignorable entry names w14, so a reader that doesn't know that
// namespace skips its attributes, such as the paragraph ids in comments_xml, instead of rejecting
// the part.
std::string story_namespaces() {
  std::string s;
  s += " xmlns:w=\"" + std::string(kNsW) + "\"";
  s += " xmlns:r=\"" + std::string(kNsR) + "\"";
  s += " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""sv;
  s += " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""sv;
  s += " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""sv;
  s += " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""sv;
  s += " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"w14\""sv;
  return s;
}

// How a text is made safe for a part.
enum class SafeText {
  Escaped,  // character data or attribute value; line feeds and carriage returns kept
  Line,     // the same without line feeds and carriage returns
  Clean     // repaired and filtered only (field instructions, escaped by their builders)
};

// Bytes that need a look: C0 controls but tab, the markup characters, and
// the lead byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> kSpecialBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = c != '\t';
  t['&'] = t['<'] = t['>'] = t['"'] = t[0xEF] = true;
  return t;
}();

// The end of the stretch from `i` on, in whole words of eight bytes, that
// holds no byte of kSpecialBytes (and, with `stop_at_high`, no byte from 0x80
// up). A word with such a byte ends it, so the caller goes on byte by byte
// from there.
size_t skip_plain_words(std::string_view text, size_t i, bool stop_at_high) {
#if defined(__SSE2__)
  // Sixteen bytes at a time first, by the same rule.
  {
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                  quot = _mm_set1_epi8('"'), control = _mm_set1_epi8(0x1F),
                  ef = _mm_set1_epi8(static_cast<char>(0xEF));
    for (; i + 16 <= text.size(); i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, amp), _mm_cmpeq_epi8(x, lt)),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, gt), _mm_cmpeq_epi8(x, quot)));
      // SSE2 has no unsigned less-than for bytes, so the minimum with 0x1F is compared with the
      // byte itself: 0x0A stays 0x0A and matches, 0x41 becomes 0x1F and doesn't.
      special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_min_epu8(x, control), x));  // below 0x20
      // The mask taken below reads the top bit of each byte, so x itself already marks the bytes
      // from 0x80 up and needs no comparison.
      special = _mm_or_si128(special, stop_at_high ? x : _mm_cmpeq_epi8(x, ef));
      if (_mm_movemask_epi8(special) != 0) break;
    }
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // XOR with a repeated character turns a match into a zero byte, and subtracting one from it
  // borrows into its top bit. The borrow can also flag a byte above a real match, but a word
  // without a match gives 0, which is all the test below needs.
  auto zero_byte = [&](uint64_t x) { return (x - kOnes) & ~x & kHigh; };  // exact for the first one
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    // memcpy reads the eight bytes from any offset; a cast to a uint64_t pointer would need
    // aligned data.
    std::memcpy(&w, text.data() + i, sizeof w);
    uint64_t special = ((w - kOnes * 0x20) & ~w & kHigh) | zero_byte(w ^ (kOnes * '&')) |
                       zero_byte(w ^ (kOnes * '<')) | zero_byte(w ^ (kOnes * '>')) | zero_byte(w ^ (kOnes * '"'));
    special |= stop_at_high ? (w & kHigh) : zero_byte(w ^ (kOnes * 0xEF));
    if (special) break;
  }
  return i;
}

// Appends the text made safe (see docx_xml_text): ill-formed UTF-8 replaced
// by U+FFFD, C0 controls other than tab (and, unless kept, line feeds and
// carriage returns), U+FFFE and U+FFFF left out, markup characters escaped
// unless the mode is Clean. Plain stretches are copied whole.
void append_safe(std::string& out, std::string_view text, SafeText mode) {
  // Most text is ASCII without a byte that needs a look: it is copied whole,
  // and ASCII needs no UTF-8 check.
  size_t first = skip_plain_words(text, 0, true);
  bool ascii = true;
  for (; first < text.size(); ++first) {
    const auto c = static_cast<unsigned char>(text[first]);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (kSpecialBytes[c]) break;
  }
  if (first == text.size()) {
    out.append(text);
    return;
  }
  // The first loop may have stopped at a markup character with non-ASCII text still ahead, so the
  // rest is checked too before the UTF-8 test is skipped.
  for (size_t i = first; ascii && i < text.size(); ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  std::string repaired;
  if (!ascii && platform::invalid_utf8_offset(text)) {
    // The repaired string is declared outside this block because text becomes a view into it and
    // is read until the end of the function. Offsets found in the old text no longer hold, hence
    // the restart from 0.
    repaired = platform::to_valid_utf8(text);
    text = repaired;
    first = 0;
  }
  const bool escape = mode != SafeText::Clean;
  // Clean drops line feeds and carriage returns just as Line does; Escaped is the one mode that
  // keeps them.
  const bool keep_breaks = mode == SafeText::Escaped;
  // Starts at 0 and not at first, so the plain beginning that was skipped over is still copied
  // with the first stretch or by the final append.
  size_t plain = 0;  // start of the stretch not yet copied
  // The word scan is tried at multiples of eight only. After a word that holds a special byte the
  // loop goes through it singly, without repeating a scan that would stop at once.
  for (size_t i = first; i < text.size(); ++i) {
    // Whole plain words at once, then on byte by byte.
    if ((i & 7) == 0 && (i = skip_plain_words(text, i, false)) >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kSpecialBytes[c]) continue;
    std::string_view replacement;
    size_t skip = 1;
    // A control character leaves the replacement empty, so the copy below drops it and joins the
    // text on both sides.
    if (c < 0x20) {
      if (keep_breaks && (c == '\n' || c == '\r')) continue;
    } else if (c == 0xEF) {
      // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
      if (!(i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)))
        continue;
      skip = 3;
    } else {
      if (!escape) continue;
      replacement = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&quot;";
    }
    out.append(text.substr(plain, i - plain));
    out += replacement;
    // The loop adds one more itself: for a three-byte sequence i moves by two here, and plain then
    // points to the byte after the sequence.
    i += skip - 1;
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

void append_num(std::string& out, int64_t v) {
  // The longest int64_t, the lowest negative one, takes 20 characters with its sign, so the
  // conversion can't run out of room and its error code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// <name w:val="value" />
void append_val_el(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += " w:val=\""sv;
  append_safe(out, value, SafeText::Line);
  out += "\" />"sv;
}

void append_val_el(std::string& out, std::string_view name, int64_t value) {
  out += '<';
  out += name;
  out += " w:val=\""sv;
  append_num(out, value);
  out += "\" />"sv;
}

// <w:t> (or <w:t xml:space="preserve"> when the text starts or ends in a
// space or tab), the text with its line breaks removed, </w:t>.
void append_text_element(std::string& out, std::string_view text) {
  constexpr std::string_view plain_tag = "<w:t>";
  const size_t tag = out.size();
  out += plain_tag;
  const size_t start = out.size();
  append_safe(out, text, SafeText::Line);
  if (out.size() > start) {
    auto outer = [](char c) { return c == ' ' || c == '\t'; };
    if (outer(out[start]) || outer(out.back())) out.replace(tag, plain_tag.size(), "<w:t xml:space=\"preserve\">");
  }
  out += "</w:t>"sv;
}

// The text as text elements, each line break in it (a line feed, a carriage
// return, or the two together) a <w:br /> between them, so that the lines of
// code and verse stay lines.
void append_text_lines(std::string& out, std::string_view text) {
  size_t cut = text.find_first_of("\r\n");
  if (cut == std::string_view::npos) return append_text_element(out, text);
  for (;;) {
    if (cut > 0) append_text_element(out, text.substr(0, cut));
    if (cut == text.size()) return;
    out += "<w:br />"sv;
    text.remove_prefix(cut + (text.substr(cut, 2) == "\r\n" ? 2 : 1));
    cut = std::min(text.find_first_of("\r\n"), text.size());
  }
}

// WordprocessingML fixes the order of the children of w:rPr, so a new property has to go in at its
// place in the schema and not simply at the end. It also has to be added to RunProps::empty, or a
// run with just that property is written without it.
void append_run_props(std::string& s, const RunProps& p) {
  if (p.empty()) return;
  s += "<w:rPr>"sv;
  if (p.style) append_val_el(s, "w:rStyle", *p.style);
  if (p.font_ascii || p.font_hansi || p.font_cs) {
    s += "<w:rFonts"sv;
    if (p.font_ascii) {
      s += " w:ascii=\""sv;
      append_safe(s, *p.font_ascii, SafeText::Line);
      s += '"';
    }
    if (p.font_hansi) {
      s += " w:hAnsi=\""sv;
      append_safe(s, *p.font_hansi, SafeText::Line);
      s += '"';
    }
    if (p.font_cs) {
      s += " w:cs=\""sv;
      append_safe(s, *p.font_cs, SafeText::Line);
      s += '"';
    }
    s += " />"sv;
  }
  // The forms ending in Cs, here and for italic and size, cover complex scripts such as Arabic and
  // Hebrew, which don't follow the plain ones.
  if (p.bold) s += "<w:b /><w:bCs />"sv;
  if (p.italic) s += "<w:i /><w:iCs />"sv;
  if (p.strike) s += "<w:strike />"sv;
  if (p.no_proof) s += "<w:noProof />"sv;
  if (p.color) append_val_el(s, "w:color", *p.color);
  if (p.size) {
    // Sizes are in half-points: 24 means 12 pt.
    append_val_el(s, "w:sz", *p.size);
    append_val_el(s, "w:szCs", *p.size);
  }
  if (p.underline) s += "<w:u w:val=\"single\" />"sv;
  if (p.lang) append_val_el(s, "w:lang", *p.lang);
  s += "</w:rPr>"sv;
}

// The children of w:pPr have a fixed schema order too, so the sequence of these blocks matters.
// Styles use the same function for their paragraph properties, which keeps a style and a direct
// setting alike.
void append_paragraph_props(std::string& s, const Paragraph& p) {
  constexpr std::string_view open = "<w:pPr>";
  const size_t mark = s.size();
  s += open;
  if (p.style) append_val_el(s, "w:pStyle", *p.style);
  if (p.page_break_before) s += "<w:pageBreakBefore />"sv;
  if (p.numbering) {
    s += "<w:numPr>"sv;
    // The pair holds the numbering instance first and the level second, while the schema wants the
    // level written first.
    append_val_el(s, "w:ilvl", p.numbering->second);
    append_val_el(s, "w:numId", p.numbering->first);
    s += "</w:numPr>"sv;
  }
  if (!p.tabs.empty()) {
    s += "<w:tabs>"sv;
    for (const TabStop& t : p.tabs) {
      s += "<w:tab w:val=\""sv;
      s += t.kind;
      s += "\" w:pos=\""sv;
      append_num(s, t.position);
      s += "\" />"sv;
    }
    s += "</w:tabs>"sv;
  }
  if (p.bidi) s += "<w:bidi />"sv;
  if (p.line) {
    s += "<w:spacing w:line=\""sv;
    // With lineRule "auto" the value counts 240ths of a line, so 240 is single spacing and 480
    // double.
    append_num(s, *p.line);
    s += "\" w:lineRule=\"auto\" />"sv;
  }
  if (p.ind_left || p.ind_hanging || p.ind_first_line) {
    s += "<w:ind"sv;
    auto attr = [&](std::string_view name, int32_t v) {
      s += name;
      append_num(s, v);
      s += '"';
    };
    if (p.ind_left) attr(" w:left=\"", *p.ind_left);
    if (p.ind_hanging) attr(" w:hanging=\"", *p.ind_hanging);
    if (p.ind_first_line) attr(" w:firstLine=\"", *p.ind_first_line);
    s += " />"sv;
  }
  if (p.align) append_val_el(s, "w:jc", *p.align);
  if (p.outline_level) append_val_el(s, "w:outlineLvl", *p.outline_level);
  // If nothing was added after the opening tag, it is taken back, so a paragraph without
  // properties carries no empty w:pPr.
  if (s.size() == mark + open.size()) {
    s.resize(mark);
    return;
  }
  s += "</w:pPr>"sv;
}

std::string val_el(std::string_view name, std::string_view value) {
  std::string s;
  append_val_el(s, name, value);
  return s;
}

std::string num(int64_t v) { return std::to_string(v); }

// Takes each extension once, since a package may declare only one default type per extension;
// collect_parts removes the repeats. The flags must match the parts really written, because an
// override has to name an existing part.
std::string content_types(bool has_header, bool has_app, const std::vector<std::string>& media_ext) {
  std::string s(kXmlHead);
  s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"sv;
  s += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"sv;
  s += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"sv;
  for (const std::string& ext : media_ext) {
    // The media type differs from the extension in two cases: jpg gives image/jpeg and svg gives
    // image/svg+xml. Others, such as png, are used as they are.
    const std::string type = ext == "jpg" ? "jpeg" : ext == "svg" ? "svg+xml" : ext;
    s += "<Default Extension=\"" + ext + "\" ContentType=\"image/" + type + "\"/>";
  }
  const std::string wml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  auto over = [&](std::string_view part, std::string_view type) {
    s += "<Override PartName=\"" + std::string(part) + "\" ContentType=\"" + std::string(type) + "\"/>";
  };
  over("/word/document.xml", wml + "document.main+xml");
  over("/word/styles.xml", wml + "styles+xml");
  over("/word/settings.xml", wml + "settings+xml");
  over("/word/numbering.xml", wml + "numbering+xml");
  over("/word/comments.xml", wml + "comments+xml");
  over("/word/footnotes.xml", wml + "footnotes+xml");
  if (has_header) {
    over("/word/header1.xml", wml + "header+xml");
    over("/word/header2.xml", wml + "header+xml");
  }
  over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  if (has_app) over("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  s += "</Types>"sv;
  return s;
}

}  // namespace

std::string docx_xml_text(std::string_view text) {
  std::string out;
  append_safe(out, text, SafeText::Escaped);
  return out;
}

// Leaves the markup characters alone, for text that is escaped at another step. Escaping here as
// well would turn an already written "&amp;" into "&amp;amp;".
std::string docx_xml_clean(std::string_view text) {
  std::string out;
  append_safe(out, text, SafeText::Clean);
  return out;
}

std::string docx_xml_line(std::string_view text) {
  std::string out;
  append_safe(out, text, SafeText::Line);
  return out;
}

// Decides whether append_run_props writes anything at all, so it has to cover every property
// written there.
bool RunProps::empty() const {
  return !style && !font_ascii && !font_hansi && !font_cs && !size && !bold && !italic && !strike && !underline && !color &&
         !lang && !no_proof;
}

// Line breaks in the text are dropped here, which joins the words on both sides; use lines or
// code_lines where they have to survive.
Run& Run::text(std::string_view t) {
  append_text_element(content, t);
  return *this;
}
Run& Run::lines(std::string_view t) {
  append_text_lines(content, t);
  return *this;
}
// Like lines, but tabs become tab elements and the text elements all preserve their spaces, so
// indentation holds. For "a\tb\r\nc" the result is a, tab, b, break, c.
Run& Run::code_lines(std::string_view code) {
  size_t start = 0;
  for (size_t i = 0; i <= code.size(); ++i) {
    // One step past the end acts as a line feed, so the last stretch is written by the same code;
    // the loop leaves before a break is added for it.
    const char c = i < code.size() ? code[i] : '\n';
    if (c != '\n' && c != '\r' && c != '\t') continue;
    if (i > start) {
      content += "<w:t xml:space=\"preserve\">"sv;
      append_safe(content, code.substr(start, i - start), SafeText::Line);
      content += "</w:t>"sv;
    }
    start = i + 1;
    if (i == code.size()) break;
    if (c == '\t') {
      content += "<w:tab />"sv;
    } else if (c == '\n' || i + 1 >= code.size() || code[i + 1] != '\n') {
      content += "<w:br />"sv;  // a carriage return before a line feed is part of one break
    }
  }
  return *this;
}
Run& Run::line_break() {
  content += "<w:br w:type=\"textWrapping\" />"sv;
  return *this;
}
Run& Run::page_break() {
  content += "<w:br w:type=\"page\" />"sv;
  return *this;
}
Run& Run::tab() {
  content += "<w:tab />"sv;
  return *this;
}
// A complex field runs from begin through the instruction, then separate and a stored result if
// there is one, to end, all inside this run. The dirty flag asks the word processor to update the
// field when it opens the file. The instruction isn't escaped here, so markup characters in it
// must be escaped already.
Run& Run::field(std::string_view instruction, bool dirty, std::optional<std::string_view> result) {
  content += dirty ? "<w:fldChar w:fldCharType=\"begin\" w:dirty=\"true\" />" : "<w:fldChar w:fldCharType=\"begin\" />";
  content += "<w:instrText xml:space=\"preserve\">"sv;
  append_safe(content, instruction, SafeText::Clean);
  content += "</w:instrText>"sv;
  if (result) {
    content += "<w:fldChar w:fldCharType=\"separate\" />"sv;
    append_text_element(content, *result);
  }
  content += "<w:fldChar w:fldCharType=\"end\" />"sv;
  return *this;
}
// The id has to come from Document::new_footnote, or the reference points to no note in the
// footnotes part.
Run& Run::footnote_reference(uint32_t id) {
  content += "<w:footnoteReference w:id=\""sv;
  append_num(content, id);
  content += "\" />"sv;
  return *this;
}
Run& Run::comment_reference(uint32_t id) {
  content += "<w:commentReference w:id=\""sv;
  append_num(content, id);
  content += "\" />"sv;
  return *this;
}
// Nothing is checked or escaped: the XML must be well-formed and allowed inside a run, like the
// drawing that add_picture returns.
Run& Run::raw(std::string_view xml) {
  content += xml;
  return *this;
}
void Run::append_xml(std::string& out) const {
  out += "<w:r>"sv;
  append_run_props(out, props);
  out += content;
  out += "</w:r>"sv;
}

// Leaves the run open. append_text_run_end adds the text and closes it, and the two together write
// the same bytes as a Run with these properties filled through lines.
void append_run_start(std::string& out, const RunProps& props) {
  out += "<w:r>"sv;
  append_run_props(out, props);
}

void append_text_run_end(std::string& out, std::string_view text) {
  append_text_lines(out, text);
  out += "</w:r>"sv;
}

void append_text_run(std::string& out, const RunProps& props, std::string_view text) {
  append_run_start(out, props);
  append_text_run_end(out, text);
}

std::string Run::xml() const {
  std::string s;
  append_xml(s);
  return s;
}

// Writes the opening tag and the properties without the content; whoever calls it directly has to
// add the runs and the closing </w:p>.
void Paragraph::append_start(std::string& out) const {
  out += "<w:p>"sv;
  append_paragraph_props(out, *this);
}

void Paragraph::append_xml(std::string& out) const {
  append_start(out);
  out += content;
  out += "</w:p>"sv;
}

std::string Paragraph::xml() const {
  std::string s;
  append_xml(s);
  return s;
}

// Ids start at 1 because footnotes_xml uses -1 and 0 for the two separator notes. The id is also
// the position in the list plus one, which footnote relies on, so notes must not be removed or
// reordered.
uint32_t Document::new_footnote() {
  const uint32_t id = static_cast<uint32_t>(footnotes_.size()) + 1;
  footnotes_.push_back(Footnote{id, {}});
  return id;
}
// An id of 0 wraps around to a huge index, and at throws for it as for any id not yet handed out.
Footnote& Document::footnote(uint32_t id) { return footnotes_.at(id - 1); }
void Document::add_comment(Comment c) { comments_.push_back(std::move(c)); }
// The id carries the position in the list, and collect_parts builds the same "rIdLink1",
// "rIdLink2" from it. A target added twice gets two ids. It is stored as given and escaped when
// the relationships are written.
std::string Document::add_hyperlink(std::string_view target) {
  hyperlinks_.emplace_back(target);
  return "rIdLink" + num(static_cast<int64_t>(hyperlinks_.size()));
}

// The picture is drawn from the rewritten SVG, and that same text is returned beside the PNG, so
// both forms show one drawing. A failure in either step gives nullopt without saying which.
std::optional<DrawnCopy> drawn_copy(std::string_view svg) {
  auto rewritten = platform::rewrite_svg(svg);
  if (!rewritten.ok()) return std::nullopt;
  auto drawn = platform::draw_rewritten_svg(rewritten->svg);
  if (!drawn.ok()) return std::nullopt;
  return DrawnCopy{std::move(drawn->png), drawn->width, drawn->height, std::move(rewritten->svg)};
}

// Stores the bytes and returns the w:drawing element, which the caller has to place in a run. cx
// and cy are in EMU, 914400 to the inch. If the element goes into a footnote, notes_hold_pictures
// must be set, because the footnotes part looks up its ids in its own relationships.
std::string Document::add_picture(std::string bytes, std::string_view extension, int64_t cx, int64_t cy,
                                  std::string_view description, std::string svg) {
  const uint32_t n = static_cast<uint32_t>(media_.size()) + 1;
  media_.push_back(Media{"image" + num(n) + "." + std::string(extension), std::move(bytes)});
  const std::string rel = "rIdImg" + num(n);
  // A drawing goes beside its picture: word processors that read drawings
  // show it, the others the picture.
  std::string drawing_ext;
  if (!svg.empty()) {
    // The drawing takes the next number in the same list: a first picture with an SVG gives image1
    // and image2.svg under rIdImg1 and rIdImg2, and the picture after it starts at 3. The
    // relationship ids are counted from list positions, so the SVG must directly follow its
    // picture.
    media_.push_back(Media{"image" + num(n + 1) + ".svg", std::move(svg)});
    drawing_ext = "<a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\"><asvg:svgBlip "
                  "xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" r:embed=\"rIdImg" +
                  num(n + 1) + "\" /></a:ext></a:extLst>";
  }
  // Counts pictures and not media entries, so a picture with an SVG uses one drawing id but two
  // media numbers.
  const uint32_t pr = next_doc_pr_++;
  const std::string ext = "<wp:extent cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" />";
  std::string s = "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">" + ext;
  s += "<wp:docPr id=\"" + num(pr) + "\" name=\"Picture " + num(pr) + "\"";
  if (!description.empty()) s += " descr=\"" + docx_xml_line(description) + "\"";
  s += " />"sv;
  s += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"sv;
  s += "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + num(pr) + "\" name=\"image" + num(n) + "\" /><pic:cNvPicPr />";
  s += "</pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rel + "\"";
  s += drawing_ext.empty() ? " />" : ">" + drawing_ext + "</a:blip>";
  s += "<a:stretch><a:fillRect /></a:stretch>"sv;
  s += "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\" /><a:ext cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
       "\" /></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst /></a:prstGeom></pic:spPr></pic:pic>";
  s += "</a:graphicData></a:graphic></wp:inline></w:drawing>"sv;
  return s;
}

std::string Document::document_head() const {
  std::string s(kXmlHead);
  s += "<w:document" + story_namespaces() + "><w:body>";
  return s;
}

// Reads the header and the page measures when it is called, so for a body deflated as it grows
// they can still be set until packed_document first runs. The measures are in twentieths of a
// point: 1440 is one inch. The section properties must be the last child of the body.
std::string Document::document_tail() const {
  std::string s = "<w:sectPr>";
  if (header_) {
    s += "<w:headerReference w:type=\"default\" r:id=\"rIdHeader1\" />"sv;
    s += "<w:headerReference w:type=\"first\" r:id=\"rIdHeader2\" />"sv;
  }
  s += "<w:pgSz w:w=\"" + num(page_width) + "\" w:h=\"" + num(page_height) + "\" />";
  s += "<w:pgMar w:top=\"" + num(margin) + "\" w:right=\"" + num(margin) + "\" w:bottom=\"" + num(margin) +
       "\" w:left=\"" + num(margin) + "\" w:header=\"" + num(header_distance) + "\" w:footer=\"" +
       num(footer_distance) + "\" w:gutter=\"0\" />";
  s += "<w:cols w:space=\"720\" />"sv;
  // Without w:titlePg the "first" header is ignored and page one would show the default header.
  // With it, page one gets header2.xml, which holds an empty paragraph.
  if (header_) s += "<w:titlePg />"sv;
  s += "<w:docGrid w:linePitch=\"360\" />"sv;
  s += "</w:sectPr></w:body></w:document>"sv;
  return s;
}

// A long body is deflated as it grows, piece by piece: the text is never
// held whole, and the memory of one piece serves for the next.
void Document::body_grew() {
  if (packed_) return;
  if (!packer_) {
    packer_ = std::make_unique<zip::StreamDeflater>();
    packer_->add(document_head());
  }
  packer_->add(body_);
  body_.clear();
}

Result<const zip::DeflatedData*> Document::packed_document() const {
  if (!packer_) return Err("the document part is not deflated as it grows");
  // Finishing adds what is left in body_ since the last piece, then the tail. The outcome is kept,
  // an error as well, so the stream is closed once and later calls give the same answer. The
  // returned pointer refers to this stored value and is good only as long as the document holds
  // it.
  if (!packed_) packed_ = packer_->finish({body_, document_tail()});
  if (!packed_->ok()) return Err(packed_->error());
  return &packed_->value();
}

// For a body deflated as it grew, asking for the text closes the stream, so it belongs after the
// last addition. If deflating or inflating fails, the result is an empty string; add_parts calls
// packed_document itself and returns its error.
std::string Document::document_xml() const {
  if (packer_) {
    // The body was deflated as it grew: its text comes back from there.
    auto packed = packed_document();
    if (!packed.ok()) return {};
    return zip::inflated(*packed.value()).value_or(std::string());
  }
  std::string s = document_head();
  s.reserve(body_.size() + 2048);
  s += body_;
  s += document_tail();
  return s;
}

std::string Document::styles_xml() const {
  std::string s(kXmlHead);
  s += "<w:styles xmlns:w=\"" + std::string(kNsW) + "\">";
  // With no styles of its own the document gets an empty style sheet, without Normal or the
  // footnote reference style; paragraphs can still name style ids.
  if (!styles.empty()) {
    s += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\" /></w:style>"sv;
    s += "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\" />"
         "<w:rPr><w:vertAlign w:val=\"superscript\" /></w:rPr></w:style>";
  }
  for (const Style& st : styles) {
    s += "<w:style w:type=\"paragraph\" w:styleId=\"" + docx_xml_line(st.id) + "\">";
    s += val_el("w:name", st.name) + val_el("w:basedOn", st.based_on);
    Paragraph props = st.props;
    // Works on a copy. A style definition can't hold w:pStyle, and its parent is given by
    // w:basedOn above instead.
    props.style.reset();
    append_paragraph_props(s, props);
    append_run_props(s, st.run);
    s += "</w:style>"sv;
  }
  s += "</w:styles>"sv;
  return s;
}

// The schema wants all abstract definitions before the instances. A paragraph names an instance
// id, which leads to its abstract numbering, where the position in levels is the level number,
// starting at 0.
std::string Document::numbering_xml() const {
  std::string s(kXmlHead);
  s += "<w:numbering xmlns:w=\"" + std::string(kNsW) + "\">";
  for (const AbstractNumbering& a : abstract_numberings) {
    s += "<w:abstractNum w:abstractNumId=\"" + num(a.id) + "\"><w:multiLevelType w:val=\"hybridMultilevel\" />";
    for (size_t n = 0; n < a.levels.size(); ++n) {
      const auto& l = a.levels[n];
      s += "<w:lvl w:ilvl=\"" + num(static_cast<int64_t>(n)) + "\">" + val_el("w:start", "1") +
           val_el("w:numFmt", l.format) + val_el("w:lvlText", l.text) + val_el("w:lvlJc", "left");
      s += "<w:pPr><w:ind w:left=\"" + num(l.left) + "\" w:hanging=\"" + num(l.hanging) + "\" /></w:pPr></w:lvl>";
    }
    s += "</w:abstractNum>"sv;
  }
  for (const auto& [id, abstract] : numbering_instances) {
    s += "<w:num w:numId=\"" + num(id) + "\">" + val_el("w:abstractNumId", num(abstract)) + "</w:num>";
  }
  s += "</w:numbering>"sv;
  return s;
}

std::string Document::comments_xml() const {
  std::string s(kXmlHead);
  s += "<w:comments" + story_namespaces() + ">";
  for (const Comment& c : comments_) {
    s += "<w:comment w:id=\"" + num(c.id) + "\" w:author=\"" + docx_xml_line(c.author) + "\" w:date=\"" +
         docx_xml_line(c.date) + "\">";
    Run r;
    // The comment becomes one paragraph with one run, and line breaks in its text are dropped.
    r.text(c.text);
    s += "<w:p w14:paraId=\"" + docx_xml_line(c.para_id) + "\" w14:textId=\"77777777\">" + r.xml() + "</w:p>";
    s += "</w:comment>"sv;
  }
  s += "</w:comments>"sv;
  return s;
}

std::string Document::footnotes_xml() const {
  std::string s(kXmlHead);
  s += "<w:footnotes" + story_namespaces() + ">";
  // The two separator notes are always present, since the settings part refers to their ids -1 and
  // 0.
  s += "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator /></w:r></w:p></w:footnote>"sv;
  s += "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator /></w:r></w:p>"
       "</w:footnote>";
  for (const Footnote& f : footnotes_) {
    s += "<w:footnote w:id=\"" + num(f.id) + "\">";
    // A note can hold paragraph objects, ready XML or both; the objects are written first.
    for (const Paragraph& p : f.paragraphs) p.append_xml(s);
    s += f.xml;
    s += "</w:footnote>"sv;
  }
  s += "</w:footnotes>"sv;
  return s;
}

std::vector<Document::Part> Document::parts() const { return collect_parts(true); }

// Every part in package order; the document part's text only when asked for
// (the package takes it deflated).
std::vector<Document::Part> Document::collect_parts(bool document_text) const {
  std::vector<Part> out;
  std::vector<std::string> exts;
  for (const Media& m : media_) {
    const std::string ext = m.name.substr(m.name.rfind('.') + 1);
    // A linear search keeps the extensions in order of first use, so the content types come out
    // the same for the same pictures.
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) exts.push_back(ext);
  }
  out.push_back({"[Content_Types].xml", content_types(header_.has_value(), application.has_value(), exts)});
  out.push_back({"_rels/.rels",
                 std::string(kXmlHead) +
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelBase) +
                     "officeDocument\" Target=\"word/document.xml\"/>"
                     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
                     "metadata/core-properties\" Target=\"docProps/core.xml\"/>" +
                     (application ? "<Relationship Id=\"rId3\" Type=\"" + std::string(kRelBase) +
                                        "extended-properties\" Target=\"docProps/app.xml\"/>"
                                  : std::string()) +
                     "</Relationships>"});
  std::string rels(kXmlHead);
  rels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"sv;
  // Ids and types are written as given and must be plain text; the target is escaped, since link
  // addresses often contain "&". External marks a target outside the package, which hyperlinks
  // need and package parts must not have.
  auto rel = [&](std::string_view id, std::string_view type, std::string_view target, bool external) {
    rels += "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(kRelBase) + std::string(type) +
            "\" Target=\"" + docx_xml_line(target) + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
  };
  rel("rIdStyles", "styles", "styles.xml", false);
  rel("rIdSettings", "settings", "settings.xml", false);
  rel("rIdNumbering", "numbering", "numbering.xml", false);
  rel("rIdComments", "comments", "comments.xml", false);
  rel("rIdFootnotes", "footnotes", "footnotes.xml", false);
  if (header_) {
    rel("rIdHeader1", "header", "header1.xml", false);
    rel("rIdHeader2", "header", "header2.xml", false);
  }
  for (size_t i = 0; i < hyperlinks_.size(); ++i) {
    rel("rIdLink" + num(static_cast<int64_t>(i + 1)), "hyperlink", hyperlinks_[i], true);
  }
  for (size_t i = 0; i < media_.size(); ++i) {
    // Counts all media entries, SVG copies included, and so arrives at the ids that add_picture
    // has already written into the body.
    rel("rIdImg" + num(static_cast<int64_t>(i + 1)), "image", "media/" + media_[i].name, false);
  }
  rels += "</Relationships>"sv;
  out.push_back({"word/_rels/document.xml.rels", std::move(rels)});
  if (notes_hold_pictures) {
    std::string notes(kXmlHead);
    notes += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"sv;
    // Lists all the media, not just those used in notes, so that an rIdImg number means the same
    // picture in the body and in the notes.
    for (size_t i = 0; i < media_.size(); ++i)
      notes += "<Relationship Id=\"rIdImg" + num(static_cast<int64_t>(i + 1)) + "\" Type=\"" + std::string(kRelBase) +
               "image\" Target=\"media/" + docx_xml_line(media_[i].name) + "\"/>";
    notes += "</Relationships>"sv;
    out.push_back({"word/_rels/footnotes.xml.rels", std::move(notes)});
  }
  // When the text isn't wanted and the body was deflated, an empty string holds the place, so the
  // part keeps its position and add_parts can put the deflated data there. A body kept in memory
  // is written out as text either way.
  out.push_back({"word/document.xml", document_text || !packer_ ? document_xml() : std::string()});
  out.push_back({"word/styles.xml", styles_xml()});
  out.push_back({"word/settings.xml",
                 std::string(kXmlHead) + "<w:settings xmlns:w=\"" + std::string(kNsW) +
                     "\"><w:footnotePr><w:footnote w:id=\"-1\" /><w:footnote w:id=\"0\" /></w:footnotePr>"
                     "</w:settings>"});
  out.push_back({"word/numbering.xml", numbering_xml()});
  out.push_back({"word/comments.xml", comments_xml()});
  out.push_back({"word/footnotes.xml", footnotes_xml()});
  if (header_) {
    const std::string head = std::string(kXmlHead) + "<w:hdr" + story_namespaces() + ">";
    out.push_back({"word/header1.xml", head + header_->xml() + "</w:hdr>"});
    out.push_back({"word/header2.xml", head + "<w:p></w:p></w:hdr>"});
  }
  std::string core(kXmlHead);
  core += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
  if (title) core += "<dc:title>" + docx_xml_line(*title) + "</dc:title>";
  if (creator) {
    core += "<dc:creator>" + docx_xml_line(*creator) + "</dc:creator>";
    core += "<cp:lastModifiedBy>" + docx_xml_line(*creator) + "</cp:lastModifiedBy>";
  }
  core += "</cp:coreProperties>"sv;
  out.push_back({"docProps/core.xml", std::move(core)});
  if (application) {
    out.push_back({"docProps/app.xml", std::string(kXmlHead) +
                                           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                           "extended-properties\"><Application>" +
                                           docx_xml_line(*application) + "</Application></Properties>"});
  }
  for (const Media& m : media_) out.push_back({"word/media/" + m.name, m.bytes});
  return out;
}

// One fixed time is used for all entries, so the clock has no influence on the bytes of the file.
Status Document::add_parts(zip::Writer& w) const {
  const zip::DosTime when = zip::kFixedDosTime;
  for (const auto& p : collect_parts(false)) {
    if (p.name == "word/document.xml" && packer_) {
      // Takes the deflated body directly, without inflating it again, and passes on any error from
      // the deflater.
      PARVEL_TRY(const zip::DeflatedData* document, packed_document());
      PARVEL_CHECK(w.add_deflated(p.name, *document, when));
    } else {
      PARVEL_CHECK(w.add_deflated(p.name, p.xml, when));
    }
  }
  return {};
}

// Also finishes the archive, so the caller can't add further entries to the writer afterwards.
Status Document::write_into(zip::Writer& w) const {
  PARVEL_CHECK(add_parts(w));
  return w.finish();
}

Result<std::string> Document::to_bytes() const {
  zip::Writer w = zip::Writer::in_memory();
  PARVEL_CHECK(add_parts(w));
  return w.finish_to_bytes();
}

}  // namespace parvel::compile::docx
