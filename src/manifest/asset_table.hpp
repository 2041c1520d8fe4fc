// The interface's files, compressed and embedded in the executable, with the
// script hashes that go into the policy header of served pages.
//
// The table is generated at build time (tools/generate-assets.mjs) as a
// perfect-hash map: a key is hashed once with SipHash-1-3 and lands in a slot
// of its own, so a lookup is one hash and one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::manifest {

// One displacement pair of a perfect-hash map.
struct Displacement {
  uint32_t d1;
  uint32_t d2;
};

// One embedded file: its key (URL path such as "/index.html") and where its
// brotli stream lies in the table's blob. Identical files share one stream.
struct AssetEntry {
  std::string_view key;
  uint32_t offset;
  uint32_t size;      // compressed length
  uint32_t raw_size;  // length once unpacked
};

enum class HashKind { Script, Style };

// A policy source text such as 'sha256-...=' (quotes included).
struct CspHash {
  HashKind kind;
  std::string_view value;
};

// The hashes that belong to one page (its inline scripts).
struct PageHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

struct AssetTable {
  uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  const unsigned char* blob = nullptr;
  size_t blob_size = 0;
  // One hash per script asset, in key order; they apply to every page.
  std::span<const CspHash> global_hashes;
  // Perfect-hash map (same hash key) from page key to its own hashes.
  std::span<const Displacement> page_displacements;
  std::span<const PageHashes> pages;
  // The folder the table was generated from (for diagnostics and tests).
  std::string_view source_dir;

  // The entry stored under exactly this key, or nullptr.
  const AssetEntry* find(std::string_view key) const;
  // The hashes listed for this page key (empty for all but pages with inline scripts).
  std::span<const CspHash> page_hashes(std::string_view key) const;
  // The compressed bytes of an entry.
  std::string_view compressed(const AssetEntry& e) const {
    return {reinterpret_cast<const char*>(blob) + e.offset, e.size};
  }
  // Unpacks an entry's brotli stream.
  Result<std::string> unpack(const AssetEntry& e) const;
};

// Slot of a key in a perfect-hash map with these parameters (entry count n > 0).
size_t perfect_hash_slot(uint64_t hash_key, std::span<const Displacement> displacements,
                         size_t n, std::string_view key);

// Decompresses a whole brotli stream whose unpacked length is known.
Result<std::string> brotli_unpack(std::string_view stream, size_t raw_size);

// The table compiled into this program.
const AssetTable& embedded_asset_table();

}  // namespace parvel::manifest
