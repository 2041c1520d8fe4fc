#include "rtl/docx_rtl.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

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

constexpr std::string_view kStoryParts[] = {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"};
constexpr std::string_view kNumberingPart = "word/numbering.xml";

bool contains(std::string_view s, std::string_view what) { return s.find(what) != npos; }

bool hindi_numbers() { return digit_style_cell() > 1; }

// Letters below U+0800 (the code points of one and two UTF-8 bytes, which
// hold the Hebrew and Arabic letters), looked up once instead of per character.
const std::bitset<0x800>& two_byte_letters() {
  static const std::bitset<0x800> table = [] {
    std::bitset<0x800> t;
    for (char32_t c = 0; c < 0x800; ++c) t[c] = is_letter(c);
    return t;
  }();
  return table;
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

inline bool letter(const std::bitset<0x800>& low, char32_t c) { return c < 0x800 ? low[c] : is_letter(c); }

// Start of the next "<w:t>" or "<w:t ..." element at or after `from`.
size_t find_text_start(std::string_view s, size_t from) {
  for (;;) {
    size_t p = s.find("<w:t", from);
    if (p == npos || p + 4 >= s.size()) return npos;
    char next = s[p + 4];
    if (next == '>' || next == ' ') return p;
    from = p + 4;
  }
}

// The position after an entity reference that starts at i ("&" to the next
// ";"; the rest of the text when no ";" follows).
size_t skip_entity(std::string_view s, size_t i) {
  size_t semi = s.find(';', i);
  return semi == npos ? s.size() : semi + 1;
}

// Direction of the first letter, entity references skipped.
TextDirection first_strong_direction_xml(std::string_view text) {
  const auto& low = two_byte_letters();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      i = skip_entity(text, i);
      continue;
    }
    char32_t c = next_code_point(text, i);
    if (letter(low, c)) return in_rtl_range(c) ? TextDirection::Rtl : TextDirection::Ltr;
  }
  return TextDirection::Neutral;
}

// The pieces of a run's text: runs of left-to-right letters (with what lies
// between them) alternate with the rest; empty pieces are left out.
std::vector<std::string_view> split_directional_pieces(std::string_view content) {
  const auto& low = two_byte_letters();
  std::vector<std::pair<size_t, size_t>> segments;
  bool open = false;
  size_t seg_start = 0, seg_end = 0;
  size_t i = 0;
  while (i < content.size()) {
    if (content[i] == '&') {
      i = skip_entity(content, i);
      continue;
    }
    size_t start = i;
    char32_t c = next_code_point(content, i);
    if (!letter(low, c)) continue;
    if (in_rtl_range(c)) {
      if (open) segments.emplace_back(seg_start, seg_end);
      open = false;
    } else {
      if (!open) seg_start = start;
      open = true;
      seg_end = i;
    }
  }
  if (open) segments.emplace_back(seg_start, seg_end);

  std::vector<std::string_view> pieces;
  auto push = [&](size_t a, size_t b) {
    if (b > a) pieces.push_back(content.substr(a, b - a));
  };
  size_t prev = 0;
  for (const auto& [a, b] : segments) {
    push(prev, a);
    push(a, b);
    prev = b;
  }
  push(prev, content.size());
  return pieces;
}

// A start tag that closes itself ("<w:p />"): an element without content.
bool is_empty_element(std::string_view s, size_t start) {
  size_t gt = s.find('>', start);
  return gt != npos && gt > start && s[gt - 1] == '/';
}

void rewrite_run(std::string_view run, std::string& out) {
  if (!has_rtl_letters(docx_text_content(run))) {
    out.append(run);
    return;
  }
  const size_t text_start = find_text_start(run, 0);
  const size_t first_close = run.find("</w:t>");
  if (text_start == npos || first_close == npos) {
    out += add_rtl_run_properties(run);
    return;
  }
  const size_t gt = run.find('>', text_start + 4);
  const size_t close = gt == npos ? npos : run.find("</w:t>", gt + 1);
  if (close == npos || contains(run.substr(first_close + 6), "<w:t")) {
    out += add_rtl_run_properties(run);
    return;
  }
  std::string_view prefix = run.substr(0, gt + 1);
  std::string_view content = run.substr(gt + 1, close - gt - 1);
  std::string_view suffix = run.substr(close);
  for (std::string_view piece : split_directional_pieces(content)) out += split_run_piece(prefix, piece, suffix);
}

