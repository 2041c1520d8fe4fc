/*
 * Turns RIS text into citation sources with a line-by-line state machine. `import_ris` keeps one
 * open record and the last tag seen; TY opens a record, ER closes it, and the tags between go
 * through `fill`, which maps each to a field. A line without a tag extends the title or note that
 * the last tag began. Ids are generated only when a record closes, because they depend on its
 * author, title and year.
 */
#include "citations/ris.hpp"

#include <optional>
#include <utility>

#include "tiptap/unicode.hpp"

namespace parvel::citations {

namespace uni = tiptap::uni;

namespace {

struct TypeName {
  std::string_view ris;
  std::string_view source_type;
};
constexpr TypeName kTypes[] = {
    {"JOUR", "article-journal"}, {"EJOUR", "article-journal"}, {"CHAP", "chapter"},
    {"ELEC", "webpage"},         {"ICOMM", "webpage"},         {"WEB", "webpage"},
    {"THES", "thesis"},          {"RPRT", "report"},           {"NEWS", "article-newspaper"},
    {"MGZN", "article-newspaper"}, {"CONF", "paper-conference"}, {"CPAPER", "paper-conference"},
    {"MPCT", "video"},           {"VIDEO", "video"},
};

// The match is exact and case-sensitive. A value outside the table, the empty one included,
// becomes "book", so book types need no row.
std::string source_type_of(std::string_view ty) {
  for (const auto& t : kTypes)
    if (t.ris == ty) return std::string(t.source_type);
  return "book";
}

bool tag_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The size check guards the reads up to index 4. Five characters are enough, so "ER  -" still
// counts once its trailing space is trimmed.
bool is_tag_line(std::string_view line) {
  return line.size() > 4 && tag_char(line[0]) && tag_char(line[1]) && line[2] == ' ' && line[3] == ' ' &&
         line[4] == '-';
}

bool any_of(std::string_view tag, std::initializer_list<std::string_view> tags) {
  for (auto t : tags)
    if (t == tag) return true;
  return false;
}

std::string ris_year_value(std::string_view value) {
  auto year = find_year_in_text(value);
  return year ? std::to_string(*year) : std::string(value);
}

void fill(CitationSource& r, std::string_view tag, std::string value) {
  if (any_of(tag, {"TI", "T1", "BT"})) {
    r.title = std::move(value);
  } else if (any_of(tag, {"T2", "JO", "JF"})) {
    r.container_title = std::move(value);
  } else if (any_of(tag, {"AU", "A1"})) {
    r.authors.push_back(std::move(value));
  } else if (any_of(tag, {"ED", "A2"})) {
    r.editors.push_back(std::move(value));
  } else if (any_of(tag, {"PY", "Y1", "DA"})) {
    // The first non-empty value wins among these tags: after PY gives 2019, a DA of "2020/05/01"
    // changes nothing.
    if (r.year.empty()) r.year = ris_year_value(value);
  } else if (tag == "PB") {
    r.publisher = std::move(value);
  } else if (any_of(tag, {"CY", "PP"})) {
    r.publisher_place = std::move(value);
  } else if (tag == "VL") {
    r.volume = std::move(value);
  } else if (tag == "IS") {
    r.issue = std::move(value);
  } else if (tag == "SP") {
    // SP and EP may come in either order: EP 20 then SP 10 gives "10-20", as does SP 10 then EP
    // 20. One alone stands as the whole value.
    r.pages = r.pages.empty() ? std::move(value) : value + "-" + r.pages;
  } else if (tag == "EP") {
    r.pages = r.pages.empty() ? std::move(value) : r.pages + "-" + value;
  } else if (tag == "ET") {
    r.edition = std::move(value);
  } else if (tag == "DO") {
    r.doi = std::move(value);
  } else if (tag == "SN") {
    // An ISSN-shaped value is dropped here, so it neither fills nor overwrites `isbn`.
    if (!looks_like_issn(value)) r.isbn = std::move(value);
  } else if (tag == "UR") {
    r.url = std::move(value);
  } else if (any_of(tag, {"N1", "AB", "N2"})) {
    r.note = std::move(value);
  }
}

}  // namespace

bool looks_like_issn(std::string_view value) {
  std::string_view v = uni::trim(value);
  if (v.size() != 9 || v[4] != '-') return false;
  for (size_t i = 0; i < 8; ++i) {
    // The index skips the hyphen at position 4, so i = 4 reads v[5] and i = 7 reads v[8], the one
    // place where X may stand for a digit.
    char c = v[i < 4 ? i : i + 1];
    bool digit = c >= '0' && c <= '9';
    if (i == 7 ? !(digit || c == 'X' || c == 'x') : !digit) return false;
  }
  return true;
}

Result<SourceList> import_ris(std::string_view text) {
  // With a byte order mark left in place, the first TY line would fail the tag test and its record
  // would never open.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  SourceList records;
  std::optional<CitationSource> current;
  std::string last_tag;

  // Closes the open record, if there is one. It runs at TY, at ER and at the end of the text, so a
  // record lacking its ER is still kept.
  auto finish = [&] {
    if (!current) return;
    if (uni::trim(current->id).empty()) current->id = generate_citation_source_id(*current, 0);
    records.push_back(std::move(*current));
    current.reset();
  };

  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    line = uni::trim_end(line);
    if (line.empty()) continue;

    if (!is_tag_line(line)) {
      // Text before the first TY or after an ER belongs to no record and is skipped.
      if (!current) continue;
      std::string_view piece = uni::trim(line);
      if (any_of(last_tag, {"TI", "T1", "BT"})) {
        current->title += ' ';
        current->title += piece;
      } else if (any_of(last_tag, {"AB", "N1", "N2"})) {
        current->note += ' ';
        current->note += piece;
      }
      continue;
    }

    std::string_view tag = line.substr(0, 2);
    std::string value(uni::trim(line.substr(5)));
    if (tag == "TY") {
      finish();
      current.emplace();
      current->source_type = source_type_of(value);
      last_tag = tag;
    } else if (tag == "ER") {
      finish();
      last_tag = tag;
    } else if (current) {
      fill(*current, tag, std::move(value));
      // Set for tags that `fill` ignores too, so their continuation lines are not joined to an
      // earlier title or note.
      last_tag = tag;
    }
  }
  finish();
  if (records.empty()) return Err(std::string(kNoRisRecords));
  return records;
}

}  // namespace parvel::citations
