/*
 * Reads a property list in its binary, XML or text form into one tree of PlistValue. The entry
 * point picks the form from the first bytes and hands it to a binary reader, an XML walk or a text
 * parser, each of which descends recursively from depth 0. All three charge one shared Budget for
 * the values, bytes and nesting they produce. The first error ends the read, and no partial tree
 * is returned.
 */
#include "web_page/plist.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/ascii.hpp"
#include "platform/unicode.hpp"
#include "platform/utf8.hpp"
#include "platform/xml_reader.hpp"

namespace parvel::web_page {
namespace {

using Kind = PlistValue::Kind;

// What the values made so far have used of the limits.
struct Budget {
  // Held by reference, so the caller's limits must outlive the read.
  const PlistLimits& limits;
  // The ceiling grows with the input. It matters most for the binary form, where many references
  // to one object each produce a full copy of it.
  size_t max_bytes;
  size_t values = 0;
  size_t bytes = 0;

  Budget(const PlistLimits& l, size_t input_size) : limits(l), max_bytes(input_size + l.extra_bytes) {}

  // Counts one value and the text bytes it holds. A value that brings the count to exactly
  // max_values still passes; the next one fails.
  Status value(size_t text_bytes) {
    if (++values > limits.max_values) return Err("too many values");
    // bytes never exceeds max_bytes, so the subtraction cannot wrap, whereas adding text_bytes
    // first could.
    if (text_bytes > max_bytes - bytes) return Err("the values hold too many bytes");
    bytes += text_bytes;
    return {};
  }
  Status depth(size_t d) const {
    if (d > limits.max_depth) return Err("values nested too deeply");
    return {};
  }
};

PlistValue make(Kind k) {
  PlistValue v;
  v.kind = k;
  return v;
}

// "YYYY-MM-DDTHH:MM:SSZ" for whole seconds since 1970 (years 0 to 9999).
Result<std::string> iso_date(double seconds_since_2001) {
  if (!std::isfinite(seconds_since_2001)) return Err("a date is not a number");
  // 978307200 is the number of seconds from 1970 to 2001. Rounding down makes -0.5 the last second
  // of 2000, 2000-12-31T23:59:59Z. The range test that follows must come before the cast to an
  // integer.
  const double unix_seconds = std::floor(seconds_since_2001) + 978307200.0;
  // Years 0000 to 9999.
  if (unix_seconds < -62167219200.0 || unix_seconds > 253402300799.0) return Err("a date is out of range");
  using namespace std::chrono;
  const auto secs = static_cast<int64_t>(unix_seconds);
  // Flooring to days keeps the rest between 0 and 86399 before 1970 too: -1 second is day -1 with
  // a rest of 86399, which is 23:59:59.
  const sys_days day{floor<days>(sys_seconds{seconds{secs}}).time_since_epoch()};
  const year_month_day ymd{day};
  int64_t rest = secs - static_cast<int64_t>(day.time_since_epoch().count()) * 86400;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return std::string(buf);
}

using platform::is_xml_space;

bool all_space(std::string_view s) {
  for (char c : s)
    if (!is_xml_space(c)) return false;
  return true;
}

// ---- Binary form ----

class BinaryReader {
 public:
  BinaryReader(std::string_view in, Budget& budget) : in_(in), budget_(budget) {}

  // The 32-byte trailer at the end tells how to read everything else: the sizes of offsets and
  // references, the object count, the top object and the start of the offset table. All of it is
  // checked here, since the later reads index the input directly.
  Result<PlistValue> read() {
    if (in_.size() < 8 + 32) return Err("the binary property list is too short");
    const size_t trailer = in_.size() - 32;
    offset_size_ = byte(trailer + 6);
    ref_size_ = byte(trailer + 7);
    const uint64_t count = be(trailer + 8, 8);
    const uint64_t top = be(trailer + 16, 8);
    table_ = be(trailer + 24, 8);
    // Must come before the next test, which divides by the offset size; sizes up to 8 also fit the
    // 64-bit result of be().
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8)
      return Err("the binary property list has a bad trailer");
    // Dividing the room for the table avoids an overflow in count times offset size. It also ties
    // the count to the input size before on_path_ is allocated from it.
    if (count == 0 || top >= count || table_ < 8 || table_ > trailer ||
        count > (trailer - table_) / offset_size_)
      return Err("the binary property list has a bad offset table");
    count_ = count;
    on_path_.assign(count, false);
    return object(top, 0);
  }

