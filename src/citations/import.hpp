// Reading a bibliography file chosen by the writer into citation sources.
#pragma once

#include <string>

#include "citations/sources.hpp"
#include "platform/result.hpp"

namespace parvel::citations {

inline constexpr std::string_view kNoSourcesFound = "No sources found in that file.";

// Reads the file as UTF-8 and imports it by its lower-cased name: ".ris" as
// RIS, ".bib" and ".bibtex" as BibTeX, anything else as BibTeX and, when that
// fails, as RIS. At least one source, or the text to show the writer.
Result<SourceList> read_citation_file(const std::string& path);

}  // namespace parvel::citations
