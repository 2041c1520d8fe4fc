#include "book_index/collector.hpp"

#include <algorithm>
#include <cstdio>

#include "tiptap/unicode.hpp"
#include "typst_engine/markup/text_helpers.hpp"

namespace parvel::book_index {

namespace uni = tiptap::uni;

namespace {

std::string lower(std::string_view text) {
  std::string out;
  typst_markup::lowercase_chars(text, out);
  return out;
}

constexpr size_t kMaxAnchorIdChars = 64;

uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The letter group of a lower-cased term.
std::string group_letter(std::string_view key) {
  size_t i = 0;
  while (i < key.size()) {
    char32_t c = uni::next_cp(key, i);
    if (uni::is_white_space(c)) continue;
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 32));
      if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c));
      return "#";
    }
    if (c >= 0xAA && uni::is_alphabetic(c)) return uni::upper_case_of(c);
    return "#";
  }
  return "#";
}

void sort_see(std::vector<std::string>& see) {
  std::stable_sort(see.begin(), see.end(), [](const std::string& a, const std::string& b) { return index_key_less(a, b); });
}

}  // namespace

IndexCollector& index_collector() {
  thread_local IndexCollector collector;
  return collector;
}

bool BookIndex::has_entry(std::string_view term) const {
  const std::string key = lower(term);
  for (const auto& g : groups)
    for (const auto& e : g.entries)
      if (lower(e.term) == key) return true;
  return false;
}

std::string index_marker_anchor_id(const tiptap::TiptapNode& node) {
  const std::string id = node.attr_str("id");
  std::string kept;
  for (char c : id) {
    if (kept.size() == kMaxAnchorIdChars) break;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (ok) kept += c;
  }
  if (!kept.empty()) return "ix-" + kept;
  const std::string key = node.attr_str("term") + '\x1f' + node.attr_str("sub");
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(key)));
  return std::string("ix-t") + hex;
}

std::string collapse_whitespace(std::string text) { return uni::join_words(text); }

std::optional<IndexTerm> index_marker_term(const tiptap::TiptapNode& node) {
  std::string term = collapse_whitespace(node.attr_str("term"));
  if (term.empty()) return std::nullopt;
  return IndexTerm{std::move(term), collapse_whitespace(node.attr_str("sub"))};
}