// Which of the two start forms ("<w:x>" and "<w:x ...") begins the next element.
enum class StartRule {
  Earliest,   // whichever comes first
  PlainFirst  // "<w:x>" while the rest holds one; the other form only after that
};

// Copies `text` to `out`, handing each element named `name` (from its start
// tag up to and including the first "</name>" after it) to `handle`, which
// appends its rewritten form. An element written empty ("<w:x />") and an
// element whose end tag is missing are copied as they stand.
template <class Handle>
void rewrite_elements(std::string_view text, std::string_view name, StartRule rule, std::string& out,
                      Handle handle) {
  const std::string plain = "<" + std::string(name) + ">";
  const std::string with_attrs = "<" + std::string(name) + " ";
  const std::string end_tag = "</" + std::string(name) + ">";
  size_t pos = 0;
  // The next start of each form at or after pos (a miss stays a miss).
  size_t next_plain = text.find(plain);
  size_t next_attr = text.find(with_attrs);
  for (;;) {
    if (next_plain != npos && next_plain < pos) next_plain = text.find(plain, pos);
    if (next_attr != npos && next_attr < pos) next_attr = text.find(with_attrs, pos);
    const size_t start = rule == StartRule::Earliest ? std::min(next_plain, next_attr)
                                                     : (next_plain != npos ? next_plain : next_attr);
    if (start == npos) break;
    if (start == next_attr && is_empty_element(text, start)) {
      const size_t gt = text.find('>', start);
      out.append(text.substr(pos, gt + 1 - pos));
      pos = gt + 1;
      continue;
    }
    size_t end = text.find(end_tag, start);
    if (end == npos) break;
    end += end_tag.size();
    out.append(text.substr(pos, start - pos));
    handle(text.substr(start, end - start), out);
    pos = end;
  }
  out.append(text.substr(pos));
}

// Appends the paragraph with its runs rewritten.
void rewrite_runs(std::string_view para, std::string& out) {
  rewrite_elements(para, "w:r", StartRule::PlainFirst, out, rewrite_run);
}

// Marks the paragraph that starts at `from` in `text` (and runs to its end)
// as right to left.
void mark_paragraph_rtl(std::string& text, size_t from) {
  if (text.find("<w:bidi", from) != npos) return;
  const size_t ppr = text.find("<w:pPr>", from);
  if (ppr != npos) {
    // "</w:pPr>" is the last anchor, so the search need not go past it.
    const size_t end = text.find("</w:pPr>", ppr);
    const std::string_view props =
        std::string_view(text).substr(ppr, end == npos ? npos : end + 8 - ppr);
    size_t at = text.size();
    for (std::string_view anchor : kBidiAnchors)
      if (size_t p = props.find(anchor); p != npos) at = std::min(at, ppr + p);
    text.insert(at, "<w:bidi />");
    return;
  }
  const size_t gt = text.find('>', from);
  if (gt != npos) text.insert(gt + 1, "<w:pPr><w:bidi /></w:pPr>");
}

// The section's direction, and Hindi page and note numbers.
void rewrite_section(std::string& out) {
  if (rtl_language_cell()) {
    size_t at = out.rfind("<w:docGrid");
    if (at == npos) at = out.rfind("</w:sectPr>");
    if (at != npos) out.insert(at, "<w:bidi /><w:rtlGutter />");
  }
  if (!hindi_numbers()) return;
  const size_t sect = out.rfind("<w:sectPr");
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
  size_t at = out.rfind("<w:cols");
  if (at == npos) at = out.rfind("<w:docGrid");
  if (at == npos) at = out.rfind("</w:sectPr>");
  if (at != npos) out.insert(at, "<w:pgNumType w:fmt=\"hindiNumbers\" />");
}

