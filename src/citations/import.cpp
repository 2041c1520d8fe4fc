/*
 * Reads a bibliography file of at most 64 MiB, requires valid UTF-8, chooses the importer by the
 * file's ending and turns an empty result into an error.
 */
#include "citations/import.hpp"

#include "citations/bibtex.hpp"
#include "citations/ris.hpp"
#include "platform/file_io.hpp"
#include "platform/unicode.hpp"

namespace parvel::citations {

namespace {

constexpr size_t kMaxFileBytes = 64u << 20;

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

Result<SourceList> read_citation_file(const std::string& path) {
  auto bytes = platform::read_file(path, kMaxFileBytes);
  if (!bytes.ok()) return Err("Could not read " + path + ": " + bytes.error());
  if (!platform::is_valid_utf8(*bytes)) return Err("Could not read " + path + ": the file is not valid UTF-8 text");
  // Only the copy used for the ending is lower-cased, so "REFS.BIB" matches; reading uses the path
  // as given, since case can matter there.
  const std::string name = platform::to_lower_full(path);
  Result<SourceList> sources = SourceList{};
  if (ends_with(name, ".ris")) {
    sources = import_ris(*bytes);
  } else if (ends_with(name, ".bib") || ends_with(name, ".bibtex")) {
    sources = import_bibtex(*bytes);
  } else {
    sources = import_bibtex(*bytes);
    // When both importers fail, the RIS error is the one returned.
    if (!sources.ok()) sources = import_ris(*bytes);
  }
  if (!sources.ok()) return sources;
  if (sources->empty()) return Err(std::string(kNoSourcesFound));
  return sources;
}

}  // namespace parvel::citations
