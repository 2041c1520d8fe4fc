// A pull reader of XML text over expat, for documents that come from outside
// (archives, packages, exported files). It is general: nothing in it knows
// about a particular format.
//
//   xml::PullReader r(text, xml::Whitespace::Trim);
//   while (const xml::Event* e = r.next()) {
//     if (e->kind == xml::EventKind::Start && xml::local_name(e->name) == "p") ...
//   }
//   if (r.failed()) ... r.error() ...
//
// - Events: start tag, empty-element tag (`<a/>`), end tag, text and CDATA.
//   Names come as written ("w:p"); no namespace processing is done.
// - Adjacent character data (text, character and entity references) comes as
//   one text event. With Whitespace::Trim every text is trimmed at both ends
//   and white-space-only text gives no event; Whitespace::Keep delivers it as
//   it stands.
// - The first error ends reading: every event before it is delivered, then
//   next() answers null and error() holds expat's description with its line
//   and column. Nesting deeper than kMaxDepth elements ends reading the same way.
// - HTML named references (&nbsp;, &mdash;, ...) decode; an unknown reference
//   is left out and the text around it stays. No DOCTYPE, external entity or
//   URL is ever loaded, and entity expansion is bounded by expat's
//   amplification limit, checked from the first MiB of expanded text on.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvel::xml {

inline constexpr size_t kMaxDepth = 1024;

enum class EventKind { Start, Empty, End, Text, CData };
enum class Whitespace { Trim, Keep };

struct Attribute {
  std::string name;   // as written, "w:val"
  std::string value;  // references decoded
};

struct Event {
  EventKind kind = EventKind::Text;
  std::string name;                   // element name (start, empty, end)
  std::vector<Attribute> attributes;  // start and empty
  std::string text;                   // text and CDATA
  // The value of the first attribute with this name (as written), or null.
  const std::string* attr(std::string_view attr_name) const;
  // The same, matched by local name (the part after the last ':').
  const std::string* attr_local(std::string_view local) const;
};

// The part of a name after its last ':' ("w:p" gives "p").
std::string_view local_name(std::string_view name);

class PullReader {
 public:
  // The text is read from `data`, which must outlive the reader.
  explicit PullReader(std::string_view data, Whitespace ws = Whitespace::Trim);
  ~PullReader();
  PullReader(const PullReader&) = delete;
  PullReader& operator=(const PullReader&) = delete;

  // The next event, or null at the end of the document or at the first error.
  // The event stays valid until the next call.
  const Event* next();
  bool failed() const { return failed_; }
  // "mismatched tag at line 3, column 4"; empty without a failure.
  const std::string& error() const { return error_; }

  struct Impl;  // expat's callbacks reach the reader through it

 private:
  void feed();

  std::string_view data_;
  size_t fed_ = 0;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
  std::deque<Event> ready_;
  Event current_;
  std::unique_ptr<Impl> impl_;
};

// Reads the whole text and answers whether it is well-formed (for tests and
// callers that only need a verdict).
bool well_formed(std::string_view data, std::string* error = nullptr);

}  // namespace parvel::xml
