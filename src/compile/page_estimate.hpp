// Page counts of a book without typesetting it: the printed pages under the
// book style, and the pages of a manuscript at fixed constants. The arithmetic
// is single-precision and in the written order, so the counts stay the same
// from build to build and match what the interface has always shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "theme_config/style.hpp"

namespace parvel::compile {

// Nodes of the whole tree (the root not counted) whose type is one of
// `types`. Content that does not read counts as an empty document.
uint32_t count_doc_nodes_of_types(std::string_view content_json, const std::vector<std::string_view>& types);

// The printed pages of the documents under the style; at least 1.
uint32_t estimate_page_count(const std::vector<CompileDocument>& documents,
                             const theme_config::ProjectStyleConfig& style);

// The manuscript pages of the documents; at least 1.
uint32_t estimate_page_count_default(const std::vector<CompileDocument>& documents);

// A page count as an unsigned 32-bit number: NaN and negative values give 0,
// values from 4294967040 up give 4294967295.
uint32_t saturating_page_count(float pages);

}  // namespace parvel::compile
