// libFuzzer target for the readers around EPUB chapters: the same bytes are
// read as entry text, then as a package document, an NCX file, a navigation
// document and an item's type.
//
// Checks, for any input: every reader ends without a crash; table-of-contents
// keys carry the package folder and no fragment, and no label is empty;
// manifest entries have an id and an href.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.hpp"
#include "ingest/epub_chapters.hpp"
#include "ingest/epub_package.hpp"
#include "platform/unicode.hpp"

using namespace parvel;

namespace {

void check_toc(const ingest::EpubTocMap& toc) {
  for (const auto& [key, label] : toc) {
    check(key.starts_with("OEBPS/"));
    check(key.find('#') == std::string::npos);
    check(!label.empty());
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = ingest::epub_xml_text(bytes);
  check(platform::is_valid_utf8(text));
  const ingest::EpubPackage pkg = ingest::read_epub_package(text);
  for (const auto& [id, href] : pkg.manifest) check(!id.empty() && !href.empty());
  for (const auto& [href, type] : pkg.guide) check(!href.empty() && !type.empty());
  check_toc(ingest::read_epub_ncx_entries(text, "OEBPS"));
  check_toc(ingest::read_epub_nav_entries(text, "OEBPS"));
  if (auto type = ingest::read_epub_item_type(text)) {
    check(!type->empty());
    (void)ingest::epub_item_type_kind(*type);
  }
  (void)ingest::percent_decode_href(bytes);
  return 0;
}
