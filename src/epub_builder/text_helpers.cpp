#include "epub_builder/text_helpers.hpp"

#include "platform/link_address.hpp"
#include "typst_engine/markup/build_state.hpp"

#include <array>

#include "rtl/direction.hpp"
#include "theme_config/colors.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/unicode_case.hpp"

namespace parvel::epub_builder {

namespace uni = tiptap::uni;

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Length of a complete character or entity reference at the start of text
// that may pass into markup unchanged; 0 when there is none.
size_t safe_reference_length(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return 0;
  const size_t semi = text.find(';');
  if (semi == std::string_view::npos) return 0;
  std::string_view name = text.substr(1, semi - 1);
  if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos") return semi + 1;
  if (name.size() < 2 || name[0] != '#') return 0;
  std::string_view digits = name.substr(1);
  bool hex = false;
  if (digits[0] == 'x' || digits[0] == 'X') {
    hex = true;
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > 8) return 0;
  uint32_t value = 0;
  for (char c : digits) {
    if (hex ? !is_hex_digit(c) : !is_ascii_digit(c)) return 0;
    const uint32_t d = is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * (hex ? 16 : 10) + d;
  }
  // Only characters XML 1.0 allows.
  const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                       (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
  return allowed ? semi + 1 : 0;
}

constexpr std::array<const char*, 20> kOnes = {"Zero",    "One",     "Two",       "Three",    "Four",
                                               "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                               "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                               "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<const char*, 10> kTens = {"",      "",      "Twenty",  "Thirty", "Forty",
                                               "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

}  // namespace

bool has_url_scheme(std::string_view text) {
  text = uni::trim(text);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = text.substr(0, colon);
  if (scheme.size() < 2 || colon + 1 >= text.size()) return false;
  if (!is_ascii_letter(scheme[0])) return false;
  for (char c : scheme)
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

bool is_safe_link_href(std::string_view href) {
  if (!has_url_scheme(href)) return false;
  std::string_view t = uni::trim(href);
  const std::string scheme = ascii_lower(t.substr(0, t.find(':')));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::optional<std::string> writable_link_href(std::string_view href) {
  std::optional<std::string> uri;
  if (is_safe_link_href(href)) uri = platform::valid_link_uri(href);
  if (!uri) typst_markup::typst_tls_warn_unusable_link(href);
  return uri;
}

std::string escape_glyph(std::string_view glyph) {
  std::string out;
  size_t i = 0;
  while (i < glyph.size()) {
    if (glyph[i] == '&') {
      if (size_t n = safe_reference_length(glyph.substr(i)); n > 0) {
        out.append(glyph.substr(i, n));
        i += n;
        continue;
      }
    }
    size_t next = glyph.find('&', i + 1);
    if (next == std::string_view::npos) next = glyph.size();
    out += xml_escape(glyph.substr(i, next - i));
    i = next;
  }
  return out;
}

void close_open_tags(const std::vector<std::string>& names, std::string& out) {
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    out += "</";
    out += *it;
    out += '>';
  }
}

std::vector<std::pair<std::string, std::string>> nodes_to_doc_json_strings(
    const std::vector<std::pair<std::string, std::vector<json::Value>>>& lists) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(lists.size());
  for (const auto& [key, nodes] : lists) {
    json::Object doc;
    doc.push_unique("type", json::Value("doc"));
    doc.push_unique("content", json::Value(json::Array(nodes.begin(), nodes.end())));
    out.emplace_back(key, json::to_string(json::Value(std::move(doc))));
  }
  return out;
}

uint32_t estimate_paragraph_lines(const std::vector<tiptap::TiptapNode>& nodes) {
  if (nodes.empty()) return 1;
  uint64_t words = 0;
  uint32_t breaks = 0;
  for (const auto& n : nodes) {
    if (n.type == "hardBreak") ++breaks;
    if (!n.text) continue;
    std::string_view t = *n.text;
    bool in_word = false;
    for (size_t i = 0; i < t.size();) {
      const char32_t c = uni::next_cp(t, i);
      if (uni::is_white_space(c)) {
        in_word = false;
      } else if (!in_word) {
        in_word = true;
        ++words;
      }
    }
  }
  uint64_t lines = (words + 15) / 16;
  if (lines < 1) lines = 1;
  return static_cast<uint32_t>(lines + breaks);
}

std::string wrap_small_caps_lead(bool enabled, uint32_t word_count, std::string_view fragment) {
  if (!enabled) return std::string(fragment);
  std::string out;
  out.reserve(fragment.size() + 64);
  bool in_tag = false, open = false, done = false;
  uint32_t words = 0;
  for (char c : fragment) {
    if (c == '<') {
      if (open && !done) {
        out += "</span>";
        open = false;
        done = true;
      }
      out += c;
      in_tag = true;
    } else if (c == '>') {
      out += c;
      in_tag = false;
    } else if (c == ' ' || c == '\t') {
      if (!in_tag && !done && open && words >= word_count) {
        out += "</span>";
        open = false;
        done = true;
      }
      out += c;
    } else {
      if (!in_tag && !done) {
        if (out.empty() || out.back() == ' ' || out.back() == '>') ++words;
        if (!open && words <= word_count && word_count > 0) {
          out += "<span class=\"sc-lead\">";
          open = true;
        }
      }
      out += c;
    }
  }
  if (open) out += "</span>";
  return out;
}

std::string first_paragraph_html(bool enabled, uint32_t word_count, std::string_view fragment,
                                 std::string_view class_suffix) {
  std::string out = "\n<p class=\"se-first-paragraph";
  out += class_suffix;
  out += "\">";
  out += wrap_small_caps_lead(enabled, word_count, fragment);
  out += "</p>";
  return out;
}

std::string page_title_text(std::string_view title) {
  // A page's head must name it: pages of a book or document without a title
  // still have to satisfy reading systems and the conformance checker.
  return tiptap::uni::trim(title).empty() ? std::string("Untitled") : xml_escape(title);
}

std::string write_xhtml_page_head(std::string_view title, std::string_view inline_style) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"";
  out += typst_markup::epub_tls_language();
  out += '"';
  if (rtl::rtl_language_cell()) out += " dir=\"rtl\" class=\"se-rtl\"";
  out += ">\n<head>\n  <meta charset=\"UTF-8\"/>\n  <title>";
  out += page_title_text(title);
  out += "</title>\n  <link rel=\"stylesheet\" type=\"text/css\" href=\"../Styles/main.css\"/>";
  if (!inline_style.empty()) {
    out += "\n  <style>\n    ";
    out += inline_style;
    out += "\n  </style>";
  }
  out += "\n</head>\n<body>\n";
  return out;
}

std::string chapter_label_inline_span(std::string_view label) {
  return "<span class=\"chapter-label-inline\">" + xml_escape(uni::to_upper(label)) + "</span> ";
}

std::string number_in_english_words(uint64_t value) {
  if (value >= 1000) return std::to_string(value);
  if (value < 20) return kOnes[value];
  if (value < 100) {
    std::string out = kTens[value / 10];
    if (value % 10 != 0) {
      out += '-';
      out += kOnes[value % 10];
    }
    return out;
  }
  std::string out = std::string(kOnes[value / 100]) + " Hundred";
  if (value % 100 != 0) out += " " + number_in_english_words(value % 100);
  return out;
}

std::string epub_image_extension(std::string_view extension) {
  const std::string e = ascii_lower(extension);
  if (e == "jpg" || e == "jpeg") return "jpg";
  if (e == "png" || e == "gif" || e == "webp" || e == "svg") return e;
  return "jpg";
}

std::string image_media_type(std::string_view extension) {
  const std::string e = ascii_lower(extension);
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "gif") return "image/gif";
  if (e == "svg") return "image/svg+xml";
  if (e == "webp") return "image/webp";
  if (e == "avif") return "image/avif";
  return "image/png";
}

