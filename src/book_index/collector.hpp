// The back-of-book index: markers that the author places in the text
// ("indexMark", "indexEnd"), collected from the documents of one build,
// merged into entries and sub-entries, sorted and grouped under letters.
//
// One IndexCollector per thread holds the index of the build running on it.
// A build calls build_book_index before it writes any body (the body writers
// then ask has_index_page and index_collector_contains while they place
// anchors), the index writers read the index, and the build ends with
// reset_index_collector. Nothing here fails or logs.
//
// "Lower-cased" below means every character lower-cased on its own (full
// mapping, no context), compared as UTF-8 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tiptap/model.hpp"

namespace parvel::book_index {

struct IndexTerm {
  std::string term;  // collapsed, never empty
  std::string sub;   // collapsed, empty without a sub-term
};

struct IndexMarker {
  std::string anchor;
  std::string term;
  std::string sub;
  std::vector<std::string> see;
  uint32_t document = 0;  // position of the marker's document in the build
  bool see_only = false;
  bool has_range_end = false;
};

struct IndexRefs {
  std::vector<std::string> anchors;  // distinct, in order of first occurrence
  std::vector<uint32_t> documents;   // distinct, in order of first occurrence
  std::vector<std::string> see;      // one per lower-cased form, sorted when finished
};

struct IndexSubEntry {
  std::string sub;
  IndexRefs refs;
};

struct IndexEntry {
  std::string term;
  IndexRefs refs;
  std::vector<IndexSubEntry> subs;
};

struct IndexLetterGroup {
  std::string letter;  // "#", an upper-case ASCII letter or a non-ASCII letter's upper case
  std::vector<IndexEntry> entries;
};

struct BookIndex {
  std::vector<IndexLetterGroup> groups;
  std::vector<IndexMarker> markers;  // every marker in collection order

  // A main entry with this term, compared lower-cased.
  bool has_entry(std::string_view term) const;
};

// The calling thread's index state.
struct IndexCollector {
  bool has_index_page = false;
  std::optional<BookIndex> index;
  std::set<std::pair<std::string, std::string>> occurrences;  // (file, anchor) placed in EPUB files
  std::map<std::string, std::string> anchor_files;             // anchor to the first file holding it
  std::set<std::pair<std::string, std::string>> written_cross_refs;  // (term, sub) lower-cased
};

IndexCollector& index_collector();

// ---- Markers ----

// "ix-" and the ASCII letters, digits and hyphens of "id" (at most 64);
// without any, "ix-t" and the FNV-1a hash of term, U+001F, sub.
std::string index_marker_anchor_id(const tiptap::TiptapNode& node);
// The collapsed term and sub-term; none when the term is empty.
std::optional<IndexTerm> index_marker_term(const tiptap::TiptapNode& node);
// "see" split at ";", each piece collapsed, empty pieces dropped.
std::vector<std::string> index_marker_see_targets(const tiptap::TiptapNode& node);
// "seeOnly" is the JSON true and the marker has a see target.
bool index_marker_is_see_only(const tiptap::TiptapNode& node);
// Words split at white space runs, joined with single spaces.
std::string collapse_whitespace(std::string text);

// Depth first: appends the node's markers with the document position and
// adds the anchors of its range ends.
void collect_index_markers(const tiptap::TiptapNode& node, uint32_t document, std::vector<IndexMarker>& markers,
                           std::set<std::string>& range_ends);
// Merges one marker's see targets and (unless see-only) its anchor and document.
void add_marker_refs(IndexRefs& refs, const IndexMarker& marker);

// Lower-cased texts compared byte by byte.
bool index_key_less(std::string_view a, std::string_view b);

// ---- The build ----

// What the index needs of a compile document.
struct IndexSourceDocument {
  std::string_view chapter_kind;  // "index" for the index page
  std::string_view content;       // stored document JSON
};

// Fills the collector from the build's documents in compile order.
void build_book_index_from(const std::vector<IndexSourceDocument>& documents);

// The same over compile documents: the chapter kind is the document's
// chapter_kind when it has one, else its doc_type.
template <typename Docs>
void build_book_index(const Docs& docs) {
  std::vector<IndexSourceDocument> sources;
  for (const auto& d : docs)
    sources.push_back({d.chapter_kind ? std::string_view(*d.chapter_kind) : std::string_view(d.doc_type), d.content});
  build_book_index_from(sources);
}

void reset_index_collector();
void clear_index_registries();
// True when the (file, anchor) pair is new; maps the anchor to its first file.
bool record_index_occurrence(std::string_view anchor, std::string_view file);
// The anchor starts a page range (its marker has an end).
bool index_collector_contains(std::string_view anchor);

}  // namespace parvel::book_index
