// SipHash with a 128-bit output, in the 1-3 round variant the asset table uses
// and the 2-4 variant for checking the implementation against published
// vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parvel::manifest {

struct Hash128 {
  uint64_t low = 0;   // first output word
  uint64_t high = 0;  // second output word
};

Hash128 siphash128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, const void* data,
                   size_t len);

inline Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view bytes) {
  return siphash128(1, 3, k0, k1, bytes.data(), bytes.size());
}

}  // namespace parvel::manifest