 private:
  uint8_t byte(uint64_t at) const { return static_cast<uint8_t>(in_[at]); }
  // Reads n bytes, highest first, without a range check: callers must have tested the range. More
  // than 8 bytes would push the upper ones out of the result.
  uint64_t be(uint64_t at, size_t n) const {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
    return v;
  }
  // Whether [at, at + n) lies among the objects (before the offset table).
  bool inside(uint64_t at, uint64_t n) const { return at <= table_ && n <= table_ - at; }

  // Short lengths sit in the marker's low half. The value 0xF means that an integer object follows
  // with the real length, and at is moved past it: after marker 0x5F, the bytes 0x10 0x14 give
  // length 20 and move at by 2.
  Result<uint64_t> length(uint64_t& at, uint8_t low) {
    if (low != 0xF) return uint64_t{low};
    if (!inside(at, 1)) return Err("an object runs past the end");
    const uint8_t marker = byte(at);
    if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return Err("a length is not an integer");
    const size_t n = size_t{1} << (marker & 0xF);
    if (!inside(at + 1, n)) return Err("an object runs past the end");
    const uint64_t v = be(at + 1, n);
    at += 1 + n;
    return v;
  }

  // The range test also protects on_path_ and the offset table, which object() indexes with the
  // reference.
  Result<uint64_t> ref_at(uint64_t at) const {
    const uint64_t r = be(at, ref_size_);
    if (r >= count_) return Err("an object reference is out of range");
    return r;
  }

  // Follows a reference through the offset table and parses what it points to. Its caller must
  // have checked that ref is below count_.
  Result<PlistValue> object(uint64_t ref, size_t depth) {
    PARVEL_CHECK(budget_.depth(depth));
    // Marks only the objects now being parsed, from the top down to this one. An object shared by
    // two containers is therefore allowed and parsed twice, while one that reaches itself is
    // refused.
    if (on_path_[ref]) return Err("an object contains itself");
    const uint64_t off = be(table_ + ref * offset_size_, offset_size_);
    if (off < 8 || !inside(off, 1)) return Err("an object offset is out of range");
    on_path_[ref] = true;
    auto v = parse(off, depth);
    // Cleared on failure as well, since the result is held in v instead of returned early.
    on_path_[ref] = false;
    return v;
  }

