/*
 * Feeds malformed pages to libxml2's forgiving HTML parser and replays the resulting tree as
 * start, text and end events, so a consumer of the XML reader's events can take them unchanged.
 * The text is first cut to the byte limit and has its bracketed addresses escaped, then is parsed
 * whole before the first event goes out. A separate check runs the strict XML reader and reports
 * its message, by which a caller can choose between the two ways of reading.
 */
#include "ingest/html_page.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace parvel::ingest {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// "<ann@example.org>" and "<https://example.org>" as text: an HTML reader
// would take them for tags and drop them with the words they stand for.
std::string escape_bracketed_addresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    out.append(text.substr(i, lt - i));
    size_t j = lt + 1;
    bool address = false;
    while (j < text.size() && text[j] != '>' && text[j] != '<' && !is_space(text[j]) && text[j] != '"' &&
           text[j] != '\'' && text[j] != '=') {
      if (text[j] == '@' || (text[j] == ':' && text.substr(j).starts_with("://"))) address = true;
      ++j;
    }
    if (address && j < text.size() && text[j] == '>' && j > lt + 1) {
      out += "&lt;";
      out.append(text.substr(lt + 1, j - lt - 1));
      out += "&gt;";
      i = j + 1;
    } else {
      out += '<';
      // Only the '<' is consumed, so an address starting later in the scanned stretch is still
      // found.
      i = lt + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string xml_text(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

}  // namespace

void read_html_page(std::string_view text, const std::function<void(const platform::XmlEvent&)>& on_event,
                    const platform::XmlLimits& limits) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (text.size() > limits.max_bytes) text = text.substr(0, limits.max_bytes);
  const std::string page = escape_bracketed_addresses(text);
  // The parser takes an int length, and escaping adds three bytes per bracket, so the size is
  // tested after it. A longer page gives no events.
  if (page.size() > static_cast<size_t>(INT_MAX)) return;
  std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
      page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_COMPACT));
  if (!doc) return;
  // The tree walked without recursion: each element's end event is given
  // when the walk climbs back out of it.
  platform::XmlEvent ev;
  // Counts the open elements above n, each still owed an end event.
  size_t depth = 0;
  xmlNode* n = doc->children;
  while (n != nullptr) {
    bool descend = false;
    if (n->type == XML_ELEMENT_NODE) {
      ev = {};
      ev.kind = platform::XmlEventKind::Start;
      ev.name = xml_text(n->name);
      for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        // libxml2 allocates this string, hence the xmlFree once it is copied; an attribute without
        // a value gives null, which becomes empty text.
        xmlChar* v = xmlNodeListGetString(doc.get(), a->children, 1);
        std::string name = xml_text(a->name);
        if (a->ns != nullptr && a->ns->prefix != nullptr) name = xml_text(a->ns->prefix) + ":" + name;
        ev.attributes.push_back({std::move(name), xml_text(v)});
        xmlFree(v);
      }
      on_event(ev);
      // With max_depth 3, elements at depths 0 and 1 are entered and those at depth 2 only
      // reported, with their end event following at once.
      descend = n->children != nullptr && depth + 1 < limits.max_depth;
      if (descend) {
        ++depth;
        n = n->children;
        continue;
      }
      ev = {};
      ev.kind = platform::XmlEventKind::End;
      ev.name = xml_text(n->name);
      on_event(ev);
    } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      ev = {};
      ev.kind = n->type == XML_TEXT_NODE ? platform::XmlEventKind::Text : platform::XmlEventKind::CData;
      ev.text = xml_text(n->content);
      if (!ev.text.empty()) on_event(ev);
    }
    // On to the next node: a sibling, else the first ancestor's sibling,
    // ending each element climbed out of.
    while (n != nullptr && n->next == nullptr) {
      // At depth 0 the climb stops instead of reaching the document node, which had no start
      // event.
      n = depth > 0 ? n->parent : nullptr;
      if (n == nullptr) break;
      --depth;
      ev = {};
      ev.kind = platform::XmlEventKind::End;
      ev.name = xml_text(n->name);
      on_event(ev);
    }
    if (n != nullptr) n = n->next;
  }
}

std::optional<std::string> xml_page_fault(std::string_view text) {
  platform::XmlPullReader r(text, platform::XmlWhitespace::Keep);
  while (r.next() != nullptr) {
  }
  // A null event means either the end or a fault, and only failed() tells them apart.
  if (!r.failed()) return std::nullopt;
  return r.error();
}

}  // namespace parvel::ingest
