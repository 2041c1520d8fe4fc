#include "platform/picture/svg_check.hpp"

#include <algorithm>
#include <cctype>

#include "platform/ascii.hpp"
#include "platform/picture/picture.hpp"
#include "platform/xml_reader.hpp"

namespace parvel::platform {
namespace {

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
  return value.empty() || value.front() == '#' || starts_with_ci(value, "data:image/png") ||
         starts_with_ci(value, "data:image/jpeg") || starts_with_ci(value, "data:image/gif") ||
         starts_with_ci(value, "data:image/webp");
}

// Style text may fetch through url(...) and @import.
std::optional<std::string> style_refusal(std::string_view css) {
  const std::string lower = ascii_lower(css);
  if (lower.find("@import") != std::string::npos) return "its style imports another file";
  if (lower.find("javascript:") != std::string::npos || lower.find("expression(") != std::string::npos)
    return "its style holds a script";
  for (size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
    std::string_view rest = std::string_view(css).substr(at + 4);
    rest = trimmed(rest);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) rest.remove_prefix(1);
    if (!internal_reference(rest.substr(0, rest.find_first_of(")\"'")))) return "its style refers to another file";
  }
  return std::nullopt;
}

std::optional<std::string> element_refusal(const XmlElement& e) {
  const std::string name = ascii_lower(e.name);
  if (name == "script") return "it holds a script";
  if (name == "foreignobject") return "it holds markup that is not a drawing";
  if (name == "style")
    if (auto r = style_refusal(e.text)) return r;
  for (const auto& [raw_key, value] : e.attrs) {
    // Namespaced attributes come as "uri name".
    const std::string key = ascii_lower(raw_key.substr(raw_key.rfind(' ') == std::string::npos ? 0 : raw_key.rfind(' ') + 1));
    if (key.size() > 2 && key.starts_with("on")) return "it holds an event handler (" + key + ")";
    if (key == "href" || key == "src") {
      if (!internal_reference(value)) return "it refers to something outside the picture";
    } else if (key == "style") {
      if (auto r = style_refusal(value)) return r;
    } else if (ascii_lower(trimmed(value)).find("javascript:") != std::string::npos) {
      return "it holds a script";
    } else if (ascii_lower(value).find("url(") != std::string::npos) {
      if (auto r = style_refusal(value)) return r;
    }
  }
  for (const auto& child : e.children)
    if (auto r = element_refusal(child)) return r;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> svg_refusal(std::string_view bytes) {
  const std::string lower_head = ascii_lower(bytes.substr(0, std::min<size_t>(bytes.size(), 4096)));
  if (bytes.find("<!DOCTYPE") != std::string_view::npos || bytes.find("<!ENTITY") != std::string_view::npos ||
      lower_head.find("<!doctype") != std::string::npos)
    return "it declares a document type";
  auto root = read_xml(bytes);
  if (!root.ok()) return "it is not a readable SVG (" + root.error() + ")";
  if (ascii_lower(root->name) != "svg") return "it is not an SVG drawing";
  return element_refusal(*root);
}

std::optional<std::string> oversized_picture_refusal(std::string_view bytes) {
  const auto size = picture_header_size(bytes);
  if (!size) return std::nullopt;
  const uint64_t need = uint64_t{size->first} * size->second * 4;
  if (need <= kMaxDecodedPictureBytes) return std::nullopt;
  return "This picture is " + std::to_string(size->first) + " \u00D7 " + std::to_string(size->second) +
         " pixels, more than Parvel can open (" + std::to_string(kMaxDecodedPictureBytes / 4 / 1000000) +
         " million pixels at most). Make it smaller and add it again.";
}

}  // namespace parvel::platform
