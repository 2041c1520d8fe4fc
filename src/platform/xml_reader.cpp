/*
 * Pushes XML text through expat in pieces and turns its callbacks into events. The reader's next()
 * calls feed() while its queue is empty; feed() runs XML_Parse, whose handlers in Impl append to
 * that same queue through `out`, and next() then takes the front event. A handler that wants to
 * end the parse records a reason, which feed() later turns into the reader's error. read_xml runs
 * the same loop in Tree mode, where names carry their namespace and declarations are restricted,
 * and stacks the events into elements.
 */
#include "platform/xml_reader.hpp"

// Debian builds expat with DTD support, whose entity limits are declared
// only under XML_DTD.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <unordered_map>

#include "platform/utf8.hpp"

namespace parvel::platform {

namespace {
#include "platform/html_entities.inc"

// Fed in pieces so that no length exceeds what expat's int takes, and so that
// a pull reader's events come without reading the whole text first.
constexpr size_t kChunk = 64 * 1024;
// Expansion is checked against the amplification limit from the first MiB
// of output on (expat's default waits for 8 MiB).
constexpr unsigned long long kEntityCheckThreshold = 1ull << 20;
constexpr char kNamespaceSeparator = '\x01';  // between namespace URI and local name (trees)

// Whether the text holds a reference other than the five predefined ones and
// character references; only then are the HTML declarations worth parsing.
bool has_named_references(std::string_view s) {
  // A plain text scan, not a parse: "&amp; &#160;" answers false, "&nbsp;" true. An ampersand
  // inside a comment or CDATA section counts too, which costs only the parsing of the
  // declarations.
  for (size_t i = s.find('&'); i != std::string_view::npos; i = s.find('&', i + 1)) {
    std::string_view rest = s.substr(i + 1);
    if (rest.starts_with('#')) continue;
    bool predefined = false;
    for (std::string_view p : {"amp;", "lt;", "gt;", "quot;", "apos;"}) predefined = predefined || rest.starts_with(p);
    if (!predefined) return true;
  }
  return false;
}

// The HTML named references, read once from the entity declarations:
// name -> UTF-8 text.
const std::unordered_map<std::string, std::string>& named_reference_table() {
  // Built on the first call and kept for the life of the program, so html_named_reference can hand
  // out pointers into it.
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> t;
    std::string_view decls = kHtmlEntityDeclarations;
    size_t at = 0;
    while ((at = decls.find("<!ENTITY ", at)) != std::string_view::npos) {
      // Steps over the nine characters of "<!ENTITY ", so `at` stands on the name. In `<!ENTITY
      // nbsp "&#160;">` the name runs up to `sp` and the value lies between the two quotes.
      at += 9;
      const size_t sp = decls.find(' ', at);
      const size_t q1 = decls.find('"', sp);
      const size_t q2 = decls.find('"', q1 + 1);
      if (sp == std::string_view::npos || q1 == std::string_view::npos || q2 == std::string_view::npos) break;
      std::string_view v = decls.substr(q1 + 1, q2 - q1 - 1);
      std::string text;
      // "&#N;" per character; "<" and "&" are written "&#38;#N;".
      while (v.starts_with("&#")) {
        v.remove_prefix(2);
        // For "&#38;#60;" the view is now "38;#60;"; dropping "38;#" leaves "60;", which gives
        // "<". A single "&#160;" goes straight to its number.
        if (v.starts_with("38;#")) v.remove_prefix(4);
        const size_t semi = v.find(';');
        if (semi == std::string_view::npos) break;
        append_reference_utf8(text, static_cast<uint32_t>(std::stoul(std::string(v.substr(0, semi)))));
        v.remove_prefix(semi + 1);
      }
      t.emplace(std::string(decls.substr(at, sp - at)), std::move(text));
      // Goes on from the closing quote, so the value just read is not searched again. A name that
      // occurs twice keeps its first text, because emplace does not overwrite.
      at = q2;
    }
    // The five that XML itself predefines are not among the declarations.
    t.emplace("amp", "&");
    t.emplace("lt", "<");
    t.emplace("gt", ">");
    t.emplace("quot", "\"");
    t.emplace("apos", "'");
    return t;
  }();
  return table;
}

std::string position_text(XML_Parser p) {
  // Expat counts lines from 1 but columns from 0, hence the + 1 on the column alone.
  return " at line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(p) + 1);
}
}  // namespace