  // The high half of the marker byte gives the kind, the low half a size or a detail. Each case
  // tests that its bytes lie before the offset table, then reads them.
  Result<PlistValue> parse(uint64_t at, size_t depth) {
    const uint8_t marker = byte(at);
    const uint8_t high = marker >> 4, low = marker & 0xF;
    ++at;
    switch (high) {
      case 0x0: {
        PARVEL_CHECK(budget_.value(0));
        if (low == 0x0) return make(Kind::Null);
        if (low == 0x8 || low == 0x9) {
          PlistValue v = make(Kind::Bool);
          v.integer = low == 0x9;
          return v;
        }
        return Err("an object has an unknown kind");
      }
      case 0x1: {
        if (low > 4) return Err("an integer is too long");
        const size_t n = size_t{1} << low;
        if (!inside(at, n)) return Err("an object runs past the end");
        PARVEL_CHECK(budget_.value(0));
        PlistValue v = make(Kind::Integer);
        if (n == 16) {
          // 128-bit: fits when the upper half only extends the sign.
          const uint64_t hi = be(at, 8), lo = be(at + 8, 8);
          // With the lower half's top bit clear the upper half must be all zeros, with it set all
          // ones. So 2^64 - 1, with zeros above, does not fit, and integer then holds just the low
          // 64 bits.
          const bool neg = static_cast<int64_t>(lo) < 0;
          v.integer = static_cast<int64_t>(lo);
          v.integer_fits = hi == (neg ? ~uint64_t{0} : 0);
        } else if (n == 8) {
          v.integer = static_cast<int64_t>(be(at, 8));
        } else {
          // Integers of 1, 2 and 4 bytes are unsigned, so a single byte 0xFF is 255; the 8-byte
          // form above is signed.
          v.integer = static_cast<int64_t>(be(at, n));
        }
        return v;
      }
      case 0x2: {
        if (low != 2 && low != 3) return Err("a real number has a bad size");
        const size_t n = size_t{1} << low;
        if (!inside(at, n)) return Err("an object runs past the end");
        PARVEL_CHECK(budget_.value(0));
        PlistValue v = make(Kind::Real);
        v.real = read_real(at, n);
        return v;
      }
      case 0x3: {
        if (low != 3 || !inside(at, 8)) return Err("a date is malformed");
        PARVEL_TRY(std::string text, iso_date(read_real(at, 8)));
        PARVEL_CHECK(budget_.value(text.size()));
        PlistValue v = make(Kind::Date);
        v.text = std::move(text);
        return v;
      }
      case 0x4:
      case 0x5:
      case 0x6: {
        PARVEL_TRY(uint64_t n, length(at, low));
        // For kind 6 the length counts UTF-16 units of two bytes each.
        const uint64_t bytes_n = high == 0x6 ? n * 2 : n;
        // Testing n against the table start first rules out a length so large that doubling it
        // wrapped to a small number.
        if (n > table_ || !inside(at, bytes_n)) return Err("an object runs past the end");
        std::string_view raw = in_.substr(at, bytes_n);
        PlistValue v = make(high == 0x4 ? Kind::Data : Kind::String);
        if (high == 0x4) {
          v.text.assign(raw);
        } else if (high == 0x5) {
          for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) return Err("an ASCII string holds other bytes");
          v.text.assign(raw);
        } else {
          PARVEL_TRY(v.text, utf16be(raw));
        }
        // Charged with the size after conversion: a UTF-16 unit of two bytes can take three in
        // UTF-8.
        PARVEL_CHECK(budget_.value(v.text.size()));
        return v;
      }
      case 0x8: {
        // The low half holds the byte count less one, so marker 0x80 is followed by one byte.
        const size_t n = size_t{low} + 1;
        if (n > 8 || !inside(at, n)) return Err("a UID is malformed");
        PARVEL_CHECK(budget_.value(0));
        PlistValue v = make(Kind::Uid);
        v.integer = static_cast<int64_t>(be(at, n));
        return v;
      }
      case 0xA:
      case 0xD: {
        PARVEL_TRY(uint64_t n, length(at, low));
        // A dictionary stores all its key references first and then all its value references, so
        // it needs two per entry.
        const uint64_t refs = high == 0xD ? n * 2 : n;
        if (n > table_ || !inside(at, refs * ref_size_)) return Err("an object runs past the end");
        PARVEL_CHECK(budget_.value(0));
        PlistValue v = make(high == 0xD ? Kind::Dict : Kind::Array);
        for (uint64_t i = 0; i < n; ++i) {
          PARVEL_TRY(uint64_t r, ref_at(at + i * ref_size_));
          if (high == 0xA) {
            PARVEL_TRY(PlistValue item, object(r, depth + 1));
            v.items.push_back(std::move(item));
            continue;
          }
          PARVEL_TRY(PlistValue key, object(r, depth + 1));
          if (key.kind != Kind::String) return Err("a dictionary key is not a string");
          // With n = 3, the value for key 0 is reference 3 and the one for key 2 is reference 5.
          PARVEL_TRY(uint64_t vr, ref_at(at + (n + i) * ref_size_));
          PARVEL_TRY(PlistValue value, object(vr, depth + 1));
          // Entries keep the order of the input, and a repeated key is added again instead of
          // replacing the first.
          v.entries.push_back({std::move(key.text), std::move(value)});
        }
        return v;
      }
      default:
        return Err("an object has an unknown kind");
    }
  }

