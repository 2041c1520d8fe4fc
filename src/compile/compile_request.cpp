/*
 * Reads paper sizes, text maps and book styles from JSON and writes maps and styles back, with one
 * reader per kind that works on a parsed value. Two adapters feed it: one parses the text source
 * into a temporary value, the other takes the value source's current one, so both paths apply the
 * same rules. A reader signals failure by returning false with a message in `err`, which the
 * adapter hands to the source's fail_record.
 */
#include "compile/compile_request.hpp"

namespace parvel::compile {

// Fills an absent heading3 field, so it must stay equal to the member's own initializer in
// InDesignStyleMap.
std::string default_heading3_style() { return "Subheading 3"; }

std::string_view export_format_debug_name(ExportFormat f) {
  switch (f) {
    case ExportFormat::Epub: return "Epub";
    case ExportFormat::Pdf: return "Pdf";
    case ExportFormat::Pdfa: return "Pdfa";
    case ExportFormat::Docx: return "Docx";
  }
  // Reached by a value that matches no case.
  return "Pdf";
}

namespace {

bool read_paper(const json::Value& v, paper::PaperSize& out, std::string& err) {
  auto r = paper::paper_size_from_json(v);
  if (!r.ok()) {
    err = r.error();
    return false;
  }
  out = *r;
  return true;
}

bool read_overrides(const json::Value& v, std::map<std::string, std::string>& out, std::string& err) {
  const json::Object* o = v.if_object();
  if (o == nullptr) {
    err = json::invalid_type(json::unexpected_text(v), "a map");
    return false;
  }
  // Filled aside and moved out at the end: {"a": "x", "b": 1} fails at b and `out` keeps what it
  // held.
  std::map<std::string, std::string> m;
  for (const auto& [k, val] : *o) {
    const std::string* s = val.if_string();
    if (s == nullptr) {
      err = json::invalid_type(json::unexpected_text(val), "a string");
      return false;
    }
    m[k] = *s;
  }
  out = std::move(m);
  return true;
}

bool read_style(const json::Value& v, RequestStyleRepr::Style& out, std::string& err) {
  // Null is valid input meaning no style; the reset also clears a style already in `out`.
  if (v.is_null()) {
    out.reset();
    return true;
  }
  auto r = theme_config::style_from_value(v);
  if (!r.ok()) {
    err = r.error();
    return false;
  }
  out = std::move(*r);
  return true;
}

template <typename T, typename F>
bool from_text(json::TextSource& s, T& out, F&& read) {
  json::Value v;
  // A parse failure returns without fail_record, as `read` has not run and `err` is still empty.
  if (!json::parse_value(s.c, v)) return false;
  std::string err;
  if (read(v, out, err)) return true;
  return s.fail_record(std::move(err));
}

template <typename T, typename F>
bool from_value(json::ValueSource& s, T& out, F&& read) {
  std::string err;
  if (read(*s.cur, out, err)) return true;
  return s.fail_record(std::move(err));
}

}  // namespace

bool PaperSizeRepr::read(json::TextSource& s, paper::PaperSize& out) { return from_text(s, out, read_paper); }
bool PaperSizeRepr::read(json::ValueSource& s, paper::PaperSize& out) { return from_value(s, out, read_paper); }

bool OverridesRepr::read(json::TextSource& s, Map& out) { return from_text(s, out, read_overrides); }
bool OverridesRepr::read(json::ValueSource& s, Map& out) { return from_value(s, out, read_overrides); }
json::Value OverridesRepr::to_value(const Map& v) {
  json::Object o;
  for (const auto& [k, val] : v) o.push_unique(k, json::Value(val));
  return json::Value(std::move(o));
}
void OverridesRepr::write(json::TextWriter& w, const Map& v) {
  w.begin_object();
  for (const auto& [k, val] : v) {
    w.key(k);
    w.string(val);
  }
  w.end_object();
}

bool RequestStyleRepr::read(json::TextSource& s, Style& out) { return from_text(s, out, read_style); }
bool RequestStyleRepr::read(json::ValueSource& s, Style& out) { return from_value(s, out, read_style); }
json::Value RequestStyleRepr::to_value(const Style& v) {
  return v ? theme_config::style_to_value(*v) : json::Value(nullptr);
}
// None is written as null, which read_style turns back into none.
void RequestStyleRepr::write(json::TextWriter& w, const Style& v) {
  if (!v) {
    w.null();
    return;
  }
  w.value(theme_config::style_to_value(*v));
}

}  // namespace parvel::compile