struct XmlPullReader::Impl {
  // Owned here and freed by the destructor; stays null when the constructor refuses the document
  // for its size.
  XML_Parser parser = nullptr;
  XmlWhitespace ws = XmlWhitespace::Trim;
  XmlLimits limits;
  bool tree = false;  // names as "uri\x01local", doctypes and entity declarations refused
  // The reader's own `ready_` queue, borrowed.
  std::deque<XmlEvent>* out = nullptr;
  // Character data gathered over several on_chars calls, since expat may split one run at
  // references, line ends and piece boundaries. It becomes an event only in flush_text().
  std::string text;
  std::string cdata;
  bool in_cdata = false;
  bool declarations_given = false;
  bool named_references = true;  // the text may use HTML named references
  size_t depth = 0;
  size_t elements = 0;
  std::string stop_reason;  // set when a handler stops the parser

  ~Impl() {
    if (parser) XML_ParserFree(parser);
  }

  // The first reason wins, and its position is taken here, while the parser still stands at the
  // offending construct. XML_FALSE makes the stop final: the running XML_Parse returns an error,
  // and feed() reports `stop_reason` in place of expat's own message.
  void stop(std::string why) {
    if (stop_reason.empty()) stop_reason = std::move(why) + position_text(parser);
    XML_StopParser(parser, XML_FALSE);
  }

  // Has to run before another event is queued, or the text would come after the tag that followed
  // it. Comments have no handler, so "a<!-- x -->b" ends up as the single text "ab".
  void flush_text() {
    if (text.empty()) return;
    std::string_view t = ws == XmlWhitespace::Trim ? trim_xml_space(text) : std::string_view(text);
    if (!t.empty()) {
      XmlEvent e;
      e.kind = XmlEventKind::Text;
      e.text.assign(t);
      out->push_back(std::move(e));
    }
    text.clear();
  }

  static void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<Impl*>(ud);
    // Expat may still deliver some callbacks after XML_StopParser; they must not add events behind
    // the error.
    if (!self->stop_reason.empty()) return;
    self->flush_text();
    // Counted before the test: with a limit of 256, level 256 passes and level 257 stops the parse
    // without queuing its start event.
    if (++self->depth > self->limits.max_depth)
      return self->stop("elements nested deeper than " + std::to_string(self->limits.max_depth));
    if (self->tree && ++self->elements > self->limits.max_elements)
      return self->stop("more than " + std::to_string(self->limits.max_elements) + " elements");
    XmlEvent e;
    e.kind = XmlEventKind::Start;
    e.name = name;
    // Expat passes names and values alternately in one array that ends with a null pointer.
    for (size_t i = 0; atts[i] != nullptr; i += 2) e.attributes.push_back({atts[i], atts[i + 1]});
    self->out->push_back(std::move(e));
  }

  static void XMLCALL on_end(void* ud, const XML_Char* name) {
    auto* self = static_cast<Impl*>(ud);
    if (!self->stop_reason.empty()) return;
    self->flush_text();
    if (self->depth > 0) --self->depth;
    // A self-closing tag is reported as a start and an end with no bytes of
    // its own; the start is still the last event queued.
    if (XML_GetCurrentByteCount(self->parser) == 0 && !self->out->empty() &&
        self->out->back().kind == XmlEventKind::Start && self->out->back().name == name) {
      // Both callbacks come within one XML_Parse call, so next() cannot have taken the start in
      // between. For `<a></a>` the end tag has four bytes of its own, and the separate start and
      // end events remain.
      self->out->back().kind = XmlEventKind::Empty;
      return;
    }
    XmlEvent e;
    e.kind = XmlEventKind::End;
    e.name = name;
    self->out->push_back(std::move(e));
  }

  static void XMLCALL on_chars(void* ud, const XML_Char* s, int len) {
    auto* self = static_cast<Impl*>(ud);
    (self->in_cdata ? self->cdata : self->text).append(s, static_cast<size_t>(len));
  }

  // Text before the section becomes its own event. The section's content bypasses flush_text(), so
  // it is never trimmed, and even an empty section gives a CData event.
  static void XMLCALL on_cdata_start(void* ud) {
    auto* self = static_cast<Impl*>(ud);
    self->flush_text();
    self->in_cdata = true;
    self->cdata.clear();
  }

  static void XMLCALL on_cdata_end(void* ud) {
    auto* self = static_cast<Impl*>(ud);
    self->in_cdata = false;
    XmlEvent e;
    e.kind = XmlEventKind::CData;
    e.text = std::move(self->cdata);
    self->cdata.clear();
    self->out->push_back(std::move(e));
  }

  // An unknown named reference: left out, the text around it stays.
  static void XMLCALL on_skipped(void*, const XML_Char*, int) {}

  // Installed for trees only. Passes just one case, `allow_doctype` with no internal subset; a
  // declaration with a bracketed subset is refused even then.
  static void XMLCALL on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int internal_subset) {
    auto* self = static_cast<Impl*>(ud);
    if (self->limits.allow_doctype && !internal_subset) return;
    self->stop("document type declarations are not accepted");
  }

  static void XMLCALL on_entity_decl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                     const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Impl*>(ud)->stop("entity declarations are not accepted");
  }

  // Every external entity and DTD subset: nothing is loaded. The first
  // parameter entity (the document's external subset, or the foreign one we
  // ask for) receives the HTML entity declarations instead.
  static int XMLCALL on_external(XML_Parser p, const XML_Char* context, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
    // Expat hands the parser itself to this handler, so the Impl has to be fetched from its user
    // data.
    auto* self = static_cast<Impl*>(XML_GetUserData(p));
    // A non-null context means a general entity, whose reference then adds no text. Answering OK
    // without parsing anything lets the document continue, whereas XML_STATUS_ERROR would end it.
    if (context != nullptr || self->declarations_given || !self->named_references) return XML_STATUS_OK;
    self->declarations_given = true;
    // The null context creates a parser for DTD content; the entities it declares become known to
    // `p`, which is how "&nbsp;" later decodes. It must be freed here on success and failure
    // alike.
    XML_Parser sub = XML_ExternalEntityParserCreate(p, nullptr, nullptr);
    if (sub == nullptr) return XML_STATUS_ERROR;
    // The - 1 leaves out the array's terminating zero, which is not legal XML.
    enum XML_Status st = XML_Parse(sub, kHtmlEntityDeclarations, static_cast<int>(sizeof kHtmlEntityDeclarations - 1), 1);
    XML_ParserFree(sub);
    return st == XML_STATUS_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
  }
};

