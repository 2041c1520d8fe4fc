/*
 * Assembles content.opf by appending strings, from a filled record and from state of the calling
 * thread: the text direction and the image counters. It therefore has to run after the pages, on
 * the thread that wrote them. Manifest and spine are joined by ids alone, which the caller must
 * keep consistent. Book metadata is XML-escaped; ids, hrefs and media types are not.
 */
#include "epub_builder/package_document.hpp"

#include <ctime>

#include "epub_builder/text_helpers.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::epub_builder {

namespace {

constexpr std::string_view kOpfNamespace = "http://www.idpf.org/2007/opf";
constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kIbooksVocabulary = "http://vocabulary.itunes.apple.com/rdf/ibooks/vocabulary-extensions-1.0/";

// Compares whole words of the blank-separated property list: "svg nav" matches, "navigation" does
// not.
bool has_nav_property(const std::vector<EpubManifestItem>& items) {
  for (const EpubManifestItem& item : items) {
    if (!item.properties) continue;
    const std::string& p = *item.properties;
    size_t i = 0;
    while (i < p.size()) {
      while (i < p.size() && (p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r')) ++i;
      size_t j = i;
      while (j < p.size() && !(p[j] == ' ' || p[j] == '\t' || p[j] == '\n' || p[j] == '\r')) ++j;
      if (p.compare(i, j - i, "nav") == 0 && j > i) return true;
      i = j;
    }
  }
  return false;
}

// Inserts the value without escaping, so it suits only fixed texts such as those passed below.
std::string meta_line(std::string_view property, std::string_view value) {
  return "    <meta property=\"" + std::string(property) + "\">" + std::string(value) + "</meta>\n";
}

// Claims depend on how many pictures have a description. With 3 pictures and 2 described, "visual"
// is written but neither "alternativeText" nor the claim that text alone suffices. With no
// pictures, text suffices and "alternativeText" is left out, as there is nothing to describe.
std::string accessibility_lines(const std::vector<EpubManifestItem>& manifest) {
  const auto [images, described] = typst_markup::epub_tls_image_counts();
  std::string out = meta_line("schema:accessMode", "textual");
  if (images > 0) out += meta_line("schema:accessMode", "visual");
  out += meta_line("schema:accessibilityFeature", "structuralNavigation");
  out += meta_line("schema:accessibilityFeature", "readingOrder");
  if (has_nav_property(manifest)) out += meta_line("schema:accessibilityFeature", "tableOfContents");
  if (images > 0 && described == images) out += meta_line("schema:accessibilityFeature", "alternativeText");
  out += meta_line("schema:accessibilityHazard", "none");
  if (images == 0 || described == images) out += meta_line("schema:accessModeSufficient", "textual");
  return out;
}

}  // namespace

std::string utc_timestamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string write_manifest_items(const std::vector<EpubManifestItem>& items) {
  std::string out;
  for (const EpubManifestItem& item : items) {
    out += "    <item id=\"" + item.id + "\" href=\"" + item.href + "\" media-type=\"" + item.media_type + "\"";
    if (item.properties) out += " properties=\"" + *item.properties + "\"";
    out += "/>\n";
  }
  return out;
}

// Writes only the id, which must equal that of a manifest item; the href is for the caller's use.
std::string write_spine_itemrefs(const std::vector<EpubSpineEntry>& spine) {
  std::string out;
  for (const EpubSpineEntry& entry : spine) out += "    <itemref idref=\"" + entry.id + "\"/>\n";
  return out;
}

std::string write_package_document(const PackageDocument& p) {
  const bool apple = p.target == shared::ExportTarget::Apple;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"";
  out += kOpfNamespace;
  // Names the id of the dc:identifier element below; the two must change together.
  out += "\" unique-identifier=\"book-id\" version=\"3.0\"";
  // Declares the prefix that the "ibooks:specified-fonts" property further down needs.
  if (apple) {
    out += " prefix=\"ibooks: ";
    out += kIbooksVocabulary;
    out += "\"";
  }
  out += ">\n<metadata xmlns:dc=\"";
  out += kDcNamespace;
  out += "\">\n<dc:identifier id=\"book-id\">" + xml_escape(p.identifier) + "</dc:identifier>\n<dc:title>" +
         xml_escape(p.title) + "</dc:title>\n<dc:creator>" + xml_escape(p.author) + "</dc:creator>\n<dc:language>" +
         xml_escape(p.language) + "</dc:language>\n<dc:date>" + xml_escape(p.year) + "</dc:date>\n";
  if (!p.publisher.empty()) out += "    <dc:publisher>" + xml_escape(p.publisher) + "</dc:publisher>\n";
  out += "    <dc:rights>All rights reserved.</dc:rights>\n";
  // A caller that fills in the time gets the same text for the same input; otherwise it differs
  // from one second to the next.
  out += "    <meta property=\"dcterms:modified\">" + (p.modified.empty() ? utc_timestamp_now() : p.modified) +
         "</meta>\n";
  out += accessibility_lines(p.manifest);
  // The EPUB 2 way to name the cover, beside the "cover-image" property in the manifest; the
  // content is the picture's manifest id.
  if (p.cover_id) out += "    <meta name=\"cover\" content=\"" + *p.cover_id + "\"/>\n";
  if (apple && p.fonts_embedded) {
    out += "    <meta name=\"ibooks:specified-fonts\" content=\"true\"/>\n";
    out += "    <meta property=\"ibooks:specified-fonts\">true</meta>\n";
  }
  // The "ncx" here refers to the manifest id that write_epub gives to toc.ncx.
  out += "  </metadata>\n<manifest>\n" + write_manifest_items(p.manifest) + "  </manifest>\n<spine toc=\"ncx\"";
  if (rtl::rtl_language_cell()) out += " page-progression-direction=\"rtl\"";
  out += ">\n" + write_spine_itemrefs(p.spine) + "  </spine>\n</package>";
  return out;
}

}  // namespace parvel::epub_builder