  double read_real(uint64_t at, size_t n) const {
    if (n == 4) {
      // The bits are assembled as an integer and then copied, which gives the same number on any
      // host byte order.
      const uint32_t bits = static_cast<uint32_t>(be(at, 4));
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    const uint64_t bits = be(at, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }

  static Result<std::string> utf16be(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      char32_t u = (static_cast<unsigned char>(raw[i]) << 8) | static_cast<unsigned char>(raw[i + 1]);
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 3 >= raw.size()) return Err("a string holds a lone surrogate");
        const char32_t lo = (static_cast<unsigned char>(raw[i + 2]) << 8) | static_cast<unsigned char>(raw[i + 3]);
        if (lo < 0xDC00 || lo > 0xDFFF) return Err("a string holds a lone surrogate");
        // Joins a pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        // The extra step of i skips the second half.
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return Err("a string holds a lone surrogate");
      }
      platform::append_utf8(out, u);
    }
    return out;
  }

  std::string_view in_;
  Budget& budget_;
  uint8_t offset_size_ = 0;
  uint8_t ref_size_ = 0;
  uint64_t count_ = 0;
  uint64_t table_ = 0;
  std::vector<bool> on_path_;
};

// ---- XML form ----

Result<std::string> base64_decode(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  size_t pad = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') { ++pad; continue; }
    else if (is_xml_space(c)) continue;
    else return Err("data is not base64");
    // Nothing but white space or further padding may follow the first padding sign.
    if (pad > 0) return Err("data is not base64");
    // Old bits run off the top of acc, which does no harm: fewer than 8 bits are still unread
    // before each step.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Six bits left over mean that a lone character ended the data, too little for a byte. Two or
  // three characters in the last group leave 4 or 2 bits.
  if (pad > 2 || bits >= 6) return Err("data is not base64");
  return out;
}

bool valid_iso_date(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (t.size() != 20) return false;
  // As long as the 20 characters required above, so both strings can be indexed together. A 'd'
  // stands for a digit and all else must match exactly.
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  for (size_t i = 0; i < t.size(); ++i) {
    if (shape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != shape[i]) return false;
  }
  return true;
}

Result<PlistValue> xml_value(const platform::XmlElement& el, size_t depth, Budget& budget);

Status no_content(const platform::XmlElement& el) {
  if (!el.children.empty() || !all_space(el.text)) return Err("<" + el.name + "> holds content");
  return {};
}