std::vector<std::string> index_marker_see_targets(const tiptap::TiptapNode& node) {
  const std::string see = node.attr_str("see");
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= see.size()) {
    size_t end = see.find(';', start);
    if (end == std::string::npos) end = see.size();
    std::string piece = collapse_whitespace(see.substr(start, end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

bool index_marker_is_see_only(const tiptap::TiptapNode& node) {
  const json::Value* v = node.attr("seeOnly");
  if (v == nullptr || !v->is_bool() || !v->as_bool()) return false;
  return !index_marker_see_targets(node).empty();
}

void collect_index_markers(const tiptap::TiptapNode& node, uint32_t document, std::vector<IndexMarker>& markers,
                           std::set<std::string>& range_ends) {
  if (node.type == "indexEnd") {
    if (!node.attr_str("id").empty()) range_ends.insert(index_marker_anchor_id(node));
    return;
  }
  if (node.type == "indexMark") {
    auto term = index_marker_term(node);
    if (!term) return;
    IndexMarker m;
    m.anchor = index_marker_anchor_id(node);
    m.term = std::move(term->term);
    m.sub = std::move(term->sub);
    m.see = index_marker_see_targets(node);
    m.document = document;
    m.see_only = index_marker_is_see_only(node);
    markers.push_back(std::move(m));
    return;
  }
  for (const auto& child : node.content) collect_index_markers(child, document, markers, range_ends);
}

void add_marker_refs(IndexRefs& refs, const IndexMarker& marker) {
  for (const auto& target : marker.see) {
    const std::string key = lower(target);
    const bool known = std::any_of(refs.see.begin(), refs.see.end(), [&](const std::string& s) { return lower(s) == key; });
    if (!known) refs.see.push_back(target);
  }
  if (marker.see_only) return;
  if (std::find(refs.anchors.begin(), refs.anchors.end(), marker.anchor) == refs.anchors.end())
    refs.anchors.push_back(marker.anchor);
  if (std::find(refs.documents.begin(), refs.documents.end(), marker.document) == refs.documents.end())
    refs.documents.push_back(marker.document);
}

bool index_key_less(std::string_view a, std::string_view b) { return lower(a) < lower(b); }

void build_book_index_from(const std::vector<IndexSourceDocument>& documents) {
  IndexCollector& c = index_collector();
  c.has_index_page =
      std::any_of(documents.begin(), documents.end(), [](const IndexSourceDocument& d) { return d.chapter_kind == "index"; });
  if (!c.has_index_page) {
    c.index.reset();
    clear_index_registries();
    return;
  }

  BookIndex index;
  std::set<std::string> range_ends;
  for (size_t p = 0; p < documents.size(); ++p) {
    if (documents[p].chapter_kind == "index") continue;
    const tiptap::TiptapDoc doc = tiptap::parse_doc_json(documents[p].content);
    for (const auto& node : doc.content) collect_index_markers(node, static_cast<uint32_t>(p), index.markers, range_ends);
  }
  for (auto& m : index.markers) m.has_range_end = !m.see_only && range_ends.count(m.anchor) != 0;

  std::map<std::string, IndexEntry> entries;  // by lower-cased term, in byte order
  for (const auto& m : index.markers) {
    auto [it, created] = entries.try_emplace(lower(m.term));
    IndexEntry& entry = it->second;
    if (created) entry.term = m.term;
    if (m.sub.empty()) {
      add_marker_refs(entry.refs, m);
      continue;
    }
    const std::string sub_key = lower(m.sub);
    auto sub = std::find_if(entry.subs.begin(), entry.subs.end(),
                            [&](const IndexSubEntry& s) { return lower(s.sub) == sub_key; });
    if (sub == entry.subs.end()) {
      entry.subs.push_back(IndexSubEntry{m.sub, {}});
      sub = entry.subs.end() - 1;
    }
    add_marker_refs(sub->refs, m);
  }

  for (auto& [key, entry] : entries) {
    std::stable_sort(entry.subs.begin(), entry.subs.end(),
                     [](const IndexSubEntry& a, const IndexSubEntry& b) { return lower(a.sub) < lower(b.sub); });
    sort_see(entry.refs.see);
    for (auto& s : entry.subs) sort_see(s.refs.see);
    const std::string letter = group_letter(key);
    auto g = std::find_if(index.groups.begin(), index.groups.end(),
                          [&](const IndexLetterGroup& x) { return x.letter == letter; });
    if (g == index.groups.end()) {
      index.groups.push_back(IndexLetterGroup{letter, {}});
      g = index.groups.end() - 1;
    }
    g->entries.push_back(std::move(entry));
  }
  std::stable_sort(index.groups.begin(), index.groups.end(), [](const IndexLetterGroup& a, const IndexLetterGroup& b) {
    if (a.letter == "#" || b.letter == "#") return a.letter == "#" && b.letter != "#";
    return a.letter < b.letter;
  });

  c.index = std::move(index);
  clear_index_registries();
}

void reset_index_collector() {
  IndexCollector& c = index_collector();
  c.has_index_page = false;
  c.index.reset();
  clear_index_registries();
}

void clear_index_registries() {
  IndexCollector& c = index_collector();
  c.occurrences.clear();
  c.anchor_files.clear();
  c.written_cross_refs.clear();
}

bool record_index_occurrence(std::string_view anchor, std::string_view file) {
  IndexCollector& c = index_collector();
  if (!c.occurrences.emplace(std::string(file), std::string(anchor)).second) return false;
  c.anchor_files.try_emplace(std::string(anchor), std::string(file));
  return true;
}

bool index_collector_contains(std::string_view anchor) {
  const IndexCollector& c = index_collector();
  if (!c.index) return false;
  return std::any_of(c.index->markers.begin(), c.index->markers.end(),
                     [&](const IndexMarker& m) { return m.has_range_end && m.anchor == anchor; });
}

}  // namespace parvel::book_index
