/*
 * Edits style sheets and markup for right-to-left text as plain strings. rtl_stylesheet_rules
 * walks a sheet rule by rule, with mirror_css_declaration as the callback that turns or rejects a
 * declaration, and returns just the mirrored rules, not the sheet they came from.
 * insert_rtl_fallback_font, by contrast, returns the whole sheet with its font stacks extended.
 * The font-face builders share one template, and rtl_ordered_list_css takes no argument but reads
 * the current digit style, so its result depends on when it is called.
 */
#include "rtl/stylesheet.hpp"

#include "db/collections.hpp"

namespace parvel::rtl {

namespace {

constexpr size_t npos = std::string_view::npos;

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Text for a single-quoted CSS string: quotes, backslashes and line breaks escaped.
std::string css_string_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      // The blank after the A ends the hex escape. Without it a following hex digit would join the
      // code: a line break before "b" would read as \Ab, a different character.
      out += "\\A ";
    } else if (c == '\r') {
      out += "\\D ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string amiri_rule(std::string_view folder, std::string_view weight, std::string_view file) {
  std::string out = "@font-face { font-family: 'Amiri'; font-weight: ";
  out += weight;
  out += "; font-style: normal; src: url('";
  out += css_string_text(folder);
  out += file;
  out += "'); }\n";
  return out;
}

}  // namespace

std::string_view direction_word(TextDirection dir) {
  switch (dir) {
    case TextDirection::Rtl: return "rtl";
    case TextDirection::Ltr: return "ltr";
    case TextDirection::Neutral: break;
  }
  // Neutral gives an empty word, so a caller that builds on the word, as "se-" plus word, has to
  // sort Neutral out first.
  return {};
}

std::string add_dir_to_first_tag(std::string_view html, TextDirection dir) {
  if (dir == TextDirection::Neutral) return std::string(html);
  const size_t lt = html.find('<');
  if (lt == npos) return std::string(html);
  const size_t gt = html.find('>', lt);
  if (gt == npos) return std::string(html);
  const std::string word(direction_word(dir));
  const std::string cls = "se-" + word;

  // The tag is cut before its closing bracket, so a self-closing tag ends in a slash here and new
  // attributes must go in front of that slash. The bracket itself comes back with the rest of the
  // text below.
  std::string tag(html.substr(lt, gt - lt));
  constexpr std::string_view kClass = " class=\"";
  if (size_t c = tag.find(kClass); c != npos) {
    tag.insert(c + kClass.size(), cls + " ");
  } else if (!tag.empty() && tag.back() == '/') {
    tag.insert(tag.size() - 1, " class=\"" + cls + "\"");
  } else {
    tag += " class=\"" + cls + "\"";
  }
  // Tested again because the class step keeps a trailing slash last, whichever branch it took.
  if (!tag.empty() && tag.back() == '/')
    tag.insert(tag.size() - 1, " dir=\"" + word + "\"");
  else
    tag += " dir=\"" + word + "\"";

  std::string out;
  // Covers the longest addition for either direction: 15 characters for the class attribute and 10
  // for dir.
  out.reserve(html.size() + 32);
  out.append(html.substr(0, lt));
  out += tag;
  out.append(html.substr(gt));
  return out;
}

std::optional<std::string> mirror_css_declaration(std::string_view declaration) {
  const size_t colon = declaration.find(':');
  if (colon == npos) return std::nullopt;
  const std::string prop(db::trim_unicode(declaration.substr(0, colon)));
  std::string value(db::trim_unicode(declaration.substr(colon + 1)));

  if (prop == "float" || prop == "clear" || prop == "text-align") {
    // Swaps one word only, and "right" is looked for only when "left" is absent; two independent
    // tests would turn a fresh "right" straight back. A value with neither word, such as "center",
    // has no mirror.
    if (size_t p = value.find("left"); p != npos)
      value.replace(p, 4, "right");
    else if (size_t q = value.find("right"); q != npos)
      value.replace(q, 5, "left");
    else
      return std::nullopt;
    return prop + ": " + value + ";";
  }
  const bool box = prop == "margin-left" || prop == "margin-right" || prop == "padding-left" ||
                   prop == "padding-right";
  const bool border = prop == "border-left" || prop == "border-right";
  if (!box && !border) return std::nullopt;
  std::string swapped = prop;
  if (prop.ends_with("-left"))
    swapped.replace(swapped.size() - 4, 4, "right");
  else
    swapped.replace(swapped.size() - 5, 5, "left");
  // The old side is reset because the original rule still applies to the element: "margin-left:
  // 2em" gives "margin-right: 2em; margin-left: 0;". Borders reset to none instead of 0.
  return swapped + ": " + value + "; " + prop + (box ? ": 0;" : ": none;");
}

