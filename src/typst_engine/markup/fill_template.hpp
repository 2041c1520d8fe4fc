// Fills the {name} placeholders of a fixed markup text. A brace that does not
// open a known placeholder (Typst's own braces) is copied as it stands.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvel::typst_markup {

using TemplateValues = std::vector<std::pair<std::string_view, std::string>>;

inline std::string fill_template(std::string_view tpl, const TemplateValues& values) {
  std::string out;
  out.reserve(tpl.size() + 256);
  size_t i = 0;
  while (i < tpl.size()) {
    if (tpl[i] == '{') {
      const size_t close = tpl.find_first_of("{}\n", i + 1);
      if (close != std::string_view::npos && tpl[close] == '}') {
        const std::string_view key = tpl.substr(i + 1, close - i - 1);
        const std::string* value = nullptr;
        for (const auto& [k, v] : values) {
          if (k == key) value = &v;
        }
        if (value != nullptr) {
          out += *value;
          i = close + 1;
          continue;
        }
      }
    }
    out += tpl[i++];
  }
  return out;
}

}  // namespace parvel::typst_markup
