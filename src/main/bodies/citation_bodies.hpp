// Command bodies of the citation sources and styles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "citations/sources.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

Result<std::vector<shared::CitationSource>> get_citation_sources(AppState& state);
Status save_citation_sources(AppState& state, std::vector<shared::CitationSource> sources);
// The file's sources merged into the stored list; nothing is stored.
Result<std::vector<shared::CitationSource>> import_citation_file(AppState& state, std::string path);
// The style's title; fails with the text that says why the file cannot be used.
Result<std::string> validate_csl_file(std::string path);
Result<std::map<std::string, uint32_t>> citation_usage(AppState& state);

}  // namespace parvel::bodies
