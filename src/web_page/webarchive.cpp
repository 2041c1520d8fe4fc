/*
 * Converts a parsed property list into a WebArchive, stopping at the first value that does not
 * fit. read_webarchive parses the bytes and hands the root to read_archive, which calls
 * read_resource for pages and itself for frame archives. Both walk their dictionary through
 * each_entry, which matches keys against a fixed table and passes the table index to a callback
 * that fills the field. Errors travel up through the PARVEL macros, so a partly filled result is
 * dropped.
 */
#include "web_page/webarchive.hpp"

#include <array>

#include "platform/unicode.hpp"

namespace parvel::web_page {
namespace {

using Kind = PlistValue::Kind;

// An array is packed one integer to a byte, so the items 72 and 105 give the text Hi. An empty
// array gives empty bytes, not an error.
Result<std::string> as_data(const PlistValue& v, std::string_view key) {
  switch (v.kind) {
    case Kind::Data:
    case Kind::String:
    case Kind::Date:
      return v.text;
    case Kind::Array: {
      std::string out;
      out.reserve(v.items.size());
      for (const auto& item : v.items) {
        // The range is checked before the cast to char, which would otherwise turn 256 into 0
        // without notice.
        if (item.kind != Kind::Integer || !item.integer_fits || item.integer < 0 || item.integer > 255)
          return Err(std::string(key) + " is not data");
        out.push_back(static_cast<char>(item.integer));
      }
      return out;
    }
    default:
      return Err(std::string(key) + " is not data");
  }
}

Result<std::string> as_string(const PlistValue& v, std::string_view key) {
  if (v.kind == Kind::String || v.kind == Kind::Date) return v.text;
  // Data carries no promise of an encoding, so it is checked here; a lone byte 0xFF is refused.
  if (v.kind == Kind::Data && platform::is_valid_utf8(v.text)) return v.text;
  return Err(std::string(key) + " is not a string");
}

// Runs `one(key, value)` for every entry after checking that each key is one
// of `known` and appears once; the seen keys come back as flags.
template <size_t N, typename F>
Result<std::array<bool, N>> each_entry(const PlistValue& dict, const std::array<std::string_view, N>& known,
                                       std::string_view what, F&& one) {
  if (dict.kind != Kind::Dict) return Err(std::string(what) + " is not a dictionary");
  std::array<bool, N> seen{};
  for (const auto& [key, value] : dict.entries) {
    size_t k = 0;
    while (k < N && known[k] != key) ++k;
    if (k == N) return Err("unknown key " + key + " in " + std::string(what));
    if (seen[k]) return Err("key " + key + " appears twice in " + std::string(what));
    seen[k] = true;
    PARVEL_CHECK(one(k, value));
  }
  return seen;
}

Result<WebResource> read_resource(const PlistValue& dict) {
  static constexpr std::array<std::string_view, 6> kKeys = {
      "WebResourceData",     "WebResourceURL",  "WebResourceFrameName", "WebResourceMIMEType",
      "WebResourceTextEncodingName", "WebResourceResponse"};
  WebResource r;
  PARVEL_TRY(auto seen, each_entry(dict, kKeys, "WebResource", [&](size_t k, const PlistValue& v) -> Status {
               // The case numbers are positions in kKeys, so the two must change together. The
               // default branch is index 5, the response, because each_entry has already refused
               // unknown keys.
               switch (k) {
                 case 0: { PARVEL_TRY(r.data, as_data(v, kKeys[k])); break; }
                 case 1: { PARVEL_TRY(r.url, as_string(v, kKeys[k])); break; }
                 case 2: { PARVEL_TRY(r.frame_name, as_string(v, kKeys[k])); break; }
                 case 3: { PARVEL_TRY(r.mime_type, as_string(v, kKeys[k])); break; }
                 case 4: { PARVEL_TRY(r.text_encoding_name, as_string(v, kKeys[k])); break; }
                 default: { PARVEL_TRY(r.response, as_data(v, kKeys[k])); break; }
               }
               return {};
             }));
  // Presence is what counts: an empty data value passes. The other three keys may be absent and
  // then leave their optional fields unset.
  for (size_t k : {0, 1, 3})
    if (!seen[k]) return Err("WebResource lacks " + std::string(kKeys[k]));
  return r;
}

Result<WebArchive> read_archive(const PlistValue& dict) {
  static constexpr std::array<std::string_view, 3> kKeys = {"WebMainResource", "WebSubresources",
                                                            "WebSubframeArchives"};
  WebArchive a;
  PARVEL_TRY(auto seen, each_entry(dict, kKeys, "WebArchive", [&](size_t k, const PlistValue& v) -> Status {
               if (k == 0) {
                 PARVEL_TRY(a.main_resource, read_resource(v));
                 return {};
               }
               if (v.kind != Kind::Array) return Err(std::string(kKeys[k]) + " is not an array");
               if (k == 1) {
                 // Set before the loop so that an empty array gives an empty list, distinct from
                 // an absent key, which leaves the optional unset.
                 a.subresources.emplace();
                 for (const auto& item : v.items) {
                   PARVEL_TRY(WebResource r, read_resource(item));
                   a.subresources->push_back(std::move(r));
                 }
               } else {
                 a.subframe_archives.emplace();
                 for (const auto& item : v.items) {
                   // Recursion goes as deep as frames nest in the parsed tree, whose depth is
                   // bounded by limits.max_depth.
                   PARVEL_TRY(WebArchive sub, read_archive(item));
                   a.subframe_archives->push_back(std::move(sub));
                 }
               }
               return {};
             }));
  if (!seen[0]) return Err("WebArchive lacks WebMainResource");
  return a;
}

}  // namespace

Result<WebArchive> read_webarchive(std::string_view bytes, const PlistLimits& limits) {
  PARVEL_TRY(PlistValue root, read_property_list(bytes, limits));
  return read_archive(root);
}

}  // namespace parvel::web_page
