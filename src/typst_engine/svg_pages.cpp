#include "typst_engine/svg_pages.hpp"

#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace parvel::typst_engine {

namespace {

constexpr size_t npos = std::string_view::npos;

// The end of the tag that starts at lt: its closing '>' outside quotes (a
// comment ends at "-->"), or the last byte when there is none.
size_t tag_end(std::string_view s, size_t lt) {
  if (s.compare(lt, 4, "<!--") == 0) {
    const size_t e = s.find("-->", lt);
    return e == npos ? s.size() - 1 : e + 2;
  }
  char quote = 0;
  for (size_t i = lt + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return s.size() - 1;
}

// The elements at the top level of the text, whole; what lies between them
// (text, comments, declarations) is left out.
std::vector<std::string_view> top_level(std::string_view s) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t lt = s.find('<', i);
    if (lt == npos) break;
    const size_t end = tag_end(s, lt);
    const std::string_view tag = s.substr(lt, end + 1 - lt);
    if (tag.starts_with("</")) {
      if (depth == 0) break;
      if (--depth == 0) out.push_back(s.substr(start, end + 1 - start));
    } else if (tag.starts_with("<!") || tag.starts_with("<?")) {
      // comments and declarations carry no structure
    } else if (tag.ends_with("/>")) {
      if (depth == 0) out.push_back(tag);
    } else {
      if (depth == 0) start = lt;
      ++depth;
    }
    i = end + 1;
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The value of the first id="..." of the tag that follows white space.
std::optional<std::string_view> id_of(std::string_view tag) {
  for (size_t at = tag.find("id=\""); at != npos; at = tag.find("id=\"", at + 1)) {
    if (at == 0 || !is_space(tag[at - 1])) continue;
    const size_t close = tag.find('"', at + 4);
    if (close == npos) return std::nullopt;
    return tag.substr(at + 4, close - at - 4);
  }
  return std::nullopt;
}

// Calls found(id) for every href="#id" and url(#id) that starts in
// text[from, to), in order, the id ending at a double quote, a closing
// parenthesis or `to`; the next reference is looked for after the id. Each
// '#' is a candidate, so the text is read once.
template <class Found>
void scan_references(std::string_view text, size_t from, size_t to, Found&& found) {
  size_t after = from;  // references start here or later
  for (size_t hash = text.find('#', from); hash != npos && hash < to; hash = text.find('#', hash + 1)) {
    const bool href = hash >= after + 6 && text.compare(hash - 6, 6, "href=\"") == 0;
    if (!href && !(hash >= after + 4 && text.compare(hash - 4, 4, "url(") == 0)) continue;
    size_t end = hash + 1;
    while (end < to && text[end] != '"' && text[end] != ')') ++end;
    if (end > hash + 1) found(text.substr(hash + 1, end - hash - 1));
    after = end;
    hash = end - 1;
  }
}

void append(std::string& s, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) s += p;
}

struct Definition {
  std::string_view text;
  std::string_view id;  // empty: none
  std::vector<std::string_view> refs;
};

struct DefinitionList {
  std::string_view head;
  std::vector<Definition> items;
};

}  // namespace

Result<std::vector<std::string>> cut_svg_pages(std::string_view svg, size_t shared_from, size_t shared_to,
                                               const std::vector<SvgPageCut>& pages) {
  if (shared_from > shared_to || shared_to > svg.size()) return Err("the pages' shared part lies outside the SVG");
  for (const auto& p : pages) {
    if (p.from > p.to || p.to > svg.size()) return Err("a page lies outside the SVG");
  }
  // Shared parts: style sheets are kept whole; definition lists are taken
  // apart so that each page gets only what it uses.
  std::string styles;
  std::vector<DefinitionList> lists;
  for (std::string_view child : top_level(svg.substr(shared_from, shared_to - shared_from))) {
    if (!child.starts_with("<defs")) {
      styles += child;
      continue;
    }
    DefinitionList list;
    list.head = child.substr(0, tag_end(child, 0) + 1);
    const std::string_view inner =
        child.size() >= list.head.size() + 7 ? child.substr(list.head.size(), child.size() - list.head.size() - 7)
                                             : std::string_view();
    for (std::string_view text : top_level(inner)) {
      Definition d;
      d.text = text;
      d.id = id_of(text.substr(0, tag_end(text, 0) + 1)).value_or(std::string_view());
      scan_references(text, 0, text.size(), [&](std::string_view r) { d.refs.push_back(r); });
      list.items.push_back(std::move(d));
    }
    lists.push_back(std::move(list));
  }
  // The last definition of each id gives the ids it needs.
  std::unordered_map<std::string_view, const Definition*> by_id;
  for (const auto& list : lists)
    for (const auto& d : list.items)
      if (!d.id.empty()) by_id[d.id] = &d;

  std::vector<std::string> out;
  out.reserve(pages.size());
  std::unordered_set<std::string_view> wanted;
  std::vector<std::string_view> queue;
  for (const auto& page : pages) {
    wanted.clear();
    scan_references(svg, page.from, page.to, [&](std::string_view id) {
      if (wanted.insert(id).second) queue.push_back(id);
    });
    while (!queue.empty()) {
      const auto it = by_id.find(queue.back());
      queue.pop_back();
      if (it == by_id.end()) continue;
      for (std::string_view r : it->second->refs)
        if (wanted.insert(r).second) queue.push_back(r);
    }

    auto kept = [&](const Definition& d) { return d.id.empty() || wanted.contains(d.id); };
    size_t size = 512 + 4 * (page.width.size() + page.height.size()) + styles.size() + page.head.size() +
                  (page.to - page.from);
    for (const auto& list : lists) {
      size += list.head.size() + 7;
      for (const auto& d : list.items)
        if (kept(d)) size += d.text.size();
    }
    std::string s;
    s.reserve(size);
    append(s, {"<svg class=\"typst-doc\" viewBox=\"0 0 ", page.width, " ", page.height, "\" width=\"", page.width,
               "pt\" height=\"", page.height,
               "pt\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "xmlns:h5=\"http://www.w3.org/1999/xhtml\">",
               styles});
    for (const auto& list : lists) {
      bool opened = false;
      for (const auto& d : list.items) {
        if (!kept(d)) continue;
        if (!opened) s += list.head;
        opened = true;
        s += d.text;
      }
      if (opened) s += "</defs>";
    }
    append(s, {"<rect width=\"", page.width, "\" height=\"", page.height, "\" fill=\"#ffffff\"/>", page.head,
               svg.substr(page.from, page.to - page.from), "</svg>"});
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace parvel::typst_engine