bool is_fadeable_raster_image(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string e = ascii_lower(name.substr(dot + 1));
  return e == "jpg" || e == "png" || e == "jpeg" || e == "webp";
}

std::pair<size_t, std::optional<std::string>> decode_leading_entity(std::string_view text) {
  if (text.empty() || text[0] != '&') return {0, std::nullopt};
  const size_t semi = text.find(';', 1);
  if (semi == std::string_view::npos) return {1, std::string("&")};
  std::string_view name = text.substr(1, semi - 1);
  std::optional<std::string> ch;
  if (name == "lt") ch = "<";
  else if (name == "gt") ch = ">";
  else if (name == "amp") ch = "&";
  else if (name == "quot") ch = "\"";
  else if (name == "apos") ch = "'";
  return {semi + 1, ch};
}

bool has_rtl_text(std::string_view title, std::string_view content) {
  if (rtl::has_rtl_letters(title)) return true;
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(content);
  for (const auto& n : doc.content)
    if (rtl::contains_rtl(n)) return true;
  return false;
}

bool has_distinct_bold_face(const std::vector<FontFaceBytes>& faces) {
  const FontFaceBytes* regular = nullptr;
  const FontFaceBytes* bold = nullptr;
  for (const auto& f : faces) {
    if (!regular && f.variant == "regular") regular = &f;
    if (!bold && f.variant == "bold") bold = &f;
  }
  return regular && bold && regular->bytes != bold->bytes;
}

void install_rendered_citations(std::optional<typst_markup::RenderedCitations> citations) {
  if (citations) typst_markup::epub_tls_set_citations(std::move(*citations));
  else typst_markup::epub_tls_clear_citations();
}

std::pair<std::string, std::string> bg_cover_title_colour(const theme_config::ProjectStyleConfig& style) {
  const auto& header = style.chapter_header;
  std::string colour = theme_config::normalize_hex_color(header.bg_cover_text_color);
  std::string opacity;
  if (header.bg_cover_image_opacity < 100) {
    const unsigned pct = header.bg_cover_image_opacity;
    opacity = "opacity:" + std::to_string(pct / 100) + "." + (pct % 100 < 10 ? "0" : "") +
              std::to_string(pct % 100) + ";";
  }
  return {colour, opacity};
}

}  // namespace parvel::epub_builder
