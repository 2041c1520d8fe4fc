// Property lists as found in files from outside: the binary form
// ("bplist00"), the XML form and the older text form, read into one value
// tree. Every reader is bounded: nesting depth, the number of values made and
// the bytes they hold (a binary list may point at one object many times, or
// at itself), and every offset is checked against the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace parvel::web_page {

struct PlistEntry;

struct PlistValue {
  enum class Kind { Dict, Array, String, Data, Date, Integer, Real, Bool, Uid, Null };
  Kind kind = Kind::Null;
  // String: UTF-8 text; Data: the bytes; Date: ISO 8601 text as the XML form
  // writes it ("2001-01-01T00:00:00Z").
  std::string text;
  // Integer and Uid (as read; `integer_fits` false for an integer too large
  // for int64), Bool as 0 or 1.
  int64_t integer = 0;
  bool integer_fits = true;
  double real = 0;
  // Dict: the entries in file order, repeated keys kept as they stand.
  std::vector<PlistEntry> entries;
  std::vector<PlistValue> items;  // Array
};

struct PlistEntry {
  std::string key;
  PlistValue value;
};

struct PlistLimits {
  size_t max_depth = 128;
  size_t max_values = 1'000'000;
  // Bytes of text and data the values may hold together, on top of the
  // input's own size (shared objects are copied at each use).
  size_t extra_bytes = 16u << 20;
};

// The root value of a property list: binary when it begins with "bplist00",
// else XML when its first character (after white space and a byte-order
// mark) is "<", else the text form. Nothing may follow the root value. The
// error text says what is wrong; callers that show one sentence for every
// fault drop it.
Result<PlistValue> read_property_list(std::string_view bytes, const PlistLimits& limits = {});

}  // namespace parvel::web_page