// Chooses by element name and refuses elements in a namespace. Containers call it again one level
// deeper, and each branch checks its content before charging the budget.
Result<PlistValue> xml_value(const platform::XmlElement& el, size_t depth, Budget& budget) {
  PARVEL_CHECK(budget.depth(depth));
  if (!el.ns.empty()) return Err("an element has a namespace");
  const std::string& n = el.name;
  if (n == "dict") {
    if (!all_space(el.text)) return Err("<dict> holds text");
    // Keys and values are siblings that alternate, so an odd number of children leaves a key
    // without a value.
    if (el.children.size() % 2 != 0) return Err("a key has no value");
    PARVEL_CHECK(budget.value(0));
    PlistValue v = make(Kind::Dict);
    for (size_t i = 0; i < el.children.size(); i += 2) {
      const auto& key = el.children[i];
      if (key.name != "key" || !key.ns.empty() || !key.children.empty()) return Err("a dictionary entry has no key");
      // A key is charged as a value of its own, as in the other two forms: a dictionary with one
      // string entry costs three values.
      PARVEL_CHECK(budget.value(key.text.size()));
      PARVEL_TRY(PlistValue value, xml_value(el.children[i + 1], depth + 1, budget));
      v.entries.push_back({key.text, std::move(value)});
    }
    return v;
  }
  if (n == "array") {
    if (!all_space(el.text)) return Err("<array> holds text");
    PARVEL_CHECK(budget.value(0));
    PlistValue v = make(Kind::Array);
    for (const auto& c : el.children) {
      PARVEL_TRY(PlistValue item, xml_value(c, depth + 1, budget));
      v.items.push_back(std::move(item));
    }
    return v;
  }
  if (n == "string") {
    if (!el.children.empty()) return Err("<string> holds elements");
    PARVEL_CHECK(budget.value(el.text.size()));
    PlistValue v = make(Kind::String);
    v.text = el.text;
    return v;
  }
  if (n == "data") {
    if (!el.children.empty()) return Err("<data> holds elements");
    PARVEL_TRY(std::string bytes, base64_decode(el.text));
    PARVEL_CHECK(budget.value(bytes.size()));
    PlistValue v = make(Kind::Data);
    v.text = std::move(bytes);
    return v;
  }
  if (n == "date") {
    if (!el.children.empty() || !valid_iso_date(el.text)) return Err("a date is malformed");
    PARVEL_CHECK(budget.value(el.text.size()));
    PlistValue v = make(Kind::Date);
    v.text = el.text;
    return v;
  }
  if (n == "integer") {
    if (!el.children.empty()) return Err("<integer> holds elements");
    std::string_view t = el.text;
    while (!t.empty() && is_xml_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_xml_space(t.back())) t.remove_suffix(1);
    const bool neg = !t.empty() && t.front() == '-';
    if (neg || (!t.empty() && t.front() == '+')) t.remove_prefix(1);
    if (t.empty()) return Err("an integer is malformed");
    unsigned __int128 mag = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return Err("an integer is malformed");
      mag = mag * 10 + static_cast<unsigned>(c - '0');
      // Testing after each digit keeps mag far below the 128-bit limit, however many digits
      // follow.
      if (mag > (static_cast<unsigned __int128>(1) << 64)) return Err("an integer is too large");
    }
    PARVEL_CHECK(budget.value(0));
    PlistValue v = make(Kind::Integer);
    // The negative range reaches one further: -9223372036854775808 fits, while the same digits
    // without the sign do not. A magnitude beyond the limit but up to 2^64 is still an integer
    // value, with integer_fits false and integer 0.
    const unsigned __int128 limit = neg ? (static_cast<unsigned __int128>(1) << 63)
                                        : static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    v.integer_fits = mag <= limit;
    // Negated in 128 bits because the magnitude 2^63 has no positive int64_t.
    v.integer = v.integer_fits ? (neg ? static_cast<int64_t>(-static_cast<__int128>(mag)) : static_cast<int64_t>(mag))
                               : 0;
    return v;
  }
  if (n == "real") {
    if (!el.children.empty()) return Err("<real> holds elements");
    const std::string t(el.text);
    char* end = nullptr;
    // strtod skips leading white space and sets end to the first character it did not use, so "1.5
    // " passes and "1.5x" fails.
    const double d = std::strtod(t.c_str(), &end);
    if (t.empty() || !all_space(std::string_view(end))) return Err("a real number is malformed");
    PARVEL_CHECK(budget.value(0));
    PlistValue v = make(Kind::Real);
    v.real = d;
    return v;
  }
  if (n == "true" || n == "false") {
    PARVEL_CHECK(no_content(el));
    PARVEL_CHECK(budget.value(0));
    PlistValue v = make(Kind::Bool);
    v.integer = n == "true";
    return v;
  }
  return Err("<" + n + "> is no property-list value");
}

