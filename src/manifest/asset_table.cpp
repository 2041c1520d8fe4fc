#include "manifest/asset_table.hpp"

#include <brotli/decode.h>

#include "manifest/siphash.hpp"

namespace parvel::manifest {

size_t perfect_hash_slot(uint64_t hash_key, std::span<const Displacement> displacements,
                         size_t n, std::string_view key) {
  Hash128 h = siphash13_128(0, hash_key, key);
  uint32_t g = static_cast<uint32_t>(h.low >> 32);
  uint32_t f1 = static_cast<uint32_t>(h.low);
  uint32_t f2 = static_cast<uint32_t>(h.high);
  const Displacement& d = displacements[g % displacements.size()];
  uint32_t slot = d.d2 + f1 * d.d1 + f2;  // wraps modulo 2^32
  return slot % n;
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (entries.empty() || displacements.empty()) return nullptr;
  const AssetEntry& e = entries[perfect_hash_slot(hash_key, displacements, entries.size(), key)];
  return e.key == key ? &e : nullptr;
}

std::span<const CspHash> AssetTable::page_hashes(std::string_view key) const {
  if (pages.empty() || page_displacements.empty()) return {};
  const PageHashes& p = pages[perfect_hash_slot(hash_key, page_displacements, pages.size(), key)];
  if (p.key != key) return {};
  return p.hashes;
}

Result<std::string> brotli_unpack(std::string_view stream, size_t raw_size) {
  std::string out(raw_size, '\0');
  size_t decoded = raw_size;
  BrotliDecoderResult r = BrotliDecoderDecompress(
      stream.size(), reinterpret_cast<const uint8_t*>(stream.data()), &decoded,
      reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != raw_size)
    return Err("the embedded asset could not be unpacked");
  return out;
}

Result<std::string> AssetTable::unpack(const AssetEntry& e) const {
  return brotli_unpack(compressed(e), e.raw_size);
}

}  // namespace parvel::manifest
