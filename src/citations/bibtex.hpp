// Reading BibTeX and BibLaTeX files: a bounded parser of the entry syntax
// (@string macros, # concatenation, @comment and @preamble), BibTeX's name
// splitting, TeX markup reduced to plain Unicode text, and the mapping of an
// entry onto a citation source.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "citations/sources.hpp"
#include "db/collections_compile.hpp"
#include "platform/result.hpp"

namespace parvel::citations {

inline constexpr std::string_view kBibReadFailed = "Could not read that .bib file: ";

// One entry as written: the type lower-cased, the key as written, field names
// lower-cased and values with their macros expanded and pieces joined, TeX
// markup still in place. A field given twice keeps its first value.
struct BibEntry {
  std::string type;
  std::string key;
  std::vector<std::pair<std::string, std::string>> fields;
  const std::string* field(std::string_view name) const;
};

// The entries in file order, or the first error ("line 3: ..."). Text outside
// entries (up to the next "@", with "%" comments) is skipped.
Result<std::vector<BibEntry>> parse_bibtex(std::string_view text);

// A person of a BibTeX name list.
struct BibPerson {
  std::string family;
  std::string given;
  std::string particle;  // the "von" part
  std::string suffix;    // the "Jr" part
};
// Splits a name list at "and" and each name into its parts, as BibTeX does;
// the parts are plain text.
std::vector<BibPerson> split_bibtex_names(std::string_view raw);

// "Family, Given", or "Family" alone; a person named "others" is left out.
using db::collect_bibtex_person_names;

// TeX markup to plain text: accents and special characters to Unicode,
// formatting commands reduced to their text, braces dropped, "~" to a
// no-break space, white space collapsed and trimmed. Dashes and quotes stay.
std::string tex_to_plain_text(std::string_view raw);

// "---" to an em dash, "--" to an en dash, `` and '' to double quotes, then
// ` and a closing ' to single quotes.
std::string tex_typography_to_unicode(std::string_view text);

// One entry as a source, its fields as written (the typography of the title,
// container title, publisher and note is converted when a file is imported).
CitationSource bibtex_entry_to_citation_source(const BibEntry& entry);

// The sources of a BibTeX text, in file order (possibly none), or
// "Could not read that .bib file: " and the first error.
Result<SourceList> import_bibtex(std::string_view text);

}  // namespace parvel::citations
