// Rewrites the naming and style fields of one face of an sfnt (TrueType or
// OpenType) file into a standalone file. Every offset and length read from
// the file is checked before use: these files come from users.
#include <algorithm>
#include <cstring>
#include <map>

#include "fonts/faces.hpp"

namespace parvel::fonts {
namespace {

uint16_t rd16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}
uint32_t rd32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(rd16(b, at)) << 16) | rd16(b, at + 2);
}
void wr16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v & 0xFF);
}
void wr32(std::string& b, size_t at, uint32_t v) {
  wr16(b, at, static_cast<uint16_t>(v >> 16));
  wr16(b, at + 2, static_cast<uint16_t>(v & 0xFFFF));
}
void put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v >> 8));
  b.push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v & 0xFFFF));
}

uint32_t checksum(std::string_view data) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) sum += rd32(data, i);
  if (i < data.size()) {
    char tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, data.data() + i, data.size() - i);
    sum += rd32(std::string_view(tail, 4), 0);
  }
  return sum;
}

constexpr uint32_t tag(const char (&t)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(t[3]));
}

// UTF-8 to UTF-16BE; invalid bytes become U+FFFD.
std::string utf16be(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put16(out, static_cast<uint16_t>(0xD800 + (cp >> 10)));
      put16(out, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put16(out, static_cast<uint16_t>(cp));
    }
  }
  return out;
}

std::string postscript_name(std::string_view family, std::string_view subfamily) {
  std::string out;
  auto add = [&](std::string_view s) {
    for (char ch : s)
      if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out.push_back(ch);
  };
  add(family);
  out.push_back('-');
  add(subfamily);
  if (out.size() > 63) out.resize(63);
  return out;
}

// A name table holding the original records except the naming ones, plus
// Windows Unicode records for family, subfamily, full name and PostScript name.
std::string build_name_table(std::string_view old, std::string_view family, std::string_view subfamily) {
  struct Rec {
    uint16_t platform, encoding, language, name_id;
    std::string data;
  };
  std::vector<Rec> recs;
  static const uint16_t kReplaced[] = {1, 2, 3, 4, 6, 16, 17, 21, 22, 25};
  auto replaced = [](uint16_t id) { return std::find(std::begin(kReplaced), std::end(kReplaced), id) != std::end(kReplaced); };
  if (old.size() >= 6) {
    uint16_t count = rd16(old, 2);
    uint16_t storage = rd16(old, 4);
    for (uint16_t r = 0; r < count; ++r) {
      size_t at = 6 + static_cast<size_t>(r) * 12;
      if (at + 12 > old.size()) break;
      Rec rec{rd16(old, at), rd16(old, at + 2), rd16(old, at + 4), rd16(old, at + 6), {}};
      uint16_t len = rd16(old, at + 8), off = rd16(old, at + 10);
      size_t start = static_cast<size_t>(storage) + off;
      if (replaced(rec.name_id) || start + len > old.size()) continue;
      rec.data.assign(old.substr(start, len));
      recs.push_back(std::move(rec));
    }
  }
  std::string full = std::string(family) + (subfamily == "Regular" ? "" : " " + std::string(subfamily));
  std::string unique = std::string(family) + " " + std::string(subfamily);
  recs.push_back({3, 1, 0x409, 1, utf16be(family)});
  recs.push_back({3, 1, 0x409, 2, utf16be(subfamily)});
  recs.push_back({3, 1, 0x409, 3, utf16be(unique)});
  recs.push_back({3, 1, 0x409, 4, utf16be(full)});
  recs.push_back({3, 1, 0x409, 6, utf16be(postscript_name(family, subfamily))});
  std::stable_sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) {
    return std::tie(a.platform, a.encoding, a.language, a.name_id) < std::tie(b.platform, b.encoding, b.language, b.name_id);
  });
  std::string out;
  put16(out, 0);
  put16(out, static_cast<uint16_t>(recs.size()));
  put16(out, static_cast<uint16_t>(6 + recs.size() * 12));
  std::string storage;
  for (const auto& r : recs) {
    put16(out, r.platform);
    put16(out, r.encoding);
    put16(out, r.language);
    put16(out, r.name_id);
    put16(out, static_cast<uint16_t>(std::min<size_t>(r.data.size(), 0xFFFF)));
    put16(out, static_cast<uint16_t>(std::min<size_t>(storage.size(), 0xFFFF)));
    storage += r.data;
  }
  out += storage;
  return out;
}

}  // namespace

