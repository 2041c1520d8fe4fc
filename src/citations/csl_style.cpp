/*
 * Turns the text of a citation style into a CslStyle, or into a refusal worded for the writer.
 * load_csl_style picks the text: a built-in style goes straight to parse_csl_style, while a custom
 * file is first read under a size limit and checked as UTF-8. parse_csl_style then runs its checks
 * in an order that gives the most helpful message, and fills the result once they have passed. No
 * state is kept between calls.
 */
#include "citations/csl_style.hpp"

#include "platform/file_io.hpp"
#include "platform/unicode.hpp"
#include "platform/xml_reader.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::citations {

namespace uni = tiptap::uni;
using theme_config::CitationStyleId;

namespace {

constexpr std::string_view kCslNamespace = "http://purl.org/net/xbiblio/csl";
// 16 MiB, applied to the custom file only.
constexpr size_t kMaxStyleBytes = 16u << 20;

// The writer-facing texts of every refusal.
namespace text {
constexpr std::string_view kNoCustomFile = "No custom .csl file selected.";
constexpr std::string_view kCouldNotRead = "Could not read ";
constexpr std::string_view kLocaleFile =
    "That .csl file is a locale file \u2014 it holds one language's terms, not a citation style. "
    "Choose the style's own .csl file instead.";
constexpr std::string_view kNotAStyleOpen = "That file is not a CSL citation style Parvel can read (";
constexpr std::string_view kNotAStyleClose = ").";
constexpr std::string_view kDependent =
    "That .csl file is a dependent style \u2014 it only points at another style. "
    "Download the independent style it names instead.";
}  // namespace text

struct BuiltinFile {
  CitationStyleId id;
  std::string_view file;
};
// The files the styles are carried from (the system collection's editions).
constexpr BuiltinFile kBuiltinFiles[] = {
    {CitationStyleId::Apa, "apa.csl"},
    {CitationStyleId::Mla, "modern-language-association.csl"},
    {CitationStyleId::ChicagoNotes, "chicago-note-bibliography.csl"},
    {CitationStyleId::ChicagoAuthorDate, "chicago-author-date.csl"},
    {CitationStyleId::Harvard, "harvard-cite-them-right.csl"},
    {CitationStyleId::Ieee, "ieee.csl"},
    {CitationStyleId::Vancouver, "vancouver.csl"},
    {CitationStyleId::Ama, "american-medical-association.csl"},
};

// The name of the first element of the text (declarations, processing
// instructions and comments passed over), found without parsing.
std::string_view first_element_name(std::string_view s) {
  size_t lt = s.find('<');
  while (lt != std::string_view::npos) {
    // Cuts the text at each "<" and looks at what follows it. In "<?xml version='1.0'?><locale
    // xml:lang='en'>" the first piece starts with "?" and is passed over, and the second gives
    // "locale".
    size_t next = s.find('<', lt + 1);
    std::string_view piece = s.substr(lt + 1, next == std::string_view::npos ? std::string_view::npos : next - lt - 1);
    if (!piece.starts_with('!') && !piece.starts_with('?')) {
      size_t i = 0;
      while (i < piece.size()) {
        // Remembers where the character begins, because next_cp moves i past it and the delimiter
        // must not be part of the name.
        size_t start = i;
        char32_t c = uni::next_cp(piece, i);
        if (c == '>' || uni::is_white_space(c)) return piece.substr(0, start);
      }
      return piece;
    }
    lt = next;
  }
  return {};
}

bool is_csl(const platform::XmlElement& el, std::string_view local) { return el.ns == kCslNamespace && el.name == local; }

// Looks at direct children only and returns the first match. The pointer leads into el's own child
// list, so it is good only as long as that tree is.
const platform::XmlElement* csl_child(const platform::XmlElement& el, std::string_view local) {
  for (const auto& c : el.children)
    if (is_csl(c, local)) return &c;
  return nullptr;
}

// A link counts only directly inside info; links with another rel value, which independent styles
// may carry too, don't make the style dependent.
bool is_dependent(const platform::XmlElement& root) {
  const auto* info = csl_child(root, "info");
  if (!info) return false;
  for (const auto& c : info->children)
    if (is_csl(c, "link") && c.attr("rel") == "independent-parent") return true;
  return false;
}

std::string not_a_style(std::string_view why) {
  return std::string(text::kNotAStyleOpen) + std::string(why) + std::string(text::kNotAStyleClose);
}

}  // namespace

std::string_view builtin_csl_file_name(CitationStyleId id) {
  for (const auto& b : kBuiltinFiles)
    if (b.id == id) return b.file;
  return {};
}

std::string_view csl_styles_attribution() {
  return "The built-in citation styles and the en-US locale come from the Citation Style Language project "
         "(https://citationstyles.org/), by their contributors, under the Creative Commons "
         "Attribution-ShareAlike 3.0 Unported license.";
}

Result<CslStyle> parse_csl_style(std::string style_text) {
  // Comes before the XML parse, so a locale file gets its own message even when it is not
  // well-formed.
  if (first_element_name(style_text) == "locale") return Err(std::string(text::kLocaleFile));
  auto parsed = platform::read_xml(style_text);
  if (!parsed.ok()) return Err(not_a_style(parsed.error()));
  const platform::XmlElement& root = *parsed;
  if (!is_csl(root, "style")) return Err(not_a_style("the root element is not a CSL <style>"));
  // Must come before the layout check: a dependent style normally has no citation element and
  // would otherwise be refused for that, without the hint to fetch its parent.
  if (is_dependent(root)) return Err(std::string(text::kDependent));
  const auto* citation = csl_child(root, "citation");
  if (!citation || !csl_child(*citation, "layout")) return Err(not_a_style("the style has no citation layout"));

  CslStyle style;
  if (const auto* info = csl_child(root, "info"))
    if (const auto* title = csl_child(*info, "title")) style.title = title->text;
  style.note_class = root.attr("class") == "note";
  style.default_locale = std::string(root.attr("default-locale"));
  if (const auto* bib = csl_child(root, "bibliography")) {
    // A bibliography element without a layout counts as no bibliography.
    style.has_bibliography = csl_child(*bib, "layout") != nullptr;
    // One key with a non-empty macro among the sort keys is enough to set the flag;
    // render_bibliography then re-places the entries that have no names.
    if (const auto* sort = csl_child(*bib, "sort"))
      for (const auto& key : sort->children)
        if (is_csl(key, "key") && !key.attr("macro").empty()) style.bibliography_sort_by_macro = true;
  }
  // Moved last, since the parse and the checks above read style_text.
  style.text = std::move(style_text);
  return style;
}

Result<CslStyle> load_csl_style(const theme_config::CitationsConfig& config) {
  // Built-in styles pass the same checks as custom ones. The view is copied into a string because
  // parse_csl_style takes ownership of its text.
  if (config.style != CitationStyleId::Custom) return parse_csl_style(std::string(builtin_csl_text(config.style)));
  // A path of nothing but white space counts as no file chosen.
  std::string path(uni::trim(config.custom_csl_path));
  if (path.empty()) return Err(std::string(text::kNoCustomFile));
  auto bytes = platform::read_file(path, kMaxStyleBytes);
  if (!bytes.ok()) return Err(std::string(text::kCouldNotRead) + path + ": " + bytes.error());
  if (!platform::is_valid_utf8(*bytes))
    return Err(std::string(text::kCouldNotRead) + path + ": the file is not valid UTF-8 text");
  return parse_csl_style(std::move(bytes).value());
}

}  // namespace parvel::citations