Result<PlistValue> read_xml_form(std::string_view text, const PlistLimits& limits, Budget& budget) {
  platform::XmlLimits xl;
  xl.max_bytes = text.size();
  // The <plist> element is a level that the budget does not count, so the XML reader gets a
  // slightly wider limit; xml_value enforces the exact one.
  xl.max_depth = limits.max_depth + 2;
  xl.max_elements = limits.max_values;
  // Property lists in XML commonly begin with a DOCTYPE line.
  xl.allow_doctype = true;
  PARVEL_TRY(platform::XmlElement root, platform::read_xml(text, xl));
  if (root.name == "plist" && root.ns.empty()) {
    if (!all_space(root.text) || root.children.size() != 1) return Err("<plist> must hold one value");
    return xml_value(root.children.front(), 0, budget);
  }
  // A value element without the <plist> wrapper is accepted as the root.
  return xml_value(root, 0, budget);
}

// ---- Text form ----

class TextReader {
 public:
  TextReader(std::string_view in, Budget& budget) : in_(in), budget_(budget) {}

  Result<PlistValue> read() {
    PARVEL_CHECK(skip());
    PARVEL_TRY(PlistValue root, value(0));
    PARVEL_CHECK(skip());
    // A document holds exactly one value; only white space and comments may come after it.
    if (pos_ != in_.size()) return Err("something follows the property list at byte " + std::to_string(pos_));
    return root;
  }

 private:
  bool at_end() const { return pos_ >= in_.size(); }
  char peek() const { return in_[pos_]; }

