// A GIF of one pixel, as picture programs write the smallest one.
#pragma once

#include <string>

namespace parvel::test_support {

inline const std::string& small_gif() {
  static const std::string bytes(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
      43);
  return bytes;
}

// The same cut short inside its picture data, as a download that stopped
// leaves it: its first bytes still say GIF.
inline std::string truncated_gif() { return small_gif().substr(0, 38); }

}  // namespace parvel::test_support
