// The program's one XML reader (expat underneath), for documents that come
// from outside: archives, packages, exported files, styles, pictures. It
// comes in two forms over the same parser and the same limits:
//
// - a pull reader, for documents read once from start to end:
//
//     platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
//     while (const platform::XmlEvent* e = r.next()) {
//       if (e->kind == platform::XmlEventKind::Start && platform::xml_local_name(e->name) == "p") ...
//     }
//     if (r.failed()) ... r.error() ...
//
// - `read_xml`, which reads a whole document into a small element tree with
//   namespaced names split into their URI and local name.
//
// Hostile input is expected. No document type, external entity or URL is
// ever loaded; entity expansion is bounded by expat's amplification limit,
// checked from the first MiB of expanded text on; a document larger than
// `max_bytes` or nested deeper than `max_depth` ends reading with an error.
// Errors carry the line and column ("mismatched tag at line 3, column 4").
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace parvel::platform {

// The limits every reader of outside XML works under.
struct XmlLimits {
  // The largest document read (the largest entry an import archive gives).
  size_t max_bytes = 256u << 20;
  size_t max_depth = 256;
  // Elements a tree may hold (`read_xml`); a pull reader keeps none.
  size_t max_elements = 200000;
  // For `read_xml`: a document type declaration without an internal subset
  // (as property lists carry) is let through; it is never loaded. Without
  // this, and always for entity declarations, the tree reader refuses. The
  // pull reader takes any declaration (XHTML carries one) and loads nothing.
  bool allow_doctype = false;
};

// ---- The element tree ----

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

// The document's root element, or the reader's message: expat's description
// with the line and column ("not well-formed (invalid token) at line 1,
// column 1"), or one of the refusals of this reader.
Result<XmlElement> read_xml(std::string_view text, const XmlLimits& limits = {});

// ---- The pull reader ----
//
// - Events: start tag, empty-element tag (`<a/>`), end tag, text and CDATA.
//   Names come as written ("w:p"); no namespace processing is done.
// - Adjacent character data (text, character and entity references) comes as
//   one text event. With Trim every text is trimmed at both ends and
//   white-space-only text gives no event; Keep delivers it as it stands.
// - The first error ends reading: every event before it is delivered, then
//   next() answers null and error() holds the description.
// - HTML named references (&nbsp;, &mdash;, ...) decode; an unknown reference
//   is left out and the text around it stays.

enum class XmlEventKind { Start, Empty, End, Text, CData };
enum class XmlWhitespace { Trim, Keep };

struct XmlAttribute {
  std::string name;   // as written, "w:val"
  std::string value;  // references decoded
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Text;
  std::string name;                      // element name (start, empty, end)
  std::vector<XmlAttribute> attributes;  // start and empty
  std::string text;                      // text and CDATA
  // The value of the first attribute with this name (as written), or null.
  const std::string* attr(std::string_view attr_name) const;
  // The same, matched by local name (the part after the last ':').
  const std::string* attr_local(std::string_view local) const;
};

// The part of a name after its last ':' ("w:p" gives "p").
std::string_view xml_local_name(std::string_view name);

// White space as XML counts it: space, tab, line feed, carriage return.
bool is_xml_space(char c);
// The text without the white space at its ends.
std::string_view trim_xml_space(std::string_view s);

class XmlPullReader {
 public:
  // The text is read from `data`, which must outlive the reader.
  explicit XmlPullReader(std::string_view data, XmlWhitespace ws = XmlWhitespace::Trim,
                         const XmlLimits& limits = {});
  ~XmlPullReader();
  XmlPullReader(const XmlPullReader&) = delete;
  XmlPullReader& operator=(const XmlPullReader&) = delete;

  // The next event, or null at the end of the document or at the first error.
  // The event stays valid until the next call.
  const XmlEvent* next();
  bool failed() const { return failed_; }
  // "mismatched tag at line 3, column 4"; empty without a failure.
  const std::string& error() const { return error_; }

  struct Impl;  // expat's callbacks reach the reader through it

 private:
  friend Result<XmlElement> read_xml(std::string_view text, const XmlLimits& limits);
  enum class Mode { Events, Tree };
  XmlPullReader(std::string_view data, const XmlLimits& limits, Mode mode);
  void feed();

  std::string_view data_;
  size_t fed_ = 0;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
  std::deque<XmlEvent> ready_;
  XmlEvent current_;
  std::unique_ptr<Impl> impl_;
};

// The text of an HTML named reference by its name ("nbsp" gives U+00A0, "amp"
// "&"), or null for a name HTML does not define.
const std::string* html_named_reference(std::string_view name);

// Reads the whole text and answers whether it is well-formed (for tests and
// callers that only need a verdict).
bool xml_well_formed(std::string_view data, std::string* error = nullptr);

}  // namespace parvel::platform
