#include "ingest/docx_styles.hpp"

#include "platform/xml_reader.hpp"

namespace parvel::ingest::docx {

namespace {

using platform::XmlEvent;
using platform::XmlEventKind;

constexpr int kMaxChain = 16;

std::string_view local(const XmlEvent& e) { return platform::xml_local_name(e.name); }

bool opens(const XmlEvent& e) { return e.kind == XmlEventKind::Start || e.kind == XmlEventKind::Empty; }

std::string lower_alnum(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

const char* kind_of_outline(uint64_t level) {
  if (level == 0) return "h1";
  if (level == 1) return "h2";
  if (level <= 8) return "subheading";
  return "paragraph";
}

}  // namespace

std::optional<uint64_t> parse_decimal_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string ascii_alphanumerics_only(std::string_view s) {
  std::string out;
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

namespace {
std::optional<uint64_t> num_attr(const XmlEvent& e, std::string_view name) {
  const std::string* v = e.attr_local(name);
  return v ? parse_decimal_unsigned(*v) : std::nullopt;
}
std::string val(const XmlEvent& e) {
  const std::string* v = e.attr_local("val");
  return v ? *v : std::string();
}
}  // namespace

void read_styles(std::string_view xml_text, StyleTables& tables) {
  platform::XmlPullReader r(xml_text, platform::XmlWhitespace::Trim);
  std::optional<std::pair<std::string, DocxStyle>> current;
  std::optional<std::pair<std::string, CharacterStyle>> character;
  std::optional<uint64_t> num_id, level;
  while (const XmlEvent* e = r.next()) {
    const std::string_view n = local(*e);
    if (opens(*e) && n == "style") {
      current.reset();
      character.reset();
      num_id.reset();
      level.reset();
      const std::string* type = e->attr_local("type");
      const std::string* id = e->attr_local("styleId");
      if ((type == nullptr || *type == "paragraph") && id != nullptr) current.emplace(*id, DocxStyle{});
      if (type != nullptr && *type == "character" && id != nullptr) character.emplace(*id, CharacterStyle{});
      if (e->kind == XmlEventKind::Empty && current) {
        tables.styles[current->first] = current->second;
        current.reset();
      }
      if (e->kind == XmlEventKind::Empty && character) {
        tables.character_styles[character->first] = character->second;
        character.reset();
      }
      continue;
    }
    if (e->kind == XmlEventKind::End && n == "style") {
      if (current) {
        if (num_id) current->second.numbering = Numbering{*num_id, level.value_or(0)};
        tables.styles[current->first] = std::move(current->second);
      }
      if (character) tables.character_styles[character->first] = std::move(character->second);
      current.reset();
      character.reset();
      continue;
    }
    if (character && opens(*e)) {
      CharacterStyle& c = character->second;
      const std::string* v = e->attr_local("val");
      if (n == "basedOn") c.based_on = val(*e);
      else if (n == "b") c.bold = on_off(v);
      else if (n == "i") c.italic = on_off(v);
      else if (n == "strike" || n == "dstrike") c.strike = c.strike.value_or(false) || on_off(v);
      else if (n == "u") c.underline = val(*e);
      continue;
    }
    if (!current || !opens(*e)) continue;
    DocxStyle& s = current->second;
    if (n == "name") s.name = val(*e);
    else if (n == "basedOn") s.based_on = val(*e);
    else if (n == "jc") s.alignment = val(*e);
    else if (n == "outlineLvl") s.outline_level = num_attr(*e, "val");
    else if (n == "ind") s.indent_left = indent_left(*e);
    else if (n == "numId") { if (auto v = num_attr(*e, "val")) num_id = v; }
    else if (n == "ilvl") { if (auto v = num_attr(*e, "val")) level = v; }
  }
}

void apply_character_style(const StyleTables& tables, Run& run) {
  if (!run.style_id || tables.character_styles.empty()) return;
  std::string id = *run.style_id;
  for (int i = 0; i < kMaxChain; ++i) {
    auto it = tables.character_styles.find(id);
    if (it == tables.character_styles.end()) return;
    const CharacterStyle& s = it->second;
    if (!run.bold) run.bold = s.bold;
    if (!run.italic) run.italic = s.italic;
    if (!run.strike) run.strike = s.strike;
    if (!run.underline) run.underline = s.underline;
    if (!s.based_on) return;
    id = *s.based_on;
  }
}

void apply_character_styles(const StyleTables& tables, std::vector<BodyItem>& items) {
  if (tables.character_styles.empty()) return;
  for (auto& item : items) {
    if (item.kind == BodyItem::Kind::Paragraph) {
      for (auto& c : item.paragraph.children)
        for (auto& run : c.runs) apply_character_style(tables, run);
      apply_character_styles(tables, item.paragraph.text_boxes);
    } else if (item.kind == BodyItem::Kind::Table && item.table) {
      for (auto& row : item.table->rows)
        for (auto& cell : row) apply_character_styles(tables, cell);
    }
  }
}

void read_numbering(std::string_view xml_text, StyleTables& tables) {
  platform::XmlPullReader r(xml_text, platform::XmlWhitespace::Trim);
  // Current abstract numbering, level and num ids; kNone when there is none.
  constexpr uint64_t kNone = UINT64_MAX;
  uint64_t abstract_id = kNone, level = kNone, num_id = kNone;
  auto or_none = [&](std::optional<uint64_t> v) { return v.value_or(kNone); };
  NumberingLevel current;
  while (const XmlEvent* e = r.next()) {
    const std::string_view n = local(*e);
    if (opens(*e)) {
      if (n == "abstractNum") {
        abstract_id = or_none(num_attr(*e, "abstractNumId"));
      } else if (n == "lvl") {
        level = or_none(num_attr(*e, "ilvl"));
        current = NumberingLevel{};
      } else if (n == "num") {
        num_id = or_none(num_attr(*e, "numId"));
      } else if (n == "abstractNumId" && num_id != kNone) {
        if (auto v = num_attr(*e, "val")) tables.nums[num_id] = *v;
      } else if (level != kNone) {
        if (n == "start") current.start = num_attr(*e, "val").value_or(1);
        else if (n == "numFmt") current.num_fmt = e->attr_local("val") ? val(*e) : "decimal";
        else if (n == "lvlText") current.level_text = val(*e);
        else if (n == "ind") current.indent_left = indent_left(*e);
      }
    }
    if (e->kind == XmlEventKind::End || (e->kind == XmlEventKind::Empty && (n == "lvl" || n == "abstractNum" || n == "num"))) {
      if (n == "abstractNum") abstract_id = kNone;
      if (n == "num") num_id = kNone;
      if (n == "lvl") {
        if (abstract_id != kNone && level != kNone) tables.levels[{abstract_id, level}] = current;
        else if (num_id != kNone && level != kNone) tables.num_levels[{num_id, level}] = current;
        level = kNone;
      }
    }
  }
}

const char* docx_style_to_block_kind(std::string_view style_name) {
  const std::string s = lower_alnum(style_name);
  struct Row {
    const char* kind;
    std::initializer_list<std::string_view> names;
  };
  static const Row kTable[] = {
      {"h1", {"h1", "heading1", "title", "parttitle"}},
      {"h2", {"h2", "heading2", "chaptertitle"}},
      {"subheading", {"h3", "heading3", "subtitle", "subheading", "sectiontitle", "sceneheading"}},
      {"verseBlock", {"poem", "verse", "poetry", "stanza"}},
      {"blockquote",
       {"quote", "epigraph", "extract", "blocktext", "pullquote", "quotation", "quotations", "blockquote",
        "intensequote", "blockquotation"}},
      {"insetBlock", {"inset", "indented", "insettext", "alignmentblock"}},
      {"attributionBlock", {"centre", "center", "source", "centred", "caption", "centered", "attribution"}},
      {"conversation", {"texting", "dialogue", "textmessage", "conversation"}},
      {"writtenNote", {"writtennote", "handwritten", "writtennotestyle"}},
      {"codeBlock", {"sourcecode", "preformattedtext", "htmlpreformatted", "codeblock", "code"}},
  };
  for (const auto& row : kTable)
    for (auto name : row.names)
      if (s == name) return row.kind;
  return "paragraph";
}

const char* own_style_to_block_kind(std::string_view type) {
  const std::string s = lower_alnum(type);
  if (s == "verse") return "verseBlock";
  if (s == "subheading") return "subheading";
  if (s == "blockquote") return "blockquote";
  if (s == "attribution") return "attributionBlock";
  if (s == "writtennote") return "writtenNote";
  if (s == "conversation") return "conversation";
  if (s == "alignmentblock") return "insetBlock";
  return "paragraph";
}

bool is_toc_style(std::string_view text) {
  const std::string s = lower_alnum(text);
  return s == "tocheading" || (s.size() == 4 && s.starts_with("toc") && s[3] >= '0' && s[3] <= '9');
}

std::string paragraph_block_kind(const StyleTables& tables, const Paragraph& p) {
  std::string result = "paragraph";
  std::string id = p.style_id.value_or("Normal");
  for (int i = 0; i < kMaxChain; ++i) {
    std::string kind = docx_style_to_block_kind(id);
    if (kind != "paragraph") {
      result = kind;
      break;
    }
    auto it = tables.styles.find(id);
    if (it == tables.styles.end()) break;
    kind = docx_style_to_block_kind(it->second.name);
    if (kind != "paragraph") {
      result = kind;
      break;
    }
    if (it->second.outline_level) {
      result = kind_of_outline(*it->second.outline_level);
      break;
    }
    if (!it->second.based_on) break;
    id = *it->second.based_on;
  }
  if (p.outline_level) {
    if (*p.outline_level <= 8) return kind_of_outline(*p.outline_level);
    if (result == "h1" || result == "h2" || result == "subheading") return "paragraph";
  }
  return result;
}

bool style_quotes_code(const StyleTables& tables, const Paragraph& p) {
  bool quote = false;
  std::string id = p.style_id.value_or("Normal");
  for (int i = 0; i < kMaxChain; ++i) {
    auto it = tables.styles.find(id);
    for (std::string_view name : {std::string_view(id), it == tables.styles.end() ? std::string_view() : it->second.name}) {
      const std::string_view kind = docx_style_to_block_kind(name);
      if (kind == "blockquote") quote = true;
      if (kind == "codeBlock") return quote;
    }
    if (it == tables.styles.end() || !it->second.based_on) break;
    id = *it->second.based_on;
  }
  return false;
}

namespace {
// 2 to 9 for a heading style's name or id ("heading3", "h4"), else 0.
uint8_t named_heading_level(std::string_view name) {
  const std::string s = lower_alnum(name);
  for (std::string_view prefix : {"heading", "h"}) {
    if (s.size() != prefix.size() + 1 || !s.starts_with(prefix)) continue;
    const char d = s.back();
    if (d >= '2' && d <= '9') return static_cast<uint8_t>(d - '0');
  }
  return s == "subheading" ? 2 : 0;
}
}  // namespace

uint8_t subheading_level(const StyleTables& tables, const Paragraph& p) {
  std::string id = p.style_id.value_or("Normal");
  for (int i = 0; i < kMaxChain; ++i) {
    if (uint8_t l = named_heading_level(id)) return l;
    auto it = tables.styles.find(id);
    if (it == tables.styles.end()) break;
    if (uint8_t l = named_heading_level(it->second.name)) return l;
    if (!it->second.based_on) break;
    id = *it->second.based_on;
  }
  if (p.outline_level && *p.outline_level >= 1 && *p.outline_level <= 8)
    return static_cast<uint8_t>(*p.outline_level + 1);
  auto it = tables.styles.find(p.style_id.value_or("Normal"));
  if (it != tables.styles.end() && it->second.outline_level && *it->second.outline_level >= 1 &&
      *it->second.outline_level <= 8)
    return static_cast<uint8_t>(*it->second.outline_level + 1);
  return 2;
}

// A paragraph's own value, else the first its style chain gives (a chain
// cut at kMaxChain steps, so a loop of styles ends).
template <typename T>
std::optional<T> own_or_styled(const StyleTables& tables, const Paragraph& p, const std::optional<T>& own,
                               std::optional<T> DocxStyle::*field) {
  if (own) return own;
  std::string id = p.style_id.value_or("Normal");
  for (int i = 0; i < kMaxChain; ++i) {
    auto it = tables.styles.find(id);
    if (it == tables.styles.end()) return std::nullopt;
    if (it->second.*field) return it->second.*field;
    if (!it->second.based_on) return std::nullopt;
    id = *it->second.based_on;
  }
  return std::nullopt;
}

std::optional<std::string> paragraph_alignment(const StyleTables& tables, const Paragraph& p) {
  return own_or_styled(tables, p, p.justification, &DocxStyle::alignment);
}

std::optional<Numbering> paragraph_numbering(const StyleTables& tables, const Paragraph& p) {
  return own_or_styled(tables, p, p.numbering, &DocxStyle::numbering);
}

std::optional<uint64_t> paragraph_indent_left(const StyleTables& tables, const Paragraph& p) {
  return own_or_styled(tables, p, p.indent_left, &DocxStyle::indent_left);
}

std::optional<uint64_t> style_indent_left(const StyleTables& tables, const Paragraph& p) {
  return own_or_styled(tables, p, std::optional<uint64_t>(), &DocxStyle::indent_left);
}

const NumberingLevel* numbering_level(const StyleTables& tables, uint64_t num_id, uint64_t level) {
  if (auto own = tables.num_levels.find({num_id, level}); own != tables.num_levels.end()) return &own->second;
  auto a = tables.nums.find(num_id);
  if (a == tables.nums.end()) return nullptr;
  auto d = tables.levels.find({a->second, level});
  return d == tables.levels.end() ? nullptr : &d->second;
}

bool is_blank_numbering(const StyleTables& tables, const Numbering& n) {
  const NumberingLevel* d = numbering_level(tables, n.num_id, n.level);
  // A level without its text is not known to show nothing.
  if (d == nullptr || d->num_fmt != "bullet" || d->level_text.empty()) return false;
  // White space, and the Symbol font's space (U+F020), which LibreOffice
  // writes for a level whose bullet is a space when it saves the file again.
  std::string_view rest = d->level_text;
  while (!rest.empty()) {
    if (rest.front() == ' ' || rest.front() == '\t') rest.remove_prefix(1);
    else if (rest.starts_with("\xEF\x80\xA0")) rest.remove_prefix(3);
    else return false;
  }
  return true;
}

bool is_list_paragraph_style(const StyleTables& tables, const Paragraph& p) {
  auto listed = [](std::string_view name) {
    const std::string s = lower_alnum(name);
    return s == "listparagraph" || s.starts_with("listcontinue");
  };
  std::string id = p.style_id.value_or("Normal");
  for (int i = 0; i < kMaxChain; ++i) {
    if (listed(id)) return true;
    auto it = tables.styles.find(id);
    if (it == tables.styles.end()) return false;
    if (listed(it->second.name)) return true;
    if (!it->second.based_on) return false;
    id = *it->second.based_on;
  }
  return false;
}

}  // namespace parvel::ingest::docx