const std::string* XmlEvent::attr(std::string_view attr_name) const {
  for (const auto& a : attributes)
    if (a.name == attr_name) return &a.value;
  return nullptr;
}

// Prefixes are ignored, so with both a:href and b:href present, "href" finds whichever was written
// first.
const std::string* XmlEvent::attr_local(std::string_view local) const {
  for (const auto& a : attributes)
    if (xml_local_name(a.name) == local) return &a.value;
  return nullptr;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into `s` and lives no longer than it. For white space alone the first loop
// runs to the end and the result is empty.
std::string_view trim_xml_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_xml_space(s[b])) ++b;
  while (e > b && is_xml_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view xml_local_name(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The delegated constructor sets Keep, so the caller's choice is applied afterwards. That is early
// enough, because parsing starts only with the first next().
XmlPullReader::XmlPullReader(std::string_view data, XmlWhitespace ws, const XmlLimits& limits)
    : XmlPullReader(data, limits, Mode::Events) {
  impl_->ws = ws;
}

XmlPullReader::XmlPullReader(std::string_view data, const XmlLimits& limits, Mode mode)
    : data_(data), impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->tree = mode == Mode::Tree;
  impl_->ws = XmlWhitespace::Keep;
  impl_->out = &ready_;
  // Setting `done_` as well keeps feed() from ever reaching a parser that was not created; next()
  // then answers null at once.
  auto fail = [&](std::string why) {
    failed_ = true;
    done_ = true;
    error_ = std::move(why);
  };
  if (data.size() > limits.max_bytes) {
    fail("the document is larger than " + std::to_string(limits.max_bytes >> 20) + " MB");
    return;
  }
  // Trees are always decoded as UTF-8, whatever encoding the document declares, and get namespace
  // processing. The event form leaves the encoding to expat and keeps prefixes as written.
  impl_->parser = impl_->tree ? XML_ParserCreateNS("UTF-8", kNamespaceSeparator) : XML_ParserCreate(nullptr);
  if (impl_->parser == nullptr) {
    fail("out of memory");
    return;
  }
  XML_Parser p = impl_->parser;
  XML_SetUserData(p, impl_.get());
  XML_SetElementHandler(p, &Impl::on_start, &Impl::on_end);
  XML_SetCharacterDataHandler(p, &Impl::on_chars);
  XML_SetCdataSectionHandler(p, &Impl::on_cdata_start, &Impl::on_cdata_end);
  XML_SetExternalEntityRefHandler(p, &Impl::on_external);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kEntityCheckThreshold);
  if (impl_->tree) {
    // A tree's formats declare nothing: a declaration is refused, and an
    // unknown reference is an error.
    impl_->named_references = false;
    XML_SetStartDoctypeDeclHandler(p, &Impl::on_doctype);
    XML_SetEntityDeclHandler(p, &Impl::on_entity_decl);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    return;
  }
  XML_SetSkippedEntityHandler(p, &Impl::on_skipped);
  // Makes expat call on_external for the document's external subset, the opening through which the
  // HTML declarations enter.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
  impl_->named_references = has_named_references(data);
  // Gives a document without a DOCTYPE that same call, so its named references decode too. It must
  // be set before the first XML_Parse.
  if (impl_->named_references) XML_UseForeignDTD(p, XML_TRUE);
}

