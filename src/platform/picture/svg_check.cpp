/*
 * Answers, for the bytes of an SVG, with the first reason to refuse it, or with nothing.
 * checked_svg drops a bare document type, then svg_refusal searches the raw bytes for document
 * type markers, parses them and walks the tree depth first through element_refusal. Attribute
 * values, style text and animation values end up in style_refusal or internal_reference, so a new
 * kind of reference is best added there. An empty optional means no objection, and the first text
 * returned ends the walk. The pixel limit at the end stands apart and reads only a picture's
 * header.
 */
#include "platform/picture/svg_check.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/ascii.hpp"
#include "platform/picture/picture.hpp"
#include "platform/xml_reader.hpp"

namespace parvel::platform {
namespace {

// Only `s` is folded, so `prefix` must be given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  return ascii_lower(s.substr(0, prefix.size())) == prefix;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A reference that stays inside the picture: a fragment, or embedded data
// that is itself a picture.
bool internal_reference(std::string_view value) {
  value = trimmed(value);
  // An empty value refers to nothing and passes. The kinds of embedded data are listed one by one:
  // "data:image/svg+xml" matches none of them and counts as outside, as does any file name or
  // address.
  return value.empty() || value.front() == '#' || starts_with_ci(value, "data:image/png") ||
         starts_with_ci(value, "data:image/jpeg") || starts_with_ci(value, "data:image/gif") ||
         starts_with_ci(value, "data:image/webp");
}

// Style text with its escapes decoded as the style parser decodes them
// ("\75 rl(" is "url("), so an escaped keyword is found as well. Comments
// stay: what they hold is checked too, as a comment cannot be told from a
// string here.
std::string css_unescaped(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < css.size();) {
    // A backslash that ends the text escapes nothing and is copied. Past this test css[i] after
    // the step below is inside the text.
    if (css[i] != '\\' || i + 1 >= css.size()) {
      out += css[i++];
      continue;
    }
    ++i;
    if (css[i] == '\n' || css[i] == '\r' || css[i] == '\f') {
      ++i;  // an escaped line break continues the string
      continue;
    }
    if (!hex(css[i])) {
      // A character that is no hex digit stands for itself: "\(" gives "(".
      out += css[i++];
      continue;
    }
    // Up to six hex digits, so the value stays within 0xFFFFFF. For "\75 rl(" the digits 7 and 5
    // give 0x75, 'u'; the space is then swallowed and "rl(" follows as it is.
    uint32_t cp = 0;
    for (int n = 0; n < 6 && i < css.size() && hex(css[i]); ++n, ++i)
      cp = cp * 16 + static_cast<uint32_t>(css[i] <= '9' ? css[i] - '0' : (css[i] | 0x20) - 'a' + 10);
    // One white space after the digits belongs to the escape, and "\r\n" counts as one. Left in,
    // it would split the keyword: "u rl(" instead of "url(".
    if (i < css.size() && (css[i] == ' ' || css[i] == '\t' || css[i] == '\n' || css[i] == '\f')) {
      ++i;
    } else if (css.compare(i, 2, "\r\n") == 0) {
      i += 2;
    } else if (i < css.size() && css[i] == '\r') {
      ++i;
    }
    // Only the letters of keywords matter here; anything else stands as a
    // character that no keyword holds.
    out += cp > 0 && cp < 0x80 ? static_cast<char>(cp) : '?';
  }
  return out;
}

// Style text may fetch through url(...), image-set("...") and @import.
std::optional<std::string> style_refusal(std::string_view raw_css) {
  const std::string css = css_unescaped(raw_css);
  // Keywords are searched in `lower`, while the addresses are cut out of `css` at the same
  // positions, so both must keep the same length.
  const std::string lower = ascii_lower(css);
  if (lower.find("@import") != std::string::npos) return "its style imports another file";
  if (lower.find("javascript:") != std::string::npos || lower.find("expression(") != std::string::npos)
    return "its style holds a script";
  for (size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
    std::string_view rest = std::string_view(css).substr(at + 4);
    rest = trimmed(rest);
    // The address runs to the next quote or ')', or to the end when there is none. url("a.png")
    // loses its first quote, is cut to a.png and is refused; url(#g) gives #g and passes.
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) rest.remove_prefix(1);
    if (!internal_reference(rest.substr(0, rest.find_first_of(")\"'")))) return "its style refers to another file";
  }
  // image-set() and its prefixed forms take bare strings as addresses.
  for (size_t at = lower.find("image-set("); at != std::string::npos; at = lower.find("image-set(", at + 10)) {
    const size_t close = lower.find(')', at);
    const std::string_view args = std::string_view(css).substr(at + 10, close == std::string::npos ? std::string::npos : close - at - 10);
    // Each string runs to the next quote of its own kind, so 'a"b' is one string. An unclosed one
    // is checked up to the end of the arguments and ends the loop.
    for (size_t q = args.find_first_of("\"'"); q != std::string_view::npos;) {
      const size_t end = args.find(args[q], q + 1);
      if (!internal_reference(args.substr(q + 1, end == std::string_view::npos ? std::string_view::npos : end - q - 1)))
        return "its style refers to another file";
      if (end == std::string_view::npos) break;
      q = args.find_first_of("\"'", end + 1);
    }
  }
  return std::nullopt;
}

