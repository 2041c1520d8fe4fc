// Documents nested deeper than a writer takes (quotes, lists, verse, notes
// and other blocks inside each other, as imports can make them): their
// deepest levels are written at a fixed depth instead, so that no writer
// loses their text.
#pragma once

#include <string>
#include <vector>

#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"

namespace parvel::compile {

// Blocks holding blocks deeper than this hold their inner blocks flat.
inline constexpr int kMaxWrittenNesting = 40;
// The print engine applies its rules to nested blocks only so many times
// over (each quote or list level takes several): the PDF flattens sooner.
inline constexpr int kMaxPrintedNesting = 12;

// Rewrites the content when it nests past the limit; true when it did. A
// text that is not a document at all is left alone.
bool flatten_deep_nesting(std::string& content, int limit = kMaxWrittenNesting);

// The same for every document of a run, with a warning per document changed.
std::vector<shared::ExportWarning> flatten_deep_documents(std::vector<CompileDocument>& docs,
                                                          int limit = kMaxWrittenNesting);

}  // namespace parvel::compile