XmlPullReader::~XmlPullReader() = default;

void XmlPullReader::feed() {
  if (done_) return;
  // 150000 bytes go in as 65536, 65536 and 18928, the last one flagged final. A cut through a tag
  // or a UTF-8 sequence does no harm, as expat keeps the unfinished part. Empty data still makes
  // one final call, which reports the missing root element.
  size_t n = std::min(kChunk, data_.size() - fed_);
  bool last = fed_ + n == data_.size();
  enum XML_Status st = XML_Parse(impl_->parser, data_.data() + fed_, static_cast<int>(n), last ? 1 : 0);
  fed_ += n;
  if (st == XML_STATUS_ERROR) {
    // Text gathered before the error is still delivered: next() empties the queue before it
    // answers null.
    impl_->flush_text();
    failed_ = true;
    done_ = true;
    if (!impl_->stop_reason.empty()) {
      error_ = impl_->stop_reason;
    } else {
      error_ = std::string(XML_ErrorString(XML_GetErrorCode(impl_->parser))) + position_text(impl_->parser);
    }
    return;
  }
  if (last) {
    impl_->flush_text();
    done_ = true;
  }
}

// One piece may yield no event, for instance inside a long text, so feeding repeats until
// something is queued or the input ends. The event is moved into `current_`, which the next call
// overwrites.
const XmlEvent* XmlPullReader::next() {
  while (ready_.empty() && !done_) feed();
  if (ready_.empty()) return nullptr;
  current_ = std::move(ready_.front());
  ready_.pop_front();
  return &current_;
}

const std::string* html_named_reference(std::string_view name) {
  const auto& table = named_reference_table();
  auto it = table.find(std::string(name));
  return it == table.end() ? nullptr : &it->second;
}

bool xml_well_formed(std::string_view data, std::string* error) {
  // The default limits apply here too, so a document that is too large or too deep also answers
  // false.
  XmlPullReader r(data, XmlWhitespace::Keep);
  while (r.next() != nullptr) {
  }
  if (error) *error = r.error();
  return !r.failed();
}

// ---- The element tree ----

std::string_view XmlElement::attr(std::string_view key) const {
  // An absent attribute and one with an empty value look the same to the caller.
  for (const auto& [k, v] : attrs)
    if (k == key) return v;
  return {};
}

const XmlElement* XmlElement::child(std::string_view local) const {
  for (const auto& c : children)
    if (c.name == local) return &c;
  return nullptr;
}

namespace {
// "urn:x\x01title" splits into "urn:x" and "title"; a name without the separator has no namespace.
void split_name(std::string_view full, std::string& ns, std::string& local) {
  size_t cut = full.find(kNamespaceSeparator);
  if (cut == std::string_view::npos) {
    ns.clear();
    local.assign(full);
  } else {
    ns.assign(full.substr(0, cut));
    local.assign(full.substr(cut + 1));
  }
}
}  // namespace

Result<XmlElement> read_xml(std::string_view text, const XmlLimits& limits) {
  XmlPullReader r(text, limits, XmlPullReader::Mode::Tree);
  XmlElement root;
  bool have_root = false;
  // The open elements, outermost first. The pointers survive growth of the `children` vectors: a
  // new sibling is added only after the previous one was closed and popped, so a reallocation
  // moves only elements that are off the stack.
  std::vector<XmlElement*> stack;
  while (const XmlEvent* e = r.next()) {
    switch (e->kind) {
      case XmlEventKind::Start:
      case XmlEventKind::Empty: {
        XmlElement* el = &root;
        if (!stack.empty()) el = &stack.back()->children.emplace_back();
        have_root = true;
        split_name(e->name, el->ns, el->name);
        for (const auto& a : e->attributes) {
          std::string ns, local;
          split_name(a.name, ns, local);
          el->attrs.emplace_back(ns.empty() ? local : ns + " " + local, a.value);
        }
        // An Empty event has no matching End, so pushing it would make later content land inside
        // it.
        if (e->kind == XmlEventKind::Start) stack.push_back(el);
        break;
      }
      case XmlEventKind::End:
        if (!stack.empty()) stack.pop_back();
        break;
      case XmlEventKind::Text:
      case XmlEventKind::CData:
        // `<p>a<b/>c</p>` gives p the text "ac"; where the child stood between the pieces is not
        // kept.
        if (!stack.empty()) stack.back()->text += e->text;
        break;
    }
  }
  // After an error the partly built tree is dropped, never returned.
  if (r.failed()) return Err(r.error());
  if (!have_root) return Err("no element found");
  return root;
}

}  // namespace parvel::platform
