// A generated story part in the forms the DOCX writer writes and a few it
// does not (runs with attributes, empty elements, tables, paragraph-level
// section properties, text holding entity references), for tests that pin
// the whole right-to-left rewrite of a part.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

namespace parvel::test_support {

// The generator is seeded inside the call, so the same count gives the same string on each call.
// All draws come from one sequence: adding, dropping or moving a pick() shifts everything drawn
// after it. Zero or a negative count leaves the frame and its closing section properties.
inline std::string sample_story_part(int paragraphs) {
  uint32_t state = 2463534242u;
  // 32-bit xorshift: unsigned wrap-around makes the sequence the same on each platform. The state
  // must not be zero, since shifts and xors would keep it there, and n must not be zero because of
  // the modulo. The first three draws are 723471715, 2497366906 and 2064144800.
  auto pick = [&](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
  };
  // Picked by index modulo the array's size, so both order and length shape the part. Ampersands
  // and less-than signs appear as entity references, which keeps the XML readable, while "a/>b"
  // and "w:cs=" look like markup inside text.
  static const char* words[] = {"hello", "world", "\u0639\u0631\u0628\u064A", "\u0645\u0631\u062D\u0628\u0627",
                                "\u05E9\u05DC\u05D5\u05DD", "42", "\u0664\u0662", "&amp;", "&quot;", "&lt;",
                                "caf\u00E9", "\u4E2D\u6587", "\U0001F600", "w:cs=", "a/>b", " ", "\u0643\u0627\u0646",
                                "Tom", "12.5", "\u00AB", "\u00BB", "\u06F1\u06F2", "\u0394\u03B5", "&#x41;"};
  // The entries differ in whether the complex-script twins (w:cs, w:bCs, w:iCs, w:szCs) already
  // stand beside the plain properties: one has w:sz with w:szCs, another has w:b, w:i and w:sz
  // with no twin.
  static const char* run_props[] = {
      "", "<w:rPr />",
      "<w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" /><w:sz w:val=\"24\" /><w:szCs "
      "w:val=\"24\" /></w:rPr>",
      "<w:rPr><w:rFonts w:ascii=\"Times New Roman\" /><w:i /><w:iCs /><w:sz w:val=\"24\" /><w:szCs w:val=\"24\" "
      "/></w:rPr>",
      "<w:rPr><w:rStyle w:val=\"FootnoteReference\" /></w:rPr>",
      "<w:rPr><w:rFonts w:ascii=\"A\" /><w:b /><w:i /><w:sz w:val=\"28\" /></w:rPr>",
      "<w:rPr><w:rFonts w:ascii=\"A\" w:cs=\"B\" /><w:b /><w:bCs /><w:color w:val=\"0563C1\" /><w:u w:val=\"single\" "
      "/></w:rPr>",
      "<w:rPr><w:noProof /><w:lang w:val=\"pt-BR\" /></w:rPr>",
      "<w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" /><w:b /><w:sz w:val=\"32\" "
      "/></w:rPr>"};
  // The entry with tabs holds a w:rPr that belongs to the paragraph mark and not to a run.
  static const char* para_props[] = {
      "", "<w:pPr><w:pStyle w:val=\"BodyText\" /><w:spacing w:line=\"480\" w:lineRule=\"auto\" /><w:ind "
          "w:firstLine=\"720\" /></w:pPr>",
      "<w:pPr><w:pStyle w:val=\"Heading1\" /><w:pageBreakBefore /><w:jc w:val=\"center\" /></w:pPr>",
      "<w:pPr><w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"2\" /></w:numPr><w:ind w:left=\"720\" "
      "w:hanging=\"360\" /></w:pPr>",
      "<w:pPr><w:bidi /></w:pPr>",
      "<w:pPr><w:pStyle w:val=\"X\" /><w:tabs><w:tab w:val=\"right\" w:pos=\"9026\" /></w:tabs><w:rPr><w:b "
      "/></w:rPr></w:pPr>",
      "<w:pPr><w:pStyle w:val=\"FirstParagraph\" /><w:sectPr><w:pgSz w:w=\"1\" /><w:cols w:space=\"1\" "
      "/></w:sectPr></w:pPr>"};
  auto text = [&] {
    std::string s = pick(3) ? "<w:t>" : "<w:t xml:space=\"preserve\">";
    // The count is drawn once, before the first word. A zero leaves an empty w:t element.
    for (uint32_t i = 0, n = pick(8); i < n; ++i) {
      s += words[pick(std::size(words))];
      if (pick(3)) s += ' ';
    }
    return s + "</w:t>";
  };
  // Two draws in one expression happen in an order the language leaves to
  // the compiler (g++ takes the right one first, clang the left): each is
  // drawn on its own line, the right one first, so every compiler makes the
  // part the pinned digests were taken from.
  auto run = [&] {
    std::string s = pick(8) ? "<w:r>" : "<w:r w:rsidR=\"00A1\">";
    s += run_props[pick(std::size(run_props))];
    switch (pick(10)) {
      case 0: {
        const std::string right = text();
        s += text() + right;
        break;
      }
      case 1: s += text() + "<w:tab />"; break;
      case 2: s += "<w:footnoteReference w:id=\"3\" />"; break;
      case 3:
        s += "<w:fldChar w:fldCharType=\"begin\" /><w:instrText xml:space=\"preserve\"> PAGE "
             "</w:instrText><w:fldChar w:fldCharType=\"end\" />";
        break;
      case 4: {
        const std::string right = text();
        s += text() + "<w:br w:type=\"textWrapping\" />" + right;
        break;
      }
      // Draws 5 to 9 land here, so half of the runs hold one plain text.
      default: s += text();
    }
    return s + "</w:r>";
  };
  // With one paragraph, the first draw gives 723471715 % 12 = 7, which calls this. Then 2497366906
  // % 10 = 6 picks the bare tag and 2064144800 % 7 = 4 picks the w:bidi properties.
  auto paragraph = [&] {
    std::string s = pick(10) ? "<w:p>" : "<w:p w14:paraId=\"00010003\" w14:textId=\"77777777\">";
    s += para_props[pick(std::size(para_props))];
    for (uint32_t i = 0, n = pick(6); i < n; ++i) {
      switch (pick(8)) {
        case 0: s += "<w:commentRangeStart w:id=\"4\" />"; break;
        case 1: s += "<w:hyperlink r:id=\"rIdLink1\">" + run() + "</w:hyperlink>"; break;
        case 2: s += "<w:r />"; break;
        default: s += run();
      }
    }
    return s + "</w:p>";
  };
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (int i = 0; i < paragraphs; ++i) {
    switch (pick(12)) {
      case 0: s += "<w:p />"; break;
      case 1: s += "<w:tbl><w:tr><w:tc>" + paragraph() + "</w:tc></w:tr></w:tbl>"; break;
      default: s += paragraph();
    }
  }
  // No draw is made here. As a direct child of the body this describes the last section, while a
  // w:sectPr within paragraph properties ends an earlier one.
  s += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader1\" /><w:pgSz w:w=\"11906\" "
       "w:h=\"16838\" /><w:cols w:space=\"720\" /><w:titlePg /><w:docGrid w:linePitch=\"360\" /></w:sectPr>";
  return s + "</w:body></w:document>";
}

}  // namespace parvel::test_support
