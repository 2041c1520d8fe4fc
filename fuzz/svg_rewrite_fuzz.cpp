// libFuzzer target for the SVG rewrite that drawings pass on their way into
// an e-book.
//
// Checks, for any input: the rewrite ends without a crash, and a refusal is
// never empty. What it writes is read again by the strict tree reader (no
// document type, no entity) as an SVG root holding only what the rewrite's
// table allows where it stands: SVG elements inside parents that may hold
// them, attributes those elements may carry with values they may take,
// character data only where text is held, ids that are XML names and stand
// once, references only to those ids; nothing else of XML (comments, sections, declarations). Written
// again, it comes out the same and loses nothing.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_check.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "platform/xml_reader.hpp"

using namespace parvel;

namespace {

constexpr std::string_view kSvg = "http://www.w3.org/2000/svg";

bool blank_text(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

void check_element(const platform::XmlElement& e, std::set<std::string>& ids, std::set<std::string>& refs) {
  check(e.ns == kSvg);
  check(blank_text(e.text) || platform::svg_holds_text(e.name));
  for (const auto& [key, value] : e.attrs) {
    std::string name = key;
    if (key == "http://www.w3.org/1999/xlink href") {
      name = "xlink:href";
      refs.insert(value.substr(1));
    } else if (key == "http://www.w3.org/XML/1998/namespace space") {
      name = "xml:space";
    } else {
      check(key.find(' ') == std::string::npos);
    }
    check(platform::svg_attribute_allowed(e.name, name, value));
    if (name == "id") check(ids.insert(value).second);
  }
  for (const auto& child : e.children) {
    check(platform::svg_child_allowed(e.name, child.name));
    check_element(child, ids, refs);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto out = platform::rewrite_svg(bytes);
  if (!out.ok()) {
    check(!out.error().empty());
    return 0;
  }
  const std::string& svg = out->svg;
  check(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  check(svg.find("<!") == std::string::npos && svg.find("<?", 1) == std::string::npos);
  auto root = platform::read_xml(svg);
  check(root.ok());
  if (!root.ok()) return 0;
  check(root->name == "svg");
  std::set<std::string> ids, refs;
  check_element(*root, ids, refs);
  for (const std::string& ref : refs) check(ids.count(ref) == 1);
  auto again = platform::rewrite_svg(svg);
  check(again.ok());
  if (again.ok()) check(again->svg == svg && again->lost.empty());
  return 0;
}
