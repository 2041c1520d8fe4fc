// Citations in documents: the walk that finds `citationRef` nodes, shared by
// the compile and by the usage count.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/result.hpp"
#include "tiptap/model.hpp"

namespace parvel::citations {

// One citation found in a document.
struct CitationReference {
  std::string source_id;  // never empty; the node's `sourceId`, unchanged
  std::string locator;    // may be empty
  bool operator==(const CitationReference&) const = default;
};

// Appends the reference of every `citationRef` node in the tree of `node`
// (the node itself included), depth first in document order. A reference
// counts only with a non-empty string `sourceId`; a `locator` that is not a
// non-empty string is the empty text. The children of a `citationRef` and
// the nested documents inside attributes (note and caption bodies) are not
// walked.
void collect_citation_refs(const tiptap::TiptapNode& node, std::vector<CitationReference>& out);

// How often each source id is cited in the project's documents, leaving out
// the Trash folder's direct children and empty documents. A source never
// cited has no key.
Result<std::map<std::string, uint32_t>> count_citation_usage(db::Connection& conn);

}  // namespace parvel::citations
