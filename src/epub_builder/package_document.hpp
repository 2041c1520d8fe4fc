// "OEBPS/content.opf", the package document: book metadata, accessibility
// and Apple metadata, the manifest and the spine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/shared_records.hpp"

namespace parvel::epub_builder {

struct EpubManifestItem {
  std::string id;
  std::string href;  // relative to the OEBPS folder
  std::string media_type;
  std::optional<std::string> properties;
  bool operator==(const EpubManifestItem&) const = default;
};

struct EpubSpineEntry {
  std::string id;
  std::string href;
  bool operator==(const EpubSpineEntry&) const = default;
};

// The values of one package document. Title, author, language and year are
// already defaulted; the identifier is "urn:isbn:..." or a UUID.
struct PackageDocument {
  std::string title;
  std::string author;
  std::string language;
  std::string year;
  std::string identifier;
  std::vector<EpubManifestItem> manifest;
  std::vector<EpubSpineEntry> spine;
  shared::ExportTarget target = shared::ExportTarget::Generic;
  std::string publisher;
  bool fonts_embedded = false;
  std::optional<std::string> cover_id;
  // "%Y-%m-%dT%H:%M:%SZ"; the current UTC time when empty.
  std::string modified;
};

// One <item> line per manifest item; the values go in as they are (ids and
// hrefs are the writer's own names).
std::string write_manifest_items(const std::vector<EpubManifestItem>& items);
// One <itemref> line per spine entry.
std::string write_spine_itemrefs(const std::vector<EpubSpineEntry>& spine);

// The document. Reads the calling thread's right-to-left flag of the book
// language and its two image counters.
std::string write_package_document(const PackageDocument& package);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string utc_timestamp_now();

}  // namespace parvel::epub_builder
