/*
 * Turns raw archive entries into XML text and gathers a book's package data and chapter labels
 * from it in single forward passes. Bytes go first through the text helpers, which settle the
 * encoding and drop the XML declaration; the readers then walk that text event by event, with
 * local flags telling which element is open. The readers share no state, only the way hrefs are
 * decoded. Table-of-contents keys carry the package folder, while manifest and guide hrefs do not,
 * so the folder must be joined on before a manifest href can find its label.
 */
#include "ingest/epub_package.hpp"

#include <unicode/ustring.h>

#include <algorithm>

#include "platform/xml_reader.hpp"
#include "platform/ascii.hpp"
#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace uni = tiptap::uni;

namespace {

std::string trimmed(std::string_view s) { return std::string(uni::trim(s)); }

// UTF-16 code units (little or big endian) to UTF-8 with U+FFFD for unpaired
// surrogates; an odd last byte is dropped.
std::string utf16_bytes_to_utf8(std::string_view bytes, bool little_endian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    // Without the unsigned casts, bytes from 0x80 up would be sign-extended and spoil the other
    // half of the unit. E9 00 read as little endian gives 0x00E9.
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  }
  std::string out;
  if (units.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  // This first pass has no buffer and only measures: ICU reports the needed length along with
  // U_BUFFER_OVERFLOW_ERROR, so that status is the expected one here.
  u_strToUTF8WithSub(nullptr, 0, &len, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return out;
  out.resize(static_cast<size_t>(len));
  // ICU returns at once when handed a failing status, so it is reset before the second pass. The
  // buffer holds exactly len bytes with no room for a terminating zero, which gives a warning that
  // U_FAILURE does not count.
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), len, &len, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

// 1: UTF-16 little endian, 2: big endian, 0: neither. `skip` receives the
// length of a byte-order mark.
int utf16_order(std::string_view b, size_t& skip) {
  skip = 0;
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  // The comma sets skip first and then returns the order: FF FE gives skip 2 and order 1. The
  // unmarked cases further down leave skip at 0, so their "<?" stays in the text.
  if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return skip = 2, 1;
  if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return skip = 2, 2;
  // No mark: "<?" written in 16-bit units, as an XML declaration in UTF-16 is.
  if (b.size() >= 4 && at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) return 1;
  if (b.size() >= 4 && at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') return 2;
  return 0;
}

// Only a declaration at the very first character goes: "<?xml version='1.0'?><a/>" gives "<a/>".
// One that is not closed by "?>" leaves the text whole.
std::string without_xml_declaration(std::string text) {
  if (!text.starts_with("<?xml")) return text;
  if (text.size() > 5 && text[5] != ' ' && text[5] != '\t' && text[5] != '\r' && text[5] != '\n' && text[5] != '?')
    return text;  // "<?xml-stylesheet ...": a processing instruction, not the declaration
  size_t end = text.find("?>");
  if (end == std::string::npos) return text;
  text.erase(0, end + 2);
  return text;
}

// What happens to ill-formed UTF-8: replaced, or refused with an error. It has no bearing on
// UTF-16 input.
enum class Utf8Rule { Repair, Require };

// The UTF-16 test comes first because such bytes can also pass as valid UTF-8 when each zero byte
// counts as a character. Unpaired surrogates become U+FFFD under either rule, so Require can fail
// only on the UTF-8 branch.
Result<std::string> xml_text(std::string_view bytes, Utf8Rule rule) {
  size_t skip = 0;
  std::string text;
  if (int order = utf16_order(bytes, skip)) {
    text = utf16_bytes_to_utf8(bytes.substr(skip), order == 1);
  } else {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (platform::is_valid_utf8(bytes)) text.assign(bytes);
    else if (rule == Utf8Rule::Require) return Err("stream did not contain valid UTF-8");
    else text = platform::to_valid_utf8(bytes);
  }
  return without_xml_declaration(std::move(text));
}

}  // namespace

// Repair has to follow decoding: "%C3%A9" is a valid character only once both escapes have become
// bytes side by side.
std::string percent_decode_href(std::string_view href) {
  return platform::to_valid_utf8(platform::percent_decode(href));
}

std::string xml_local_name_lower(std::string_view name) {
  // ASCII names (nearly all) lower-case the same without the Unicode tables.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lower = ascii ? platform::ascii_lower(name) : platform::to_lower_full(name);
  const size_t colon = lower.rfind(':');
  return colon == std::string::npos ? lower : lower.substr(colon + 1);
}

// The slash itself is left off because epub_join puts it back: "OEBPS/text/ch1.xhtml" gives
// "OEBPS/text".
std::string epub_folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  return std::string(path.substr(0, slash));
}

std::string epub_join(std::string_view folder, std::string_view path) {
  if (folder.empty()) return std::string(path);
  std::string out(folder);
  out += '/';
  out += path;
  return out;
}

// Without a '#', find gives npos and substr keeps the whole href. The result is a view into the
// caller's string, which must outlive it.
std::string_view cut_at_hash(std::string_view href) { return href.substr(0, href.find('#')); }

// Dereferencing is sound because Repair has no path that returns an error.
std::string epub_xml_text(std::string_view bytes) { return *xml_text(bytes, Utf8Rule::Repair); }

Result<std::string> epub_xml_text_strict(std::string_view bytes) { return xml_text(bytes, Utf8Rule::Require); }

namespace {
// An href or src as a table-of-contents key.
std::string toc_key(std::string_view raw, std::string_view package_folder) {
  // The decoded text needs a name of its own, since cut_at_hash returns a view into it. In the
  // folder "OEBPS", "text/a%20b.xhtml#s2" gives "OEBPS/text/a b.xhtml".
  const std::string decoded = percent_decode_href(raw);
  return epub_join(package_folder, cut_at_hash(decoded));
}
}  // namespace

EpubTocMap read_epub_ncx_entries(std::string_view text, std::string_view package_folder) {
  EpubTocMap map;
  std::string src, label;
  bool in_label = false, in_text = false;
  platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
  while (const platform::XmlEvent* e = r.next()) {
    switch (e->kind) {
      case platform::XmlEventKind::Start:
      case platform::XmlEventKind::Empty:
        // An inner navPoint starts afresh and so discards what its outer one had gathered.
        if (e->name == "navPoint") {
          src.clear();
          label.clear();
        } else if (e->name == "navLabel") {
          in_label = true;
        } else if (e->name == "text") {
          if (in_label) in_text = true;
        } else if (e->name == "content") {
          if (const std::string* s = e->attr("src")) src = toc_key(*s, package_folder);
        }
        break;
      case platform::XmlEventKind::End:
        if (e->name == "text") {
          in_text = false;
        } else if (e->name == "navLabel") {
          in_label = in_text = false;
        } else if (e->name == "navPoint") {
          // At an outer navPoint's end, src and label normally still hold its last inner entry, so
          // the same pair is written again without effect. When two entries give one key, the
          // later label wins.
          if (!src.empty() && !label.empty()) map[src] = trimmed(label);
        }
        break;
      case platform::XmlEventKind::Text:
        if (in_text) label += e->text;
        break;
      case platform::XmlEventKind::CData:
        break;
    }
  }
  return map;
}

EpubTocMap read_epub_nav_entries(std::string_view text, std::string_view package_folder) {
  EpubTocMap map;
  size_t depth = 0, toc_depth = 0;
  bool in_toc = false, in_link = false;
  std::string href, label;
  platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
  while (const platform::XmlEvent* e = r.next()) {
    switch (e->kind) {
      case platform::XmlEventKind::Start:
        ++depth;
        if (e->name == "nav") {
          for (const auto& a : e->attributes) {
            // Substring tests let "epub:type" match under any prefix, and a value listing several
            // types match if "toc" is among them.
            if (platform::to_lower_full(a.name).find("type") == std::string::npos) continue;
            if (platform::to_lower_full(a.value).find("toc") == std::string::npos) continue;
            in_toc = true;
            // The depth of the opening nav is kept so that the end of a nav nested in it, which is
            // deeper, does not close the table of contents. Empty elements leave the depth alone
            // because they raise no separate end event here.
            toc_depth = depth;
          }
        } else if (e->name == "a" && in_toc) {
          href.clear();
          label.clear();
          if (const std::string* h = e->attr("href")) href = toc_key(*h, package_folder);
          in_link = true;
        }
        break;
      case platform::XmlEventKind::End:
        if (e->name == "nav" && in_toc) {
          if (depth == toc_depth) in_toc = false;
        } else if (e->name == "a" && in_link) {
          if (!href.empty() && !label.empty()) map[href] = trimmed(label);
          in_link = false;
        }
        if (depth > 0) --depth;
        break;
      case platform::XmlEventKind::Text:
        // Appending joins text split by inner elements such as a span, as in_link holds until the
        // link's own end.
        if (in_link) label += e->text;
        break;
      case platform::XmlEventKind::Empty:
      case platform::XmlEventKind::CData:
        break;
    }
  }
  return map;
}

EpubPackage read_epub_package(std::string_view text) {
  EpubPackage pkg;
  bool in_title = false, in_spine = false;
  std::optional<std::string> spine_toc;
  std::optional<std::string> cover_item, cover_meta;
  // A missing attribute and an empty one look alike to the tests that use this.
  auto value = [](const platform::XmlEvent& e, std::string_view name) {
    const std::string* v = e.attr(name);
    return v ? *v : std::string();
  };
  platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
  while (const platform::XmlEvent* e = r.next()) {
    switch (e->kind) {
      case platform::XmlEventKind::Start:
      case platform::XmlEventKind::Empty:
        if (e->name == "item") {
          const std::string id = value(*e, "id");
          const std::string href = percent_decode_href(value(*e, "href"));
          if (!id.empty() && !href.empty()) pkg.manifest[id] = href;
          // Either sign is enough, the media type ("application/x-dtbncx+xml") or the file
          // extension. With several matches the last item wins.
          if (value(*e, "media-type").find("dtbncx") != std::string::npos || href.ends_with(".ncx")) pkg.ncx_id = id;
          if (value(*e, "properties").find("nav") != std::string::npos) pkg.nav_id = id;
          if (!id.empty() && value(*e, "properties").find("cover-image") != std::string::npos) cover_item = id;
        } else if (e->name == "meta") {
          if (value(*e, "name") == "cover" && !value(*e, "content").empty()) cover_meta = value(*e, "content");
        } else if (e->name == "title" || e->name == "dc:title") {
          in_title = true;
        } else if (e->name == "spine") {
          if (const std::string* toc = e->attr("toc")) spine_toc = *toc;
          in_spine = true;
        } else if (e->name == "itemref") {
          // Repeated idrefs are kept, and none is checked against the manifest here.
          if (in_spine)
            if (const std::string* idref = e->attr("idref")) pkg.spine.push_back(*idref);
        } else if (e->name == "reference") {
          // The temporary string behind the view lives to the end of this full expression, so
          // decoding still reads valid text.
          const std::string href = percent_decode_href(cut_at_hash(value(*e, "href")));
          const std::string type = value(*e, "type");
          if (!href.empty() && !type.empty()) pkg.guide[href] = type;
        }
        break;
      case platform::XmlEventKind::End:
        if (e->name == "title" || e->name == "dc:title") in_title = false;
        else if (e->name == "spine") in_spine = false;
        break;
      case platform::XmlEventKind::Text:
        if (in_title && pkg.title.empty()) pkg.title = trimmed(e->text);
        break;
      case platform::XmlEventKind::CData:
        break;
    }
  }
  // The fallbacks wait until reading ends because they look ids up in the manifest, and the cover
  // meta usually stands before it. The spine's toc id counts only if no item was recognised as the
  // NCX.
  if (!pkg.ncx_id && spine_toc && pkg.manifest.count(*spine_toc)) pkg.ncx_id = spine_toc;
  // A meta with content "img1" gives cover_id "img1" only if an item with that id and a non-empty
  // href was read; otherwise cover_id stays empty.
  if (cover_item) pkg.cover_id = cover_item;
  else if (cover_meta && pkg.manifest.count(*cover_meta)) pkg.cover_id = cover_meta;
  return pkg;
}

}  // namespace parvel::ingest
