// Characters of a book that no font of its font set prints: the typeset page
// would show an empty box in their place, and PDF/A refuses them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"

namespace parvel::typst_book {

using shared::CompileMeta;
using shared::ExportWarning;

// One warning of kind "character" per character that `covered` lacks, in the
// order the book first uses them, naming every document that holds it (the
// book's title, subtitle and author count as the title page). Blanks, control
// and format characters and combining marks are never reported.
std::vector<ExportWarning> missing_character_warnings(const std::vector<compile::CompileDocument>& documents,
                                                      const CompileMeta& metadata,
                                                      const std::unordered_set<char32_t>& covered);

// "“🔎” (U+1F50E)": a character as the warnings name it.
std::string character_label(char32_t c);

}  // namespace parvel::typst_book