std::optional<std::string> rewrite_face_names(std::string_view bytes, uint32_t index, std::string_view family,
                                              uint16_t weight, bool italic) {
  if (bytes.size() < 12) return std::nullopt;
  size_t dir = 0;
  if (rd32(bytes, 0) == tag("ttcf")) {
    uint32_t count = rd32(bytes, 8);
    if (index >= count || 12 + static_cast<size_t>(index) * 4 + 4 > bytes.size()) return std::nullopt;
    dir = rd32(bytes, 12 + static_cast<size_t>(index) * 4);
  } else if (index != 0) {
    return std::nullopt;
  }
  if (dir + 12 > bytes.size()) return std::nullopt;
  uint32_t version = rd32(bytes, dir);
  uint16_t num_tables = rd16(bytes, dir + 4);
  if (dir + 12 + static_cast<size_t>(num_tables) * 16 > bytes.size() || num_tables == 0 || num_tables > 512)
    return std::nullopt;

  std::map<uint32_t, std::string> tables;  // sorted by tag, as the directory must be
  for (uint16_t t = 0; t < num_tables; ++t) {
    size_t at = dir + 12 + static_cast<size_t>(t) * 16;
    uint32_t tg = rd32(bytes, at);
    uint32_t off = rd32(bytes, at + 8), len = rd32(bytes, at + 12);
    if (static_cast<uint64_t>(off) + len > bytes.size()) return std::nullopt;
    if (tg == tag("DSIG")) continue;  // a signature no longer matches once we change the file
    tables[tg] = std::string(bytes.substr(off, len));
  }
  if (!tables.count(tag("head")) || tables[tag("head")].size() < 54) return std::nullopt;

  const char* sub = weight >= 700 ? (italic ? "Bold Italic" : "Bold") : (italic ? "Italic" : "Regular");
  std::string old_name = tables.count(tag("name")) ? tables[tag("name")] : std::string();
  tables[tag("name")] = build_name_table(old_name, family, sub);

  if (auto it = tables.find(tag("OS/2")); it != tables.end() && it->second.size() >= 64) {
    std::string& os2 = it->second;
    wr16(os2, 4, weight);
    uint16_t sel = rd16(os2, 62);
    sel &= static_cast<uint16_t>(~((1u << 0) | (1u << 5) | (1u << 6) | (1u << 9)));
    if (italic) sel |= 1u << 0;
    if (weight >= 700) sel |= 1u << 5;
    if (!italic && weight < 700) sel |= 1u << 6;
    wr16(os2, 62, sel);
  }
  std::string& head = tables[tag("head")];
  uint16_t mac = rd16(head, 44) & static_cast<uint16_t>(~3u);
  if (weight >= 700) mac |= 1;
  if (italic) mac |= 2;
  wr16(head, 44, mac);
  wr32(head, 8, 0);  // checkSumAdjustment, set below

  std::string out;
  uint16_t n = static_cast<uint16_t>(tables.size());
  uint16_t entry_selector = 0;
  while ((2u << entry_selector) <= n) ++entry_selector;
  uint16_t search_range = static_cast<uint16_t>((1u << entry_selector) * 16);
  put32(out, version);
  put16(out, n);
  put16(out, search_range);
  put16(out, entry_selector);
  put16(out, static_cast<uint16_t>(n * 16 - search_range));
  size_t offset = 12 + static_cast<size_t>(n) * 16;
  std::string body;
  size_t head_at = 0;
  for (const auto& [tg, data] : tables) {
    put32(out, tg);
    put32(out, checksum(data));
    put32(out, static_cast<uint32_t>(offset + body.size()));
    put32(out, static_cast<uint32_t>(data.size()));
    if (tg == tag("head")) head_at = offset + body.size();
    body += data;
    while (body.size() % 4) body.push_back('\0');
  }
  out += body;
  wr32(out, head_at + 8, 0xB1B0AFBAu - checksum(out));
  return out;
}

}  // namespace parvel::fonts
