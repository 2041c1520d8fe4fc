// Archives that lie about themselves, written byte by byte: entries whose
// directory claims another size than their data holds. Needs zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace parvel::test_support {

struct LyingEntry {
  std::string name;
  std::string plain;           // what the entry really unpacks to
  uint32_t claimed_size = 0;   // what its headers say it unpacks to
};

// Raw deflate of the bytes (method 8 in an archive).
inline std::string raw_deflate(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A zip archive of deflated entries, each with its true checksum and its
// claimed (not its true) unpacked size in both headers.
inline std::string lying_zip(const std::vector<LyingEntry>& entries) {
  auto put16 = [](std::string& b, uint16_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
  };
  auto put32 = [](std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  std::string z, cd;
  for (const auto& e : entries) {
    const std::string comp = raw_deflate(e.plain);
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(e.plain.data()), static_cast<uInt>(e.plain.size()));
    const uint32_t offset = static_cast<uint32_t>(z.size());
    put32(z, 0x04034b50); put16(z, 20); put16(z, 0); put16(z, 8); put16(z, 0); put16(z, 0x21);
    put32(z, crc); put32(z, static_cast<uint32_t>(comp.size())); put32(z, e.claimed_size);
    put16(z, static_cast<uint16_t>(e.name.size())); put16(z, 0);
    z += e.name;
    z += comp;
    put32(cd, 0x02014b50); put16(cd, 20); put16(cd, 20); put16(cd, 0); put16(cd, 8); put16(cd, 0); put16(cd, 0x21);
    put32(cd, crc); put32(cd, static_cast<uint32_t>(comp.size())); put32(cd, e.claimed_size);
    put16(cd, static_cast<uint16_t>(e.name.size()));
    put16(cd, 0); put16(cd, 0); put16(cd, 0); put16(cd, 0); put32(cd, 0); put32(cd, offset);
    cd += e.name;
  }
  const uint32_t cd_at = static_cast<uint32_t>(z.size());
  z += cd;
  put32(z, 0x06054b50); put16(z, 0); put16(z, 0);
  put16(z, static_cast<uint16_t>(entries.size())); put16(z, static_cast<uint16_t>(entries.size()));
  put32(z, static_cast<uint32_t>(cd.size())); put32(z, cd_at); put16(z, 0);
  return z;
}

}  // namespace parvel::test_support
