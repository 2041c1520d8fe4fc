#include "manifest/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parvel::manifest {
namespace {

uint64_t le64(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Published 128-bit vectors of the reference implementation: key 00..0f,
// message 00..(n-1).
TEST(SipHash, Matches128BitReferenceVectors) {
  const unsigned char expected[][16] = {
      {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93},
      {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45},
      {0x81, 0x77, 0x22, 0x8d, 0xa4, 0xa4, 0x5d, 0xc7, 0xfc, 0xa3, 0x8b, 0xde, 0xf6, 0x0a, 0xff, 0xe4},
  };
  unsigned char key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i);
  unsigned char msg[8];
  for (int i = 0; i < 8; ++i) msg[i] = static_cast<unsigned char>(i);
  for (size_t n = 0; n < 3; ++n) {
    Hash128 h = siphash128(2, 4, le64(key), le64(key + 8), msg, n);
    EXPECT_EQ(h.low, le64(expected[n])) << n;
    EXPECT_EQ(h.high, le64(expected[n] + 8)) << n;
  }
}

TEST(SipHash, OneThreeVariantDiffersAndDependsOnEveryInput) {
  Hash128 a = siphash13_128(0, 42, "/index.html");
  EXPECT_NE(a.low, siphash128(2, 4, 0, 42, "/index.html", 11).low);
  EXPECT_NE(a.low, siphash13_128(0, 43, "/index.html").low);
  EXPECT_NE(a.low, siphash13_128(0, 42, "/Index.html").low);
  // Messages across the 8-byte block boundary.
  std::string long_key = "/dictionaries/en-us/en-us.dic";
  EXPECT_NE(siphash13_128(0, 42, long_key).high,
            siphash13_128(0, 42, long_key.substr(0, 8)).high);
}

}  // namespace
}  // namespace parvel::manifest
