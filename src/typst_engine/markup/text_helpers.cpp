/*
 * Turns text, lists and document records into the exact strings and JSON values that several
 * writers share. The character functions walk the text one code point at a time through
 * for_each_cp and append to the caller's string, so a prefix already in it stays. The list
 * functions instead build a new vector in input order, and the selector functions differ only in
 * the targets they hand to sibling_selectors. Nothing here keeps state between calls.
 */
#include "typst_engine/markup/text_helpers.hpp"

#include "fonts/image_dirs.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/escape.hpp"

namespace parvel::typst_markup {

namespace uni = tiptap::uni;

namespace {

// Gives fn each code point together with the bytes it was read from, so a caller can copy a
// character unchanged without encoding it again. The loop ends only because uni::next_cp moves i
// forward.
template <typename Fn>
void for_each_cp(std::string_view text, Fn&& fn) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const char32_t c = uni::next_cp(text, i);
    fn(c, text.substr(start, i - start));
  }
}

// The character is lower-cased as a string of its own, so its neighbours can't affect the result.
void push_lower_cp(char32_t c, std::string& out) {
  std::string one;
  uni::append_utf8(one, c);
  out += uni::to_lower(one);
}

// The range is half open, and from >= to gives an empty list. With base "h1", from 0, to 2 and
// target "*" the result is "h1 + *", "h1 + * + *". Targets of the same count stay next to each
// other.
std::vector<std::string> sibling_selectors(std::string_view base, uint32_t from, uint32_t to,
                                           std::initializer_list<std::string_view> targets) {
  std::vector<std::string> out;
  for (uint32_t i = from; i < to; ++i) {
    for (std::string_view target : targets) {
      std::string s(base);
      for (uint32_t k = 0; k < i; ++k) s += " + *";
      s += " + ";
      s += target;
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace

// Hyphens are neither merged nor trimmed: "a, b" becomes "a--b". A character of several bytes
// still gives a single hyphen.
void push_slug_chars(std::string_view text, std::string& out) {
  for_each_cp(text, [&](char32_t c, std::string_view bytes) {
    if (uni::is_alphanumeric(c)) {
      out += bytes;
    } else {
      out += '-';
    }
  });
}

void push_label_chars(std::string_view text, std::string& out) {
  for_each_cp(text, [&](char32_t c, std::string_view bytes) {
    if (uni::is_alphanumeric(c) || c == U'_') {
      out += bytes;
    } else {
      out += '-';
    }
  });
}

void push_lowercase_alphanumerics(std::string_view text, std::string& out) {
  for_each_cp(text, [&](char32_t c, std::string_view) {
    if (uni::is_alphanumeric(c)) push_lower_cp(c, out);
  });
}

void lowercase_chars(std::string_view text, std::string& out) {
  for_each_cp(text, [&](char32_t c, std::string_view) { push_lower_cp(c, out); });
}

// Reading byte by byte is enough, since the bytes of a longer UTF-8 character are never in the
// ASCII digit range. With base U+0660 the digit 7 becomes U+0667.
void push_localized_digits(std::string_view text, char32_t base, std::string& out) {
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      const char32_t cp = base + static_cast<char32_t>(c - '0');
      // A sum that is a surrogate or lies beyond Unicode can't be encoded, so the ASCII digit is
      // kept instead.
      const bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      if (valid) {
        uni::append_utf8(out, cp);
        continue;
      }
    }
    out += c;
  }
}

std::vector<std::string> typst_string_literals(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back("#\"" + typst_string_escape(t) + "\"");
  return out;
}

std::vector<std::string> typst_content_arrays(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::string> out;
  out.reserve(lists.size());
  for (const auto& list : lists) {
    std::string s = "(";
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) s += ", ";
      s += "[" + list[i] + "]";
    }
    // The closing comma makes a list of one item an array: Typst reads "([a],)" as an array but
    // "([a])" as plain content in parentheses.
    s += ",)";
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> sibling_selectors_any(std::string_view base, uint32_t from, uint32_t to) {
  return sibling_selectors(base, from, to, {"*"});
}
std::vector<std::string> sibling_selectors_paragraph(std::string_view base, uint32_t from, uint32_t to) {
  return sibling_selectors(base, from, to, {"p.se-indent", "p.se-block-paragraph"});
}
std::vector<std::string> sibling_selectors_blank(std::string_view base, uint32_t from, uint32_t to) {
  return sibling_selectors(base, from, to, {"p.se-blank"});
}

std::vector<json::Value> paragraph_nodes_json(const std::vector<std::string>& texts) {
  std::vector<json::Value> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    json::Object text_node{{"type", json::Value("text")}, {"text", json::Value(t)}};
    json::Object para{{"type", json::Value("paragraph")},
                      {"content", json::Value(json::Array{json::Value(std::move(text_node))})}};
    out.emplace_back(std::move(para));
  }
  return out;
}

// A range 3 to 7 gives [3,7], and with an extra value of 9 it gives [3,7,9]; a missing extra adds
// no null.
std::vector<json::Value> number_arrays_json(const std::vector<NumberRange>& ranges) {
  std::vector<json::Value> out;
  out.reserve(ranges.size());
  for (const auto& r : ranges) {
    json::Array a{json::Value(static_cast<uint64_t>(r.start)), json::Value(static_cast<uint64_t>(r.end))};
    if (r.extra) a.emplace_back(static_cast<uint64_t>(*r.extra));
    out.emplace_back(std::move(a));
  }
  return out;
}

// The result points into docs or is the candidate itself, so it is valid only as long as they are.
// The candidate isn't put through the filters below, and null comes back when there is neither a
// candidate nor a match.
const db::Document* find_title_page_document(const std::vector<db::Document>& docs, std::string_view part_id,
                                             const std::unordered_set<std::string>& excluded,
                                             const std::unordered_set<std::string>& ancestors,
                                             const db::Document* candidate) {
  const db::Document* best = candidate;
  for (const auto& d : docs) {
    if (!d.parent_id || *d.parent_id != part_id || d.doc_type != "title_page") continue;
    if (excluded.count(d.id) != 0 || ancestors.count(d.id) != 0) continue;
    if (d.system_role && *d.system_role == "trash") continue;
    // The strict comparison lets the candidate, or the earlier document, keep its place on equal
    // positions.
    if (best == nullptr || d.position < best->position) best = &d;
  }
  return best;
}

std::vector<bool> images_exist(const std::vector<std::string>& sources,
                               const std::optional<std::filesystem::path>& project_dir) {
  std::vector<bool> out;
  out.reserve(sources.size());
  for (const auto& src : sources) {
    // The folder is tested first because the call dereferences it. Flags stay in step with the
    // sources by index.
    out.push_back(project_dir && !src.empty() && fonts::resolve_project_image_path(*project_dir, src).has_value());
  }
  return out;
}

}  // namespace parvel::typst_markup
