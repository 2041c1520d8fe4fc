/*
 * Derives years, comparison keys and ids from citation sources, and merges imported sources into a
 * stored list. Comparisons go through `lowercase_alnum_key`, so case, spacing and punctuation
 * don't count, except for ids, which must be equal as they stand. The merge first pairs imported
 * with existing sources, then refreshes the pairs in place, and last appends the rest under free
 * ids.
 */
#include "citations/sources.hpp"

#include <set>

#include "tiptap/unicode.hpp"

namespace parvel::citations {

namespace uni = tiptap::uni;

std::optional<int> find_year_in_text(std::string_view text) {
  // Windows are counted in characters; a multi-byte character is never an
  // ASCII digit, so byte positions find the same windows.
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    int value = 0;
    bool digits = true;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits && value >= 1000 && value <= 2999) return value;
  }
  return std::nullopt;
}

std::string keep_alphanumerics(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t c = uni::next_cp(text, i);
    if (uni::is_alphanumeric(c)) out.append(text.substr(start, i - start));
  }
  return out;
}

std::string lowercase_alnum_key(std::string_view text) {
  return uni::to_lower(keep_alphanumerics(text));
}

namespace {

std::string_view before_comma(std::string_view s) {
  size_t comma = s.find(',');
  return comma == std::string_view::npos ? s : s.substr(0, comma);
}

std::string first_word(std::string_view s) {
  s = uni::trim(s);
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    if (uni::is_white_space(uni::next_cp(s, i))) return std::string(s.substr(0, start));
  }
  return std::string(s);
}

bool blank(std::string_view s) { return uni::trim(s).empty(); }

// Two texts without a letter or digit don't match, otherwise all sources lacking a DOI would count
// as the same one.
bool same_normalised_text(std::string_view a, std::string_view b) {
  std::string ka = lowercase_alnum_key(a);
  return !ka.empty() && ka == lowercase_alnum_key(b);
}

std::string surname_key(const CitationSource& s) {
  if (s.authors.empty()) return {};
  return lowercase_alnum_key(before_comma(s.authors.front()));
}

bool strong_match(const CitationSource& a, const CitationSource& b) {
  if (same_normalised_text(a.doi, b.doi)) return true;
  if (same_normalised_text(a.isbn, b.isbn)) return true;
  // The title must hold a letter or digit, but the years may both be empty: two undated sources
  // with the same title match.
  return same_normalised_text(a.title, b.title) && lowercase_alnum_key(a.year) == lowercase_alnum_key(b.year);
}

// Equal ids alone prove little, since generated ones hold just a name and a year; one more shared
// detail is required.
bool same_id_match(const CitationSource& existing, const CitationSource& imported) {
  if (existing.id != imported.id) return false;
  if (same_normalised_text(existing.doi, imported.doi)) return true;
  if (same_normalised_text(existing.isbn, imported.isbn)) return true;
  if (same_normalised_text(existing.title, imported.title)) return true;
  std::string sa = surname_key(existing);
  return !sa.empty() && sa == surname_key(imported);
}

}  // namespace

std::string generate_citation_source_id(const CitationSource& source, size_t n) {
  std::string stem;
  if (!source.authors.empty()) stem = uni::to_lower(uni::trim(before_comma(source.authors.front())));
  // The title steps in when there is no author or nothing stands before the comma. "Smith, John"
  // with 2020 gives "smith2020"; an undated, authorless "Dune Notes" gives "dunend".
  if (stem.empty()) stem = uni::to_lower(first_word(source.title));
  stem = keep_alphanumerics(stem);
  if (stem.empty()) stem = "source";
  auto year = find_year_in_text(source.year);
  std::string id = stem + (year ? std::to_string(*year) : std::string("nd"));
  if (n > 0) id += "-" + std::to_string(n);
  return id;
}

SourceList merge_imported_citation_sources(const SourceList& existing, const SourceList& imported) {
  SourceList result = existing;
  // Marks stored sources already claimed, so no two imported ones refresh the same entry.
  std::vector<bool> used(existing.size(), false);
  std::vector<std::optional<size_t>> match(imported.size());

  for (size_t i = 0; i < imported.size(); ++i) {
    for (size_t e = 0; e < existing.size(); ++e) {
      if (used[e] || !strong_match(existing[e], imported[i])) continue;
      match[i] = e;
      used[e] = true;
      break;
    }
  }
  // A second pass, run after all strong matches are settled, so that an id match can't claim an
  // entry that a later import matches by DOI, ISBN or title and year.
  for (size_t i = 0; i < imported.size(); ++i) {
    if (match[i] || blank(imported[i].id)) continue;
    for (size_t e = 0; e < existing.size(); ++e) {
      if (used[e] || !same_id_match(existing[e], imported[i])) continue;
      match[i] = e;
      used[e] = true;
      break;
    }
  }

  SourceList fresh;
  for (size_t i = 0; i < imported.size(); ++i) {
    if (!match[i]) {
      fresh.push_back(imported[i]);
      continue;
    }
    // `result` began as a copy of `existing`, so the matched index fits both. Nothing is appended
    // until this loop ends, which keeps the reference valid.
    CitationSource& kept = result[*match[i]];
    CitationSource refreshed = imported[i];
    refreshed.id = std::move(kept.id);
    refreshed.include_uncited = kept.include_uncited;
    kept = std::move(refreshed);
  }

  std::set<std::string> taken;
  for (const auto& s : result) taken.insert(s.id);
  for (size_t n = 0; n < fresh.size(); ++n) {
    CitationSource& s = fresh[n];
    // Here n is the position among the new sources: a blank id in the second one gets the suffix
    // "-1".
    if (blank(s.id)) s.id = generate_citation_source_id(s, n);
    if (taken.count(s.id)) {
      // If "smith2020" is taken, "smith2020-2" is tried, then "-3" and so on.
      for (int k = 2; k <= 9999; ++k) {
        std::string candidate = s.id + "-" + std::to_string(k);
        if (!taken.count(candidate)) {
          s.id = std::move(candidate);
          break;
        }
      }
    }
    // Recorded at once, so that later new sources avoid this id as well.
    taken.insert(s.id);
    result.push_back(std::move(s));
  }
  return result;
}

}  // namespace parvel::citations
