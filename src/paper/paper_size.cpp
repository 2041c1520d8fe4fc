#include "paper/paper_size.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>

namespace parvel::paper {

PaperTwips paper_twips(PaperSize size) {
  return size == PaperSize::Letter ? PaperTwips{12240, 15840} : PaperTwips{11906, 16838};
}

std::string_view paper_size_name(PaperSize size) { return size == PaperSize::Letter ? "letter" : "a4"; }

Result<PaperSize> paper_size_from_name(std::string_view name, const json::Value* content) {
  PaperSize size;
  if (name == "letter") {
    size = PaperSize::Letter;
  } else if (name == "a4") {
    size = PaperSize::A4;
  } else {
    return Err("unknown variant `" + std::string(name) + "`, expected `letter` or `a4`");
  }
  if (content && !content->is_null()) {
    return Err("invalid type: " + json::unexpected_text(*content) + ", expected unit variant");
  }
  return size;
}

Result<PaperSize> paper_size_from_json(const json::Value& value) {
  if (value.is_string()) return paper_size_from_name(value.as_string());
  if (value.is_object()) {
    const auto& obj = value.as_object();
    if (obj.size() == 1) {
      const auto& member = *obj.begin();
      return paper_size_from_name(member.first, &member.second);
    }
    return Err("invalid value: map, expected map with a single key");
  }
  return Err("invalid type: " + json::unexpected_text(value) + ", expected enum PaperSize");
}

json::Value paper_size_to_json(PaperSize size) { return json::Value(std::string(paper_size_name(size))); }

PaperSize paper_size_from_millimetres(int width_mm, int height_mm) {
  if (width_mm == 216 && (height_mm == 279 || height_mm == 356)) return PaperSize::Letter;
  return PaperSize::A4;
}

namespace {

std::optional<PaperSize> from_locale(locale_t loc) {
  // glibc answers the paper dimensions in millimetres as integers carried in
  // the pointer-sized result.
  auto h = reinterpret_cast<intptr_t>(nl_langinfo_l(_NL_PAPER_HEIGHT, loc));
  auto w = reinterpret_cast<intptr_t>(nl_langinfo_l(_NL_PAPER_WIDTH, loc));
  if (w <= 0 || h <= 0) return std::nullopt;
  return paper_size_from_millimetres(static_cast<int>(w), static_cast<int>(h));
}

}  // namespace

std::optional<PaperSize> paper_size_for_locale(const std::string& locale_name) {
  locale_t loc = newlocale(LC_PAPER_MASK, locale_name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return std::nullopt;
  auto size = from_locale(loc);
  freelocale(loc);
  return size;
}

PaperSize default_paper_size() {
  // The empty name takes the locale from the environment, as the user set it.
  return paper_size_for_locale("").value_or(PaperSize::A4);
}

}  // namespace parvel::paper
