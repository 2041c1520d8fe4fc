// The text passes run over a Markdown note before it is parsed: vault
// comments ("%%...%%") and block identifiers ("^id" at the end of a line) are
// removed, wiki links and embeds become ordinary links and images, and
// footnote definitions are cut out to be converted on their own. Every pass
// leaves fenced code blocks and inline code as they stand.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvel::ingest {

// The bytes of a text that the Markdown parser reads as code: the text of
// its code spans and code blocks, fenced or indented, in a list or quote or
// not. The passes below leave them as they stand.
class CodeRanges {
 public:
  static CodeRanges of(std::string_view text);
  bool holds(size_t at) const;

 private:
  std::vector<std::pair<size_t, size_t>> ranges_;  // [begin, end), in order
};

// ‘a %%x%% b’ gives ‘a  b’; an unclosed comment stays as written.
std::string remove_vault_comments(std::string_view text);
// ‘Some text ^ab12’ gives ‘Some text’.
std::string remove_block_ids(std::string_view text);
// Wiki links and embeds of every line outside fences and code spans.
std::string rewrite_wiki_links_outside_code(std::string_view text);

// ‘[[Page#Part|shown]]’ gives ‘[shown](<wikilink:Page>)’, ‘![[map.png]]’
// gives ‘![map.png](<map.png>)’; an embed of anything but a picture is a link.
std::string rewrite_wiki_links(std::string_view text);
// "(", ")", "<", ">" as "%28", "%29", "%3C", "%3E".
std::string escape_wikilink_target(std::string_view target);
// "\", "[", "]" escaped with a backslash.
std::string escape_link_text(std::string_view text);

// Footnotes, which the parser does not know. A definition is a line indented
// at most three spaces that starts "[^label]:", with the following lines
// indented four spaces or a tab (blank lines between them allowed); it is cut
// from the body. A reference "[^label]" (or a note written in place,
// "^[text]") outside fences and not after a backslash stays in the body as
// it is written, and its place is noted beside it: the parser decides what
// is code, and a place whose text the parser reads as code is that code.
struct NotePlace {
  size_t at = 0;      // offset of the reference in the body
  size_t length = 0;  // its length in bytes
  size_t label = 0;   // index in `labels`
};
struct FootnoteSplit {
  std::string body;
  std::vector<std::pair<std::string, std::string>> definitions;  // label, text, in order
  std::vector<std::string> labels;                               // referenced labels by place
  std::vector<NotePlace> places;                                 // in the body's order
};
FootnoteSplit split_footnotes(std::string_view text);

// The whole pre-pass: comments (only when the text holds "%%"), block ids
// (only when it holds "^"), then links.
std::string prepare_markdown(std::string_view text);

}  // namespace parvel::ingest
