// Right-to-left rewriting of a finished DOCX archive.
//
// The DOCX writer knows nothing of bidirectional text. When a book is laid out
// right to left, or its numbers use Arabic-Indic digits, the writer passes the
// finished archive through rtl_fix_docx, which edits the XML of the story
// parts and the numbering definitions as text: it marks right-to-left
// paragraphs and the section as bidirectional, splits mixed-direction runs,
// gives right-to-left runs their complex-script properties and switches list,
// page and note numbers to Hindi digits.
//
// The rewrite searches for the exact forms the DOCX writer writes: "<w:p>",
// "<w:r>", "<w:pPr>" and "<w:rPr>" without attributes, empty elements with a
// space before the slash ("<w:b />", "<w:sz w:val=\"24\" />"), numbering
// formats as "<w:numFmt w:val=\"decimal\"", and section properties ending in
// "<w:cols ..." and "<w:docGrid ...". The writer must keep to those forms.
//
// Every decision reads the calling thread's RtlContext, so both setters of
// direction.hpp must have run on this thread first.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::rtl {

// The whole rewrite: a new archive with the same entries in the same order,
// "word/document.xml", "word/footnotes.xml", "word/endnotes.xml" and
// "word/numbering.xml" rewritten, every other entry unchanged. A failure gives
// the underlying message and no archive.
Result<std::string> rtl_fix_docx(std::string_view docx_bytes);

// One story part's XML rewritten (paragraphs, runs, section properties).
std::string rtl_fix_story_part(std::string_view xml);
// The numbering definitions: decimal formats become hindiNumbers when the
// digit style is not Latin.
std::string rtl_fix_numbering_part(std::string_view xml);

// The character data of all "<w:t>" elements of a fragment, in order, as
// written (entity references not decoded).
std::string docx_text_content(std::string_view xml);
// One run with "<w:rtl />" and the complex-script twins of its size, bold,
// italic and font properties.
std::string add_rtl_run_properties(std::string_view run);
// One run for a piece of a split run: prefix (up to the text start tag), the
// piece, suffix (from "</w:t>"); an empty piece gives an empty text.
std::string split_run_piece(std::string_view prefix, std::string_view piece, std::string_view suffix);

}  // namespace parvel::rtl
