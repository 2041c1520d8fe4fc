// The parts of an EPUB book around its chapters: the package document (spine,
// title, manifest, guide), the table of contents in either of its forms (the
// EPUB 2 NCX file and the EPUB 3 navigation document), and the text helpers
// every EPUB reader shares (hrefs to archive paths, XML names, entry text).
//
// Readers never fail: malformed XML ends reading, and what was gathered
// before the fault is the result. Element and attribute names are compared
// as written (a prefixed or differently cased name is not recognised);
// entity and character references decode in text and attribute values alike,
// HTML named references ("&nbsp;") included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"

namespace parvel::ingest {

// "%" and two hexadecimal digits become that byte; everything else, "+"
// included, passes unchanged; the bytes are then read as UTF-8 with U+FFFD for
// ill-formed sequences. "a%20b" gives "a b", "%C3%A9t%C3%A9" "été", "50%" and
// "%zz" stay.
std::string percent_decode_href(std::string_view href);

// The name with full Unicode lower-casing, after its last ':' ("XLINK:HREF"
// gives "href").
std::string xml_local_name_lower(std::string_view name);

// The folder of an archive path: the text before its last '/', or empty.
std::string epub_folder_of(std::string_view path);
// The folder, '/' and the path joined; the path alone when the folder is empty.
std::string epub_join(std::string_view folder, std::string_view path);
// The text before the first '#'.
std::string_view cut_at_hash(std::string_view href);

// The text of an XML entry, ready for the XML reader: UTF-16 (by byte-order
// mark or by the way its XML declaration is written) becomes UTF-8, a UTF-8
// byte-order mark goes, ill-formed UTF-8 sequences become U+FFFD, and the XML
// declaration is removed so that its encoding does not contradict the text.
std::string epub_xml_text(std::string_view bytes);
// The same, but bytes that are neither UTF-16 nor well-formed UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::string> epub_xml_text_strict(std::string_view bytes);

// Archive path (package folder + href, without fragment) to the label.
using EpubTocMap = std::unordered_map<std::string, std::string>;

// NCX: only navPoints without inner navPoints record their labels.
EpubTocMap read_epub_ncx_entries(std::string_view text, std::string_view package_folder);
// Navigation document: the links of the nav whose type contains "toc".
EpubTocMap read_epub_nav_entries(std::string_view text, std::string_view package_folder);

struct EpubPackage {
  std::vector<std::string> spine;  // itemref idrefs in order, as written
  std::string title;               // the first non-empty title or dc:title
  std::optional<std::string> ncx_id;
  std::optional<std::string> nav_id;
  std::unordered_map<std::string, std::string> manifest;  // id to percent-decoded href
  std::unordered_map<std::string, std::string> guide;     // decoded href (no fragment) to type
  // The manifest id of the cover picture: the item whose properties hold
  // "cover-image", else the one a <meta name="cover"> names.
  std::optional<std::string> cover_id;
};

EpubPackage read_epub_package(std::string_view text);

}  // namespace parvel::ingest