std::string rtl_stylesheet_rules(std::string_view css) {
  std::string out = "\n/* right to left */\n";
  size_t pos = 0;
  for (;;) {
    const size_t open = css.find('{', pos);
    if (open == npos) break;
    std::string_view selector = css.substr(pos, open - pos);
    // The text before a brace may hold comments that follow the previous rule; all up to the last
    // comment end is dropped.
    if (size_t c = selector.rfind("*/"); c != npos) selector.remove_prefix(c + 2);
    selector = db::trim_unicode(selector);

    size_t close = npos;
    int depth = 0;
    // Counts braces from the opening one, so a block with nested rules, such as a media query, is
    // taken as a whole. A block that never closes ends the pass, and the rules collected so far
    // are returned.
    for (size_t j = open; j < css.size(); ++j) {
      if (css[j] == '{') {
        ++depth;
      } else if (css[j] == '}' && --depth == 0) {
        close = j;
        break;
      }
    }
    if (close == npos) break;
    // Moved on before the checks below, so that each continue resumes after this block.
    pos = close + 1;
    if (selector.starts_with("@") || selector.find("/*") != npos) continue;

    const std::vector<std::string> declarations =
        db::collect_rtl_alignment_rules(css.substr(open + 1, close - open - 1), mirror_css_declaration);
    if (declarations.empty()) continue;
    const std::vector<std::string> selectors = db::collect_rtl_formatted_rules(selector);
    // A rule without a selector is no rule: nothing to mirror.
    if (selectors.empty()) continue;
    out += join(selectors, ", ");
    out += " { ";
    out += join(declarations, " ");
    out += " }\n";
  }
  return out;
}

std::string insert_rtl_fallback_font(std::string_view css) {
  constexpr std::string_view kFamily = "font-family:";
  std::string out;
  out.reserve(css.size() + 256);
  size_t pos = 0;
  for (;;) {
    const size_t p = css.find(kFamily, pos);
    if (p == npos) break;
    const size_t start = p + kFamily.size();
    out.append(css.substr(pos, start - pos));
    // The property name is already copied, so if no terminator follows, the final append adds just
    // the remaining text.
    pos = start;
    const size_t end = css.find_first_of(";}", start);
    if (end == npos) break;
    std::string_view stack = css.substr(start, end - start);
    const size_t last_comma = stack.rfind(',');
    // A single family is left alone, which also keeps the name declared in a font-face rule
    // intact. " Georgia, serif" becomes " Georgia, 'Amiri', serif", so the generic family stays
    // last.
    if (stack.find("Amiri") != npos || last_comma == npos) {
      out.append(stack);
    } else {
      out.append(stack.substr(0, last_comma));
      out += ", 'Amiri'";
      out.append(stack.substr(last_comma));
    }
    // Stops on the terminator, not past it, so the next copy carries it over.
    pos = end;
  }
  out.append(css.substr(pos));
  return out;
}

std::string amiri_regular_font_face_css(std::string_view font_folder) {
  return amiri_rule(font_folder, "400", "amiri-regular.ttf");
}

std::string amiri_bold_font_face_css(std::string_view font_folder) {
  return amiri_rule(font_folder, "700", "amiri-bold.ttf");
}

std::string amiri_font_face_css(std::string_view font_folder) {
  return amiri_regular_font_face_css(font_folder) + amiri_bold_font_face_css(font_folder);
}

std::string rtl_ordered_list_css() {
  switch (digit_style_cell()) {
    case static_cast<uint8_t>(DigitStyle::ExtendedArabicIndic): return "\nol { list-style-type: persian; }\n";
    case static_cast<uint8_t>(DigitStyle::ArabicIndic): return "\nol { list-style-type: arabic-indic; }\n";
    default: return {};
  }
}

}  // namespace parvel::rtl
