#include "epub_builder/css_values.hpp"

#include <cstdio>
#include <vector>

#include "typst_engine/markup/escape.hpp"

namespace parvel::epub_builder {

namespace {

constexpr std::string_view kFontUrl = "url('../fonts/";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string rebuild_block(std::string_view block, const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  bool dropped_src = false;
  size_t start = 0;
  while (start <= block.size()) {
    size_t lf = block.find('\n', start);
    std::string_view line = block.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool names_packed = false;
    for (const auto& n : names) names_packed = names_packed || line.find(n) != std::string_view::npos;
    const bool has_url = line.find(kFontUrl) != std::string_view::npos;
    if (names_packed) {
      if (has_url && dropped_src) {
        const size_t text = line.find_first_not_of(" \t");
        kept.push_back(std::string(line.substr(0, text)) + "src: " + std::string(line.substr(text)));
        dropped_src = false;
      } else {
        kept.emplace_back(line);
      }
    } else if (has_url) {
      if (line.find("src:") != std::string_view::npos) dropped_src = true;
    } else {
      kept.emplace_back(line);
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '\n';
    out += kept[i];
  }
  const std::string_view from = ",\n        }";
  for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1)) out[at] = ';';
  return out;
}

}  // namespace

std::string prune_font_faces(std::string_view css, const std::set<std::string, std::less<>>& packed) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t at = css.find("@font-face", pos);
    if (at == std::string_view::npos) {
      out.append(css.substr(pos));
      break;
    }
    const size_t open = css.find('{', at);
    const size_t close = open == std::string_view::npos ? open : css.find('}', open);
    if (close == std::string_view::npos) {
      out.append(css.substr(pos));
      break;
    }
    out.append(css.substr(pos, at - pos));
    std::string_view block = css.substr(at, close + 1 - at);
    std::vector<std::string> names;
    for (size_t u = block.find(kFontUrl); u != std::string_view::npos; u = block.find(kFontUrl, u + 1)) {
      const size_t s = u + kFontUrl.size();
      const size_t q = block.find('\'', s);
      if (q == std::string_view::npos) break;
      std::string_view name = block.substr(s, q - s);
      if (packed.contains(name)) names.emplace_back(name);
    }
    if (names.empty()) {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    } else {
      out += rebuild_block(block, names);
    }
    pos = close + 1;
  }
  return out;
}

std::string css_colour_or(std::string_view c, std::string_view fallback) {
  auto ok = [&] {
    if (c.empty()) return false;
    if (c[0] == '#') {
      const size_t n = c.size() - 1;
      if (n != 3 && n != 4 && n != 6 && n != 8) return false;
      for (char d : c.substr(1))
        if (!is_hex(d)) return false;
      return true;
    }
    size_t i = 0;
    while (i < c.size() && is_letter(c[i])) ++i;
    if (i == c.size()) return true;
    std::string fn(c.substr(0, i));
    for (char& ch : fn) ch = static_cast<char>(ch | 0x20);
    if ((fn != "rgb" && fn != "rgba" && fn != "hsl" && fn != "hsla") || c[i] != '(' || c.back() != ')') return false;
    for (char d : c.substr(i + 1, c.size() - i - 2))
      if (!((d >= '0' && d <= '9') || d == '.' || d == ',' || d == '%' || d == '/' || d == ' ')) return false;
    return true;
  };
  return std::string(ok() ? c : fallback);
}

std::string css_keyword_or(std::string_view keyword, std::string_view fallback) {
  if (keyword.empty()) return std::string(fallback);
  for (char c : keyword)
    if (!is_letter(c) && c != '-') return std::string(fallback);
  return std::string(keyword);
}

std::string css_string_text(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (std::string_view("'\"\\<>&{};,").find(c) != std::string_view::npos || b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%x ", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

// The Typst writers need the same two forms; one implementation serves both.
std::string css_number(float value) { return typst_markup::typst_number(value); }
std::string css_number(float value, int decimals) { return typst_markup::typst_number(value, decimals); }

}  // namespace parvel::epub_builder
