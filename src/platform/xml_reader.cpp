#include "platform/xml_reader.hpp"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace parvel::platform {

std::string_view XmlElement::attr(std::string_view key) const {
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

constexpr char kSep = '\x01';  // between namespace URI and local name

struct Reader {
  XML_Parser parser = nullptr;
  const XmlLimits* limits = nullptr;
  XmlElement root;
  bool have_root = false;
  std::vector<XmlElement*> stack;
  size_t elements = 0;
  std::string refusal;

  void refuse(std::string why) {
    if (refusal.empty()) {
      refusal = std::move(why) + " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                std::to_string(XML_GetCurrentColumnNumber(parser));
    }
    XML_StopParser(parser, XML_FALSE);
  }
};

void split_name(const char* full, std::string& ns, std::string& local) {
  std::string_view s(full);
  size_t cut = s.find(kSep);
  if (cut == std::string_view::npos) {
    ns.clear();
    local.assign(s);
  } else {
    ns.assign(s.substr(0, cut));
    local.assign(s.substr(cut + 1));
  }
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* r = static_cast<Reader*>(data);
  if (!r->refusal.empty()) return;
  if (++r->elements > r->limits->max_elements) return r->refuse("too many elements");
  if (r->stack.size() >= r->limits->max_depth) return r->refuse("elements nested too deeply");
  XmlElement* el;
  if (r->stack.empty()) {
    r->have_root = true;
    el = &r->root;
  } else {
    auto& kids = r->stack.back()->children;
    kids.emplace_back();
    el = &kids.back();
  }
  split_name(name, el->ns, el->name);
  for (size_t i = 0; atts[i] && atts[i + 1]; i += 2) {
    std::string ns, local;
    split_name(atts[i], ns, local);
    el->attrs.emplace_back(ns.empty() ? local : ns + " " + local, atts[i + 1]);
  }
  r->stack.push_back(el);
}

void XMLCALL on_end(void* data, const XML_Char*) {
  auto* r = static_cast<Reader*>(data);
  if (!r->stack.empty()) r->stack.pop_back();
}

void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  auto* r = static_cast<Reader*>(data);
  if (!r->stack.empty() && len > 0) r->stack.back()->text.append(s, static_cast<size_t>(len));
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int has_internal_subset) {
  auto* r = static_cast<Reader*>(data);
  if (r->limits->allow_doctype && !has_internal_subset) return;
  r->refuse("document type declarations are not accepted");
}

void XMLCALL on_entity_decl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                            const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<Reader*>(data)->refuse("entity declarations are not accepted");
}

}  // namespace

Result<XmlElement> read_xml(std::string_view text, const XmlLimits& limits) {
  if (text.size() > limits.max_bytes)
    return Err("the document is larger than " + std::to_string(limits.max_bytes >> 20) + " MB");
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreateNS("UTF-8", kSep),
                                                                   XML_ParserFree);
  if (!parser) return Err("out of memory");
  Reader r;
  r.parser = parser.get();
  r.limits = &limits;
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetCharacterDataHandler(r.parser, on_text);
  XML_SetStartDoctypeDeclHandler(r.parser, on_doctype);
  XML_SetEntityDeclHandler(r.parser, on_entity_decl);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Parsed in pieces so that no length exceeds what expat's int takes.
  constexpr size_t kChunk = 1u << 20;
  size_t pos = 0;
  XML_Status st = XML_STATUS_OK;
  do {
    size_t n = std::min(kChunk, text.size() - pos);
    bool last = pos + n == text.size();
    st = XML_Parse(r.parser, text.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    pos += n;
    if (st != XML_STATUS_OK || last) break;
  } while (true);
  if (!r.refusal.empty()) return Err(std::move(r.refusal));
  if (st != XML_STATUS_OK) {
    return Err(std::string(XML_ErrorString(XML_GetErrorCode(r.parser))) + " at line " +
               std::to_string(XML_GetCurrentLineNumber(r.parser)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(r.parser)));
  }
  if (!r.have_root) return Err("no element found");
  return std::move(r.root);
}

}  // namespace parvel::platform
