// libFuzzer target for the checks pictures pass on the way in: the SVG check
// (document types, scripts, event attributes, outside references, escaped
// style, animation elements) and the size check of a raster picture's header.
//
// Checks, for any input: both end without a crash; a refusal is never empty;
// an SVG that passes, read as the element tree, holds no script or
// foreignObject element, no event attribute, no href or src that leaves the
// picture, no animation that sets an event attribute or an outside href, no
// attribute or style text holding "javascript:" or "@import", and its bytes
// declare no document type or entity; a document type declaration taken out
// of a drawing holds no definitions of its own. A drawing that passes is drawn, as the
// Word manuscript draws its copy, under a small size limit: drawing ends
// without a crash, stays within the limit and encodes as a PNG that opens.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.hpp"
#include "platform/ascii.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_check.hpp"
#include "platform/xml_reader.hpp"

using namespace parvel;

namespace {

std::string local(std::string_view key) {
  if (const size_t space = key.rfind(' '); space != std::string_view::npos) key.remove_prefix(space + 1);
  if (const size_t colon = key.rfind(':'); colon != std::string_view::npos) key.remove_prefix(colon + 1);
  return platform::ascii_lower(key);
}

bool inside(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\n' ||
                            value.front() == '\r' || value.front() == '\f' || value.front() == '\v'))
    value.remove_prefix(1);
  const std::string lower = platform::ascii_lower(value.substr(0, 16));
  return value.empty() || value.front() == '#' || lower.starts_with("data:image/png") ||
         lower.starts_with("data:image/jpeg") || lower.starts_with("data:image/gif") ||
         lower.starts_with("data:image/webp");
}

bool plain_text(std::string_view text) {
  const std::string lower = platform::ascii_lower(text);
  return lower.find("javascript:") == std::string::npos && lower.find("@import") == std::string::npos;
}

void check_element(const platform::XmlElement& e) {
  const std::string name = platform::ascii_lower(e.name);
  check(name != "script" && name != "foreignobject");
  if (name == "style") check(plain_text(e.text));
  const bool animation = name == "set" || name == "animate" || name == "animatetransform" ||
                         name == "animatemotion" || name == "animatecolor";
  const std::string target = local(e.attr("attributeName"));
  for (const auto& [key, value] : e.attrs) {
    const std::string k = local(key);
    check(!(k.size() > 2 && k.starts_with("on")));
    if (k == "href" || k == "src") {
      check(inside(value));
    } else {
      check(plain_text(value));
    }
    if (animation && (k == "to" || k == "values") && (target == "href" || target == "src") && value.find(';') == std::string::npos)
      check(inside(value));
  }
  if (animation) check(!(target.size() > 2 && target.starts_with("on")));
  for (const auto& child : e.children) check_element(child);
}

// The library's worker threads end before the process does.
struct CloseAtExit {
  ~CloseAtExit() { platform::close_picture_library(); }
} close_at_exit;

void draw(std::string_view bytes) {
  constexpr uint64_t kLimit = uint64_t{16} << 20;
  auto drawn = platform::render_svg(bytes, 1.0, kLimit);
  if (!drawn.ok()) {
    check(!drawn.error().empty());
    return;
  }
  check(drawn->decoded_bytes() <= kLimit);
  auto rgba = platform::to_srgb8(*drawn);
  if (!rgba.ok()) return;
  auto png = platform::encode_picture(*rgba, platform::PictureFormat::Png);
  if (png.ok()) check(platform::open_picture_bytes(*png).ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto why = platform::svg_refusal(bytes);
  if (why) {
    check(!why->empty());
  } else {
    check(bytes.find("<!DOCTYPE") == std::string_view::npos && bytes.find("<!ENTITY") == std::string_view::npos);
    auto root = platform::read_xml(bytes);
    check(root.ok());
    if (root.ok()) check_element(*root);
    draw(bytes);
  }
  // A declaration of the published document type alone is taken out, and
  // nothing else: what is left is the text around it.
  if (auto plain = platform::svg_without_doctype(bytes)) {
    check(plain->size() < bytes.size());
    const size_t at = bytes.find("<!DOCTYPE");
    check(at != std::string_view::npos && bytes.substr(0, at) == std::string_view(*plain).substr(0, at));
    check(bytes.substr(at, bytes.size() - plain->size()).find('[') == std::string_view::npos);
  }
  if (auto big = platform::oversized_picture_refusal(bytes)) check(!big->empty());
  return 0;
}
