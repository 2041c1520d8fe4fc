// The paragraph styles and list numbering of a Word package, and the lookups
// that resolve a paragraph's block kind, alignment and numbering through its
// chain of styles (at most 16 styles, so a basedOn cycle ends).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ingest/docx_reader.hpp"

namespace parvel::ingest::docx {

struct DocxStyle {
  std::string name;
  std::optional<std::string> based_on;
  std::optional<uint64_t> outline_level;
  std::optional<std::string> alignment;
  std::optional<Numbering> numbering;
  std::optional<uint64_t> indent_left;  // twips
};

// The run formatting a character style sets; none where it sets nothing.
struct CharacterStyle {
  std::optional<std::string> based_on;
  std::optional<bool> bold, italic, strike;
  std::optional<std::string> underline;
};

struct NumberingLevel {
  std::string level_text;
  std::string num_fmt = "decimal";
  uint64_t start = 1;
  std::optional<uint64_t> indent_left;  // twips: where the item's text starts
};

struct StyleTables {
  std::map<std::string, DocxStyle> styles;                          // style id
  std::map<std::string, CharacterStyle> character_styles;           // style id
  std::map<uint64_t, uint64_t> nums;                                 // num id -> abstract id
  std::map<std::pair<uint64_t, uint64_t>, NumberingLevel> levels;    // (abstract id, level)
  // Levels a numbering instance sets for itself (w:lvlOverride), which
  // LibreOffice writes for every list: (num id, level).
  std::map<std::pair<uint64_t, uint64_t>, NumberingLevel> num_levels;
};

// The definition of a level of a numbering instance: its own override, else
// its abstract numbering's; none when neither is in the tables.
const NumberingLevel* numbering_level(const StyleTables& tables, uint64_t num_id, uint64_t level);

// Both read what they can: an XML error ends the part with what was stored.
void read_styles(std::string_view xml_text, StyleTables& tables);
void read_numbering(std::string_view xml_text, StyleTables& tables);

// "+" then decimal digits, within 64 bits.
std::optional<uint64_t> parse_decimal_unsigned(std::string_view text);
std::string ascii_alphanumerics_only(std::string_view text);

// "h1", "h2", "subheading", "verseBlock", "blockquote", "insetBlock",
// "attributionBlock", "conversation", "writtenNote", "codeBlock" or
// "paragraph".
const char* docx_style_to_block_kind(std::string_view style_name);
// The block kind of the [Type] markers: Verse, Subheading, Blockquote,
// Attribution, WrittenNote, Conversation, AlignmentBlock.
const char* own_style_to_block_kind(std::string_view type);
bool is_toc_style(std::string_view text);

// Fills what a run leaves unset from its character style and the styles that
// one is based on, nearest first: direct formatting wins.
void apply_character_style(const StyleTables& tables, Run& run);
// The same for every run of the items, their tables and nested tables.
void apply_character_styles(const StyleTables& tables, std::vector<BodyItem>& items);

std::string paragraph_block_kind(const StyleTables& tables, const Paragraph& p);
// Whether the paragraph's style is a quote's based on a style of code (our
// own export's "Block Quotation", based on "Source Code"): code in a quote,
// as pandoc reads it too.
bool style_quotes_code(const StyleTables& tables, const Paragraph& p);
// The heading level (2 to 9) of a paragraph that paragraph_block_kind calls
// a subheading: the number of the heading style that names it ("Heading 3",
// "h4"), else its outline level plus one, else 2.
uint8_t subheading_level(const StyleTables& tables, const Paragraph& p);
std::optional<std::string> paragraph_alignment(const StyleTables& tables, const Paragraph& p);
std::optional<Numbering> paragraph_numbering(const StyleTables& tables, const Paragraph& p);
// The paragraph's left indentation: its own, else the first along its chain
// of styles; none when neither sets one.
std::optional<uint64_t> paragraph_indent_left(const StyleTables& tables, const Paragraph& p);
// The left indentation the paragraph's style gives it, whatever its own.
std::optional<uint64_t> style_indent_left(const StyleTables& tables, const Paragraph& p);
// Whether the paragraph stands in a numbering level that shows no number or
// mark (a bullet of white space only): a paragraph that
// continues the item before it, as pandoc writes an item's later paragraphs.
bool is_blank_numbering(const StyleTables& tables, const Numbering& n);
// Whether the paragraph's style, or one it is based on, is a word
// processor's style for the paragraphs of list items ("List Paragraph",
// "List Continue", "List Continue 2", ...).
bool is_list_paragraph_style(const StyleTables& tables, const Paragraph& p);

}  // namespace parvel::ingest::docx