// Reduces a key to its lower-case local name: "uri href" and "xlink:href" both give "href", so the
// callers compare one spelling only.
std::string local_attribute_name(std::string_view raw_key) {
  const size_t space = raw_key.rfind(' ');
  std::string key = ascii_lower(raw_key.substr(space == std::string_view::npos ? 0 : space + 1));
  // "xlink:href" as an attribute name inside attributeName.
  if (const size_t colon = key.rfind(':'); colon != std::string::npos) key = key.substr(colon + 1);
  return key;
}

// The animation elements change another attribute to the values they carry:
// each value is checked as if written in that attribute.
std::optional<std::string> animation_refusal(const XmlElement& e, std::string_view name) {
  if (name != "set" && name != "animate" && name != "animatetransform" && name != "animatemotion" &&
      name != "animatecolor")
    return std::nullopt;
  // Trimmed first, because local_attribute_name cuts at the last space: "href " would otherwise
  // leave an empty name and miss the href test below.
  const std::string target = local_attribute_name(trimmed(e.attr("attributeName")));
  if (target.size() > 2 && target.starts_with("on")) return "it holds an event handler (" + target + ")";
  for (const auto& [raw_key, value] : e.attrs) {
    const std::string key = local_attribute_name(raw_key);
    if (key != "to" && key != "from" && key != "by" && key != "values") continue;
    std::string_view rest = value;
    for (;;) {
      // Only `values` is a list, split at ';': "#a;b.png" is checked as "#a" and then "b.png",
      // which is refused for an href. In the other attributes a ';' is part of the one value.
      const size_t semi = key == "values" ? rest.find(';') : std::string_view::npos;
      const std::string_view one = rest.substr(0, semi);
      if (target == "href" || target == "src") {
        if (!internal_reference(one)) return "it refers to something outside the picture";
      } else if (ascii_lower(css_unescaped(one)).find("javascript:") != std::string::npos) {
        return "it holds a script";
      } else if (auto r = style_refusal(one)) {
        return r;
      }
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

// Looks at the element itself first, then at its children in order, so the reason given is that of
// the first offender in document order. Names are folded to lower case before they are compared.
std::optional<std::string> element_refusal(const XmlElement& e) {
  const std::string name = ascii_lower(e.name);
  if (name == "script") return "it holds a script";
  if (name == "foreignobject") return "it holds markup that is not a drawing";
  if (name == "style")
    if (auto r = style_refusal(e.text)) return r;
  for (const auto& [raw_key, value] : e.attrs) {
    // Namespaced attributes come as "uri name".
    const std::string key = local_attribute_name(raw_key);
    if (key.size() > 2 && key.starts_with("on")) return "it holds an event handler (" + key + ")";
    // A "javascript:" address needs no test of its own here: it is none of the internal forms and
    // is refused with the rest.
    if (key == "href" || key == "src") {
      if (!internal_reference(value)) return "it refers to something outside the picture";
    } else if (ascii_lower(css_unescaped(trimmed(value))).find("javascript:") != std::string::npos) {
      return "it holds a script";
    } else if (auto r = style_refusal(value)) {
      // Every attribute: presentation attributes are read as style values.
      return r;
    }
  }
  if (auto r = animation_refusal(e, name)) return r;
  for (const auto& child : e.children)
    if (auto r = element_refusal(child)) return r;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> svg_refusal(std::string_view bytes) {
  // These searches run before parsing and do not know XML, so the words refuse a drawing even
  // inside a comment. The exact spellings are sought in all the bytes, the folded one in the first
  // 4096.
  const std::string lower_head = ascii_lower(bytes.substr(0, std::min<size_t>(bytes.size(), 4096)));
  if (bytes.find("<!DOCTYPE") != std::string_view::npos || bytes.find("<!ENTITY") != std::string_view::npos ||
      lower_head.find("<!doctype") != std::string::npos)
    return "it declares a document type";
  auto root = read_xml(bytes);
  if (!root.ok()) return "it is not a readable SVG (" + root.error() + ")";
  if (ascii_lower(root->name) != "svg") return "it is not an SVG drawing";
  return element_refusal(*root);
}

std::optional<std::string> svg_without_doctype(std::string_view bytes) {
  // Without a "<svg" `root` is npos, and the search below covers all the bytes.
  const size_t root = bytes.find("<svg");
  const size_t start = bytes.substr(0, root).find("<!DOCTYPE");
  if (start == std::string_view::npos) return std::nullopt;
  const size_t end = bytes.find('>', start);
  // A '>' that comes only after the root's start does not close the declaration, so nothing is
  // cut.
  if (end == std::string_view::npos || end > root) return std::nullopt;
  // An internal subset (and with it any entity) opens with "[".
  if (bytes.substr(start, end - start).find('[') != std::string_view::npos) return std::nullopt;
  // What stands before the declaration, such as the XML declaration, is kept. Only the first
  // document type goes; a second one stays and svg_refusal finds it.
  std::string out(bytes.substr(0, start));
  size_t rest = end + 1;
  while (rest < bytes.size() && (bytes[rest] == '\n' || bytes[rest] == '\r')) ++rest;
  out.append(bytes.substr(rest));
  return out;
}

Result<std::string> checked_svg(std::string_view bytes) {
  auto plain = svg_without_doctype(bytes);
  std::string svg = plain ? std::move(*plain) : std::string(bytes);
  // The check runs on the copy that is returned, not on the bytes given, so what was checked is
  // what is carried.
  if (auto why = svg_refusal(svg)) return Err(std::move(*why));
  return svg;
}

std::optional<std::string> oversized_picture_refusal(std::string_view bytes) {
  const auto size = picture_header_size(bytes);
  if (!size) return std::nullopt;
  // Widened to 64 bits before multiplying: 100000 by 100000 pixels at 4 bytes need 40,000,000,000
  // bytes, more than 32 bits hold. A header without a readable size gives no refusal.
  const uint64_t need = uint64_t{size->first} * size->second * 4;
  if (need <= kMaxDecodedPictureBytes) return std::nullopt;
  return "This picture is " + std::to_string(size->first) + " \u00D7 " + std::to_string(size->second) +
         " pixels, more than Parvel can open (" + std::to_string(kMaxDecodedPictureBytes / 4 / 1000000) +
         " million pixels at most). Make it smaller and add it again.";
}

}  // namespace parvel::platform