  // Passes over white space and both kinds of comment. A lone slash stops it, since a slash can
  // also begin an unquoted string.
  Status skip() {
    while (!at_end()) {
      const char c = peek();
      if (is_xml_space(c) || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '/') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '*') {
        const size_t end = in_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return Err("a comment is not closed");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return {};
  }

  Status expect(char c) {
    PARVEL_CHECK(skip());
    if (at_end() || peek() != c) return Err(std::string("expected '") + c + "' at byte " + std::to_string(pos_));
    ++pos_;
    return {};
  }

  static bool unquoted_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  // Picks the kind from the first character after blanks and comments. This form has no numbers of
  // its own: 42 comes out as the string "42".
  Result<PlistValue> value(size_t depth) {
    PARVEL_CHECK(budget_.depth(depth));
    PARVEL_CHECK(skip());
    if (at_end()) return Err("a value is missing at the end");
    const char c = peek();
    if (c == '{') {
      ++pos_;
      PARVEL_CHECK(budget_.value(0));
      PlistValue v = make(Kind::Dict);
      while (true) {
        PARVEL_CHECK(skip());
        if (at_end()) return Err("a dictionary is not closed");
        if (peek() == '}') {
          ++pos_;
          return v;
        }
        PARVEL_TRY(PlistValue key, value(depth + 1));
        if (key.kind != Kind::String) return Err("a dictionary key is not a string");
        PARVEL_CHECK(expect('='));
        PARVEL_TRY(PlistValue item, value(depth + 1));
        // The semicolon is required after every entry, the last one included.
        PARVEL_CHECK(expect(';'));
        v.entries.push_back({std::move(key.text), std::move(item)});
      }
    }
    if (c == '(') {
      ++pos_;
      PARVEL_CHECK(budget_.value(0));
      PlistValue v = make(Kind::Array);
      while (true) {
        PARVEL_CHECK(skip());
        if (at_end()) return Err("an array is not closed");
        // Tested at the start of each round, so an empty array and a comma after the last item are
        // both accepted.
        if (peek() == ')') {
          ++pos_;
          return v;
        }
        PARVEL_TRY(PlistValue item, value(depth + 1));
        v.items.push_back(std::move(item));
        PARVEL_CHECK(skip());
        if (at_end()) return Err("an array is not closed");
        if (peek() == ',') {
          ++pos_;
        } else if (peek() != ')') {
          return Err("expected ',' or ')' at byte " + std::to_string(pos_));
        }
      }
    }
    if (c == '<') return data();
    if (c == '"' || c == '\'') return quoted();
    if (unquoted_char(c)) {
      const size_t start = pos_;
      while (!at_end() && unquoted_char(peek())) ++pos_;
      PARVEL_CHECK(budget_.value(pos_ - start));
      PlistValue v = make(Kind::String);
      v.text.assign(in_.substr(start, pos_ - start));
      return v;
    }
    return Err("unexpected character at byte " + std::to_string(pos_));
  }

  Result<PlistValue> data() {
    ++pos_;  // '<'
    PlistValue v = make(Kind::Data);
    // Holds the first digit of a byte until its second arrives, and -1 when none waits. White
    // space may split even the two digits of one byte: <0f b d> gives 0F and BD.
    int half = -1;
    while (true) {
      if (at_end()) return Err("data is not closed");
      const char c = in_[pos_++];
      if (c == '>') break;
      if (is_xml_space(c)) continue;
      const int h = platform::hex_value(c);
      if (h < 0) return Err("data holds a character that is no hex digit");
      if (half < 0) {
        half = h;
      } else {
        v.text.push_back(static_cast<char>(half * 16 + h));
        half = -1;
      }
    }
    if (half >= 0) return Err("data holds an odd number of hex digits");
    PARVEL_CHECK(budget_.value(v.text.size()));
    return v;
  }

  Result<PlistValue> quoted() {
    const char q = in_[pos_++];
    std::string out;
    while (true) {
      if (at_end()) return Err("a string is not closed");
      const char c = in_[pos_++];
      // Only the quote that opened the string closes it, so the other kind can stand inside
      // unescaped.
      if (c == q) break;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_end()) return Err("a string is not closed");
      const char e = in_[pos_++];
      switch (e) {
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'v': out.push_back('\v'); break;
        case 'U': {
          char32_t u = 0;
          int digits = 0;
          // Takes one to four hex digits and stops at the first other character: \U00e9 gives
          // U+00E9. Surrogates are refused because they have no valid UTF-8 form.
          while (digits < 4 && !at_end() && platform::hex_value(peek()) >= 0) {
            u = u * 16 + static_cast<char32_t>(platform::hex_value(in_[pos_++]));
            ++digits;
          }
          if (digits == 0 || (u >= 0xD800 && u <= 0xDFFF)) return Err("a string holds a bad \\U escape");
          platform::append_utf8(out, u);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned u = static_cast<unsigned>(e - '0');
            // Up to three octal digits in all: \101 is 65, the letter A. The number is cut to 8
            // bits and written as a code point, so \351 becomes the two UTF-8 bytes of U+00E9.
            for (int k = 0; k < 2 && !at_end() && peek() >= '0' && peek() <= '7'; ++k)
              u = u * 8 + static_cast<unsigned>(in_[pos_++] - '0');
            platform::append_utf8(out, static_cast<char32_t>(u & 0xFF));
          } else {
            // Any other escaped character stands for itself, which covers quotes and the
            // backslash.
            out.push_back(e);
          }
      }
    }
    // Unescaped bytes were copied unchecked, so the finished string is tested as a whole.
    if (!platform::is_valid_utf8(out)) return Err("a string is not valid UTF-8");
    PARVEL_CHECK(budget_.value(out.size()));
    PlistValue v = make(Kind::String);
    v.text = std::move(out);
    return v;
  }

  std::string_view in_;
  Budget& budget_;
  size_t pos_ = 0;
};

}  // namespace

Result<PlistValue> read_property_list(std::string_view bytes, const PlistLimits& limits) {
  Budget budget(limits, bytes.size());
  // Tested on the very first bytes, before any mark or white space is skipped, because the offsets
  // of the binary form count from the start of the input. On a shorter input substr simply gives
  // fewer bytes.
  if (bytes.substr(0, 8) == "bplist00") return BinaryReader(bytes, budget).read();
  std::string_view rest = bytes;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty() && is_xml_space(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '<') return read_xml_form(bytes, limits, budget);
  // Whatever is neither binary nor starts with '<' is read as text. Empty input also lands here
  // and fails because a value is missing.
  return TextReader(rest, budget).read();
}

}  // namespace parvel::web_page