Status check_utf8(std::string_view text) {
  if (auto bad = platform::invalid_utf8_offset(text)) return Err(platform::invalid_utf8_message(*bad));
  return {};
}

// add_rtl_run_properties on a run in place.
void add_rtl_run_properties_to(std::string& r) {
  const std::string props = "<w:rtl />";
  if (const size_t p = r.find("<w:sz "); p != npos && !contains(r, "<w:szCs")) {
    const size_t q = r.find("/>", p + 6);
    if (q != npos) {
      std::string attrs(tiptap::uni::trim(std::string_view(r).substr(p + 6, q - p - 6)));
      r.insert(q + 2, "<w:szCs " + attrs + " />");
    }
  }
  // The schema wants each complex-script twin right after its element, so
  // they go there rather than at the end of the properties.
  if (!contains(r, "<w:bCs"))
    if (size_t b = r.find("<w:b />"); b != npos) r.insert(b + 7, "<w:bCs />");
  if (!contains(r, "<w:iCs"))
    if (size_t i = r.find("<w:i />"); i != npos) r.insert(i + 7, "<w:iCs />");
  if (!contains(r, "w:cs=")) {
    const size_t p = r.find("<w:rFonts ");
    if (p != npos) r.replace(p, 10, "<w:rFonts w:cs=\"Times New Roman\" ");
  }
  if (size_t p = r.find("</w:rPr>"); p != npos) {
    r.insert(p, props);
  } else if (size_t e = r.find("<w:rPr />"); e != npos) {
    r.replace(e, 9, "<w:rPr>" + props + "</w:rPr>");
  } else if (size_t gt = r.find('>'); gt != npos) {
    r.insert(gt + 1, "<w:rPr>" + props + "</w:rPr>");
  }
}

}  // namespace

std::string docx_text_content(std::string_view xml) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t start = find_text_start(xml, pos);
    if (start == npos) break;
    const size_t gt = xml.find('>', start + 4);
    if (gt == npos) break;
    const size_t close = xml.find("</w:t>", gt + 1);
    if (close == npos) break;
    out.append(xml.substr(gt + 1, close - gt - 1));
    pos = close + 6;
  }
  return out;
}

std::string add_rtl_run_properties(std::string_view run) {
  std::string r(run);
  add_rtl_run_properties_to(r);
  return r;
}

std::string split_run_piece(std::string_view prefix, std::string_view piece, std::string_view suffix) {
  if (piece.empty()) return {};
  std::string run;
  run.reserve(prefix.size() + piece.size() + suffix.size() + 32);
  size_t pos = 0;
  for (size_t p = prefix.find("<w:t>"); p != npos; p = prefix.find("<w:t>", pos)) {
    run.append(prefix.substr(pos, p - pos));
    run += "<w:t xml:space=\"preserve\">";
    pos = p + 5;
  }
  run.append(prefix.substr(pos));
  run.append(piece);
  run.append(suffix);
  if (has_rtl_letters(piece)) add_rtl_run_properties_to(run);
  return run;
}

std::string rtl_fix_story_part(std::string_view xml) {
  std::string out;
  // Right-to-left text about doubles in size (each run gains its properties):
  // room for that at once spares copying the whole part as it grows.
  out.reserve(2 * xml.size() + 1024);
  rewrite_elements(xml, "w:p", StartRule::Earliest, out, [](std::string_view para, std::string& to) {
    const TextDirection dir = first_strong_direction_xml(docx_text_content(para));
    const size_t start = to.size();
    rewrite_runs(para, to);
    if (dir == TextDirection::Rtl || (dir == TextDirection::Neutral && rtl_flag_cell()))
      mark_paragraph_rtl(to, start);
  });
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
  const zip::DosTime when = zip::dos_time_now_utc();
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
      PARVEL_CHECK(check_utf8(data));
      data = rtl_fix_story_part(data);
    }
    PARVEL_CHECK(writer.add_deflated(name, data, when));
  }
  return writer.finish_to_bytes();
}

}  // namespace parvel::rtl
