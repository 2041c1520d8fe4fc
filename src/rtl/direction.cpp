#include "rtl/direction.hpp"

#include <array>

#include "tiptap/unicode.hpp"

namespace parvel::rtl {

namespace {

thread_local RtlContext t_context;

constexpr std::array<std::string_view, 10> kRtlLanguages = {"ar", "he", "iw", "fa", "ur",
                                                            "yi", "ps", "sd", "ku", "dv"};

}  // namespace

bool& rtl_language_cell() { return t_context.rtl_language; }
bool& rtl_layout_cell() { return t_context.rtl_layout; }
uint8_t& digit_style_cell() { return t_context.digit_style; }
bool& rtl_flag_cell() { return t_context.rtl_flag; }

std::string primary_language_subtag(std::string_view language) {
  std::string_view trimmed = tiptap::uni::trim(language);
  trimmed = trimmed.substr(0, trimmed.find_first_of("-_"));
  std::string out(trimmed);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

void set_rtl_for_language(std::string_view language, bool forced) {
  const std::string subtag = primary_language_subtag(language);
  bool rtl = false;
  if (subtag.size() == 2)
    for (std::string_view code : kRtlLanguages)
      if (subtag == code) rtl = true;
  t_context.rtl_language = rtl;
  t_context.rtl_flag = rtl;
  t_context.rtl_layout = forced || rtl;
}

void set_digit_style_for_language(theme_config::NumberDigits setting, std::string_view language) {
  using theme_config::NumberDigits;
  switch (setting) {
    case NumberDigits::Western: t_context.digit_style = 1; return;
    case NumberDigits::Arabic: t_context.digit_style = 2; return;
    case NumberDigits::Persian: t_context.digit_style = 3; return;
    case NumberDigits::Auto: break;
  }
  const std::string subtag = primary_language_subtag(language);
  DigitStyle style = DigitStyle::Latin;
  if (subtag == "ar" || subtag == "ps" || subtag == "sd" || subtag == "ku")
    style = DigitStyle::ArabicIndic;
  else if (subtag == "fa" || subtag == "ur")
    style = DigitStyle::ExtendedArabicIndic;
  t_context.digit_style = static_cast<uint8_t>(style);
}

bool in_rtl_range(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_letter(char32_t c) { return tiptap::uni::is_alphabetic(c); }

bool has_rtl_letters(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c = tiptap::uni::next_cp(text, i);
    if (in_rtl_range(c) && is_letter(c)) return true;
  }
  return false;
}

TextDirection first_strong_direction(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = tiptap::uni::next_cp(text, i);
    if (!is_letter(c)) continue;
    return in_rtl_range(c) ? TextDirection::Rtl : TextDirection::Ltr;
  }
  return TextDirection::Neutral;
}

// ---- Document nodes ----

TextDirection dir_attr(const tiptap::TiptapNode& node) {
  const json::Value* v = node.attr("dir");
  if (!v || !v->is_string()) return TextDirection::Neutral;
  const std::string& s = v->as_string();
  if (s == "rtl") return TextDirection::Rtl;
  if (s == "ltr") return TextDirection::Ltr;
  return TextDirection::Neutral;
}

namespace {

TextDirection own_text_direction(const tiptap::TiptapNode& node) {
  return node.text ? first_strong_direction(std::string_view(*node.text)) : TextDirection::Neutral;
}

TextDirection children_direction(const tiptap::TiptapNode& node) {
  for (const auto& child : node.content) {
    TextDirection d = first_strong_direction(child);
    if (d != TextDirection::Neutral) return d;
  }
  return TextDirection::Neutral;
}

}  // namespace

TextDirection first_strong_direction(const tiptap::TiptapNode& node) {
  TextDirection d = own_text_direction(node);
  if (d != TextDirection::Neutral) return d;
  return children_direction(node);
}

TextDirection resolved_direction(const tiptap::TiptapNode& node) {
  TextDirection d = dir_attr(node);
  if (d != TextDirection::Neutral) return d;
  d = first_strong_direction(node);
  if (d != TextDirection::Neutral) return d;
  return t_context.rtl_flag ? TextDirection::Rtl : TextDirection::Ltr;
}

bool contains_rtl(const tiptap::TiptapNode& node) {
  if (dir_attr(node) == TextDirection::Rtl) return true;
  if (node.text && has_rtl_letters(*node.text)) return true;
  for (const auto& child : node.content)
    if (contains_rtl(child)) return true;
  return false;
}

// ---- Digits and pages ----

std::string localize_digits(std::string_view text) {
  const uint8_t style = t_context.digit_style;
  char32_t zero = 0;
  if (style == static_cast<uint8_t>(DigitStyle::ArabicIndic))
    zero = 0x0660;
  else if (style == static_cast<uint8_t>(DigitStyle::ExtendedArabicIndic))
    zero = 0x06F0;
  if (zero == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    if (c >= '0' && c <= '9')
      tiptap::uni::append_utf8(out, zero + static_cast<char32_t>(c - '0'));
    else
      out.push_back(c);
  }
  return out;
}

std::string_view digit_one_for_style() {
  switch (t_context.digit_style) {
    case static_cast<uint8_t>(DigitStyle::ArabicIndic): return "\u0661";
    case static_cast<uint8_t>(DigitStyle::ExtendedArabicIndic): return "\u06F1";
    default: return "1";
  }
}

std::string left_page_condition(std::string_view page_expression) {
  std::string out = t_context.rtl_language ? "calc.odd(" : "calc.even(";
  out += page_expression;
  out += ')';
  return out;
}

}  // namespace parvel::rtl
