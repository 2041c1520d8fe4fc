#include "epub_builder/drop_cap.hpp"

#include <vector>

#include "epub_builder/text_helpers.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::epub_builder {

namespace uni = tiptap::uni;

namespace {

bool is_opening_punctuation(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'\u00AB' || c == U'\u2013' || c == U'\u2014' || c == U'\u2018' ||
         c == U'\u201C';
}

DropCapSplit fallback(std::string_view fragment) { return {{}, {}, {}, std::string(fragment)}; }

}  // namespace

DropCapSplit split_drop_cap_letter(std::string_view fragment) {
  if (fragment.empty()) return {};
  DropCapSplit out;
  size_t i = 0;
  while (i < fragment.size() && fragment[i] == '<') {
    const size_t gt = fragment.find('>', i);
    if (gt == std::string_view::npos) {
      out.tags.append(fragment.substr(i));
      i = fragment.size();
      break;
    }
    out.tags.append(fragment.substr(i, gt + 1 - i));
    i = gt + 1;
  }
  if (i >= fragment.size()) return fallback(fragment);
  while (i < fragment.size()) {
    if (fragment[i] == '&') {
      auto [len, ch] = decode_leading_entity(fragment.substr(i));
      if (!ch) return fallback(fragment);
      if (*ch == "'" || *ch == "\"") {
        out.punctuation.append(fragment.substr(i, len));
        i += len;
        continue;
      }
      out.letter = *ch;
      out.rest = std::string(fragment.substr(i + len));
      return out;
    }
    // A tag after the punctuation: no letter is taken from inside markup.
    if (fragment[i] == '<') return fallback(fragment);
    size_t j = i;
    const char32_t c = uni::next_cp(fragment, j);
    if (is_opening_punctuation(c)) {
      out.punctuation.append(fragment.substr(i, j - i));
      i = j;
      continue;
    }
    out.letter = std::string(fragment.substr(i, j - i));
    out.rest = std::string(fragment.substr(j));
    return out;
  }
  return fallback(fragment);
}

std::optional<std::string> closing_tags_for_open_prefix(std::string_view prefix) {
  std::vector<std::string> names;
  size_t i = 0;
  while (true) {
    const size_t lt = prefix.find('<', i);
    if (lt == std::string_view::npos) break;
    const size_t gt = prefix.find('>', lt + 1);
    if (gt == std::string_view::npos) return std::nullopt;
    std::string_view body = prefix.substr(lt + 1, gt - lt - 1);
    if (!body.empty() && (body.front() == '/' || body.back() == '/')) return std::nullopt;
    size_t end = 0;
    while (end < body.size() && body[end] != ' ' && body[end] != '\t' && body[end] != '\n' && body[end] != '\r')
      ++end;
    std::string name(body.substr(0, end));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.empty() || name == "br" || name == "hr" || name == "img" || name == "wbr" || name == "col" ||
        name == "source")
      return std::nullopt;
    names.push_back(std::move(name));
    i = gt + 1;
  }
  std::string out;
  close_open_tags(names, out);
  return out;
}

std::string write_first_paragraph(std::string_view markup, const theme_config::ProjectStyleConfig& style,
                                  bool plain) {
  using theme_config::FirstPara;
  if (plain) return "\n<p class=\"se-first-paragraph\">" + std::string(markup) + "</p>";
  const bool lead = style.first_para == FirstPara::SmallCaps || style.small_caps.enabled;
  const std::string suffix = lead ? " se-small-caps-lead" : "";
  const uint32_t words = style.small_caps.word_count;
  auto plain_form = [&] { return first_paragraph_html(lead, words, markup, suffix); };
  if (style.first_para != FirstPara::DropCap && style.first_para != FirstPara::RaisedCap) return plain_form();

  DropCapSplit split = split_drop_cap_letter(markup);
  if (split.letter.empty()) return plain_form();
  size_t k = 0;
  const char32_t c = uni::next_cp(split.letter, k);
  const bool ascii_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (!ascii_letter && !(c >= 0xAA && uni::is_alphabetic(c))) return plain_form();
  auto closing = closing_tags_for_open_prefix(split.tags);
  if (!closing) return plain_form();
  const std::string rest = wrap_small_caps_lead(lead, words, split.rest);
  const char* cls = style.first_para == FirstPara::RaisedCap ? "se-raised-cap" : "se-drop-cap";
  return "\n<p class=\"se-first-paragraph " + std::string(cls) + suffix + "\"><span class=\"se-dc-letter\">" +
         split.tags + split.punctuation + split.letter + *closing + "</span><span class=\"se-dc-body\">" +
         split.tags + rest + "</span></p>";
}

}  // namespace parvel::epub_builder
