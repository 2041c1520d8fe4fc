// Hand-made zip archives for the importers' tests: a deflated entry whose
// headers may claim another size than it holds.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace parvel::test_support {

inline void put16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
inline void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A raw deflate stream of `n` zero bytes and its CRC, made without holding them.
inline std::pair<std::string, uint32_t> deflated_zeros(uint64_t n) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string in(1 << 20, '\0'), out;
  char buf[1 << 16];
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t left = n;
  while (true) {
    const uInt chunk = static_cast<uInt>(std::min<uint64_t>(left, in.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), chunk);
    left -= chunk;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = chunk;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return {out, static_cast<uint32_t>(crc)};
}

// One deflated entry; `declared` is the uncompressed size the headers claim.
inline std::string zip_with_entry(const std::string& name, const std::string& data, uint32_t crc, uint32_t declared) {
  std::string z;
  put32(z, 0x04034b50);
  put16(z, 20); put16(z, 0); put16(z, 8); put16(z, 0); put16(z, 0x21);
  put32(z, crc); put32(z, static_cast<uint32_t>(data.size())); put32(z, declared);
  put16(z, static_cast<uint32_t>(name.size())); put16(z, 0);
  z += name;
  z += data;
  const uint32_t cd_at = static_cast<uint32_t>(z.size());
  put32(z, 0x02014b50);
  put16(z, 20); put16(z, 20); put16(z, 0); put16(z, 8); put16(z, 0); put16(z, 0x21);
  put32(z, crc); put32(z, static_cast<uint32_t>(data.size())); put32(z, declared);
  put16(z, static_cast<uint32_t>(name.size())); put16(z, 0); put16(z, 0); put16(z, 0); put16(z, 0);
  put32(z, 0); put32(z, 0);
  z += name;
  const uint32_t cd_size = static_cast<uint32_t>(z.size()) - cd_at;
  put32(z, 0x06054b50);
  put16(z, 0); put16(z, 0); put16(z, 1); put16(z, 1);
  put32(z, cd_size); put32(z, cd_at); put16(z, 0);
  return z;
}

}  // namespace parvel::test_support
