// The program's one XML reader (expat underneath): a whole document read into
// a small element tree. Hostile input is expected: no document type
// declaration, no entity declarations, no external anything, nesting, element
// count and size bounded. Namespaced names are split into their URI and local
// name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace parvel::platform {

struct XmlElement {
  std::string ns;    // namespace URI, empty when none
  std::string name;  // local name
  std::vector<std::pair<std::string, std::string>> attrs;  // local name, value (namespaced attributes: "uri name")
  std::string text;  // the character data directly inside, concatenated
  std::vector<XmlElement> children;

  // The value of an attribute without namespace; empty when absent.
  std::string_view attr(std::string_view key) const;
  // The first child with this local name (any namespace), or nullptr.
  const XmlElement* child(std::string_view local) const;
};

struct XmlLimits {
  size_t max_bytes = 16u << 20;
  size_t max_depth = 256;
  size_t max_elements = 200000;
  // A document type declaration without an internal subset (as property
  // lists carry) is let through; it is never loaded. Entity declarations are
  // refused all the same.
  bool allow_doctype = false;
};

// The document's root element, or the reader's message: expat's description
// with the line and column ("not well-formed (invalid token) at line 1,
// column 0"), or one of the refusals of this reader.
Result<XmlElement> read_xml(std::string_view text, const XmlLimits& limits = {});

}  // namespace parvel::platform
