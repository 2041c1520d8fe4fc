// Citation sources: the record, the year rule, source ids and the merge of
// imported sources into the stored list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/shared_records.hpp"

namespace parvel::citations {

using CitationSource = shared::CitationSource;
using SourceList = std::vector<CitationSource>;

// The first four ASCII digits in a row whose value lies in 1000..2999, tried
// at every position ("12345" gives 1234, "0999 2021" gives 2021).
std::optional<int> find_year_in_text(std::string_view text);

// Only the Unicode letters and numbers of the text, case unchanged.
std::string keep_alphanumerics(std::string_view text);
// The full lower-case mapping of the letters and numbers of the text; every
// other character dropped ("Smith-Jones" gives "smithjones").
std::string lowercase_alnum_key(std::string_view text);

// The id of an imported source: the first author's family name (up to the
// first comma) or else the title's first word, reduced to letters and digits
// and lower-cased, then the year or "nd"; "-n" follows when n > 0.
std::string generate_citation_source_id(const CitationSource& source, size_t n);

// Merges freshly imported sources into the stored list: a source already in
// the list (same DOI, ISBN, or title and year; else the same id with a shared
// DOI, ISBN, title or family name) is refreshed in place keeping its id and
// `include_uncited`; the rest are appended with ids that collide with none.
SourceList merge_imported_citation_sources(const SourceList& existing, const SourceList& imported);

}  // namespace parvel::citations
