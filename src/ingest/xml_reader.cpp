#include "ingest/xml_reader.hpp"

// Debian builds expat with DTD support, whose entity limits are declared
// only under XML_DTD.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <climits>

namespace parvel::xml {

namespace {
#include "ingest/html_entities.inc"

constexpr size_t kChunk = 64 * 1024;
constexpr unsigned long long kEntityCheckThreshold = 1ull << 20;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_xml_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_xml_space(s[b])) ++b;
  while (e > b && is_xml_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Whether the text holds a reference other than the five predefined ones and
// character references; only then are the HTML declarations worth parsing.
bool has_named_references(std::string_view s) {
  for (size_t i = s.find('&'); i != std::string_view::npos; i = s.find('&', i + 1)) {
    std::string_view rest = s.substr(i + 1);
    if (rest.starts_with('#')) continue;
    bool predefined = false;
    for (std::string_view p : {"amp;", "lt;", "gt;", "quot;", "apos;"}) predefined = predefined || rest.starts_with(p);
    if (!predefined) return true;
  }
  return false;
}

std::string position_text(XML_Parser p) {
  return " at line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(p) + 1);
}
}  // namespace

struct PullReader::Impl {
  XML_Parser parser = nullptr;
  Whitespace ws = Whitespace::Trim;
  std::deque<Event>* out = nullptr;
  std::string text;
  std::string cdata;
  bool in_cdata = false;
  bool declarations_given = false;
  bool named_references = true;  // the text may use HTML named references
  size_t depth = 0;
  std::string stop_reason;  // set when a handler stops the parser

  ~Impl() {
    if (parser) XML_ParserFree(parser);
  }

  void flush_text() {
    if (text.empty()) return;
    std::string_view t = ws == Whitespace::Trim ? trim_xml_space(text) : std::string_view(text);
    if (!t.empty()) {
      Event e;
      e.kind = EventKind::Text;
      e.text.assign(t);
      out->push_back(std::move(e));
    }
    text.clear();
  }

  static void on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<Impl*>(ud);
    self->flush_text();
    if (++self->depth > kMaxDepth) {
      self->stop_reason = "elements nested deeper than " + std::to_string(kMaxDepth) + position_text(self->parser);
      XML_StopParser(self->parser, XML_FALSE);
      return;
    }
    Event e;
    e.kind = EventKind::Start;
    e.name = name;
    for (size_t i = 0; atts[i] != nullptr; i += 2) e.attributes.push_back({atts[i], atts[i + 1]});
    self->out->push_back(std::move(e));
  }

  static void on_end(void* ud, const XML_Char* name) {
    auto* self = static_cast<Impl*>(ud);
    self->flush_text();
    if (self->depth > 0) --self->depth;
    // A self-closing tag is reported as a start and an end with no bytes of
    // its own; the start is still the last event queued.
    if (XML_GetCurrentByteCount(self->parser) == 0 && !self->out->empty() &&
        self->out->back().kind == EventKind::Start && self->out->back().name == name) {
      self->out->back().kind = EventKind::Empty;
      return;
    }
    Event e;
    e.kind = EventKind::End;
    e.name = name;
    self->out->push_back(std::move(e));
  }

  static void on_chars(void* ud, const XML_Char* s, int len) {
    auto* self = static_cast<Impl*>(ud);
    (self->in_cdata ? self->cdata : self->text).append(s, static_cast<size_t>(len));
  }

  static void on_cdata_start(void* ud) {
    auto* self = static_cast<Impl*>(ud);
    self->flush_text();
    self->in_cdata = true;
    self->cdata.clear();
  }

  static void on_cdata_end(void* ud) {
    auto* self = static_cast<Impl*>(ud);
    self->in_cdata = false;
    Event e;
    e.kind = EventKind::CData;
    e.text = std::move(self->cdata);
    self->cdata.clear();
    self->out->push_back(std::move(e));
  }

  // An unknown named reference: left out, the text around it stays.
  static void on_skipped(void*, const XML_Char*, int) {}

  // Every external entity and DTD subset: nothing is loaded. The first
  // parameter entity (the document's external subset, or the foreign one we
  // ask for) receives the HTML entity declarations instead.
  static int on_external(XML_Parser p, const XML_Char* context, const XML_Char*, const XML_Char*,
                         const XML_Char*) {
    auto* self = static_cast<Impl*>(XML_GetUserData(p));
    if (context != nullptr || self->declarations_given || !self->named_references) return XML_STATUS_OK;
    self->declarations_given = true;
    XML_Parser sub = XML_ExternalEntityParserCreate(p, nullptr, nullptr);
    if (sub == nullptr) return XML_STATUS_ERROR;
    enum XML_Status st = XML_Parse(sub, kHtmlEntityDeclarations, static_cast<int>(sizeof kHtmlEntityDeclarations - 1), 1);
    XML_ParserFree(sub);
    return st == XML_STATUS_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
  }
};

const std::string* Event::attr(std::string_view attr_name) const {
  for (const auto& a : attributes)
    if (a.name == attr_name) return &a.value;
  return nullptr;
}

const std::string* Event::attr_local(std::string_view local) const {
  for (const auto& a : attributes)
    if (local_name(a.name) == local) return &a.value;
  return nullptr;
}

std::string_view local_name(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

PullReader::PullReader(std::string_view data, Whitespace ws) : data_(data), impl_(std::make_unique<Impl>()) {
  impl_->ws = ws;
  impl_->out = &ready_;
  impl_->parser = XML_ParserCreate(nullptr);
  if (impl_->parser == nullptr) {
    failed_ = true;
    done_ = true;
    error_ = "out of memory";
    return;
  }
  XML_Parser p = impl_->parser;
  XML_SetUserData(p, impl_.get());
  XML_SetElementHandler(p, &Impl::on_start, &Impl::on_end);
  XML_SetCharacterDataHandler(p, &Impl::on_chars);
  XML_SetCdataSectionHandler(p, &Impl::on_cdata_start, &Impl::on_cdata_end);
  XML_SetSkippedEntityHandler(p, &Impl::on_skipped);
  XML_SetExternalEntityRefHandler(p, &Impl::on_external);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
  // Expansion is checked against the amplification limit from the first
  // MiB of output on (expat's default waits for 8 MiB).
  XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kEntityCheckThreshold);
  impl_->named_references = has_named_references(data);
  if (impl_->named_references) XML_UseForeignDTD(p, XML_TRUE);
}

PullReader::~PullReader() = default;

void PullReader::feed() {
  if (done_) return;
  size_t n = std::min(kChunk, data_.size() - fed_);
  bool last = fed_ + n == data_.size();
  enum XML_Status st = XML_Parse(impl_->parser, data_.data() + fed_, static_cast<int>(n), last ? 1 : 0);
  fed_ += n;
  if (st == XML_STATUS_ERROR) {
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

const Event* PullReader::next() {
  while (ready_.empty() && !done_) feed();
  if (ready_.empty()) return nullptr;
  current_ = std::move(ready_.front());
  ready_.pop_front();
  return &current_;
}

bool well_formed(std::string_view data, std::string* error) {
  PullReader r(data, Whitespace::Keep);
  while (r.next() != nullptr) {
  }
  if (error) *error = r.error();
  return !r.failed();
}

}  // namespace parvel::xml
