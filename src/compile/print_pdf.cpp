/*
 * Settles bleed and builds print warnings from the style and the document list alone, changing
 * neither. The fore-edge test feeds both the bleed decision and the proof warning, so the two
 * agree on whether such artwork exists. The order check works on positions in the list, so the
 * documents must be passed in export order.
 */
#include "compile/print_pdf.hpp"

#include <span>
#include <string>

#include "db/collections_compile.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::compile {

namespace {

// Text made only of whitespace counts as missing, the same as no value.
bool blank(const std::optional<std::string>& text) { return !text || tiptap::uni::trim(*text).empty(); }

// A background colour other than white: "#FFF", "#ffffff" and an empty value
// print no ink at the edge.
bool coloured_background(std::string_view bg) {
  // " #FFF " is trimmed, loses its "#" and becomes "fff", so it is not coloured; "#FAF3E0" is.
  std::string_view v = tiptap::uni::trim(bg);
  while (!v.empty() && v.front() == '#') v.remove_prefix(1);
  std::string lower(v);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return !lower.empty() && lower != "fff" && lower != "ffffff";
}

// Without an image path nothing reaches the edge, whatever the style says. A title page counts
// under every fit except "margins", and a chapter opener only with the exact position name
// "Background Cover".
bool reaches_trimmed_edge(const CompileDocument& d, const theme_config::ProjectStyleConfig& style) {
  if (blank(d.title_image_path)) return false;
  if (d.doc_type == "title_page" && style.special_pages.title_page.image_fit != "margins") return true;
  return d.starts_chapter && style.chapter_header.chapter_image_position == "Background Cover";
}

}  // namespace

bool has_forced_edge_image(const theme_config::ProjectStyleConfig& style) {
  return !tiptap::uni::trim(style.forced_edge.image).empty();
}

std::optional<theme_config::ProjectStyleConfig> resolve_print_bleed(const theme_config::ProjectStyleConfig& style,
                                                                    const std::vector<CompileDocument>& documents) {
  if (style.print_specs.has_bleed) return std::nullopt;
  bool needs_bleed = !tiptap::uni::trim(style.page_background.image).empty() || has_forced_edge_image(style);
  // A page colour matters only when printing in colour.
  if (!needs_bleed && style.print_specs.print_in_colour) needs_bleed = coloured_background(style.colors.bg);
  // The documents are searched only when the style alone has not settled the question; one match
  // is enough.
  if (!needs_bleed) {
    for (const auto& d : documents) {
      if (reaches_trimmed_edge(d, style)) {
        needs_bleed = true;
        break;
      }
    }
  }
  theme_config::ProjectStyleConfig copy = style;
  if (needs_bleed) {
    // The bleed size already in the style is kept; only the switch changes.
    copy.print_specs.has_bleed = true;
  } else {
    copy.print_specs.bleed_size_in = 0;
  }
  return copy;
}

std::optional<ExportWarning> forced_edge_warning(const theme_config::ProjectStyleConfig& style) {
  if (!has_forced_edge_image(style)) return std::nullopt;
  return ExportWarning{"proof_required", std::string(kForcedEdgeProofText), std::nullopt};
}

std::vector<ExportWarning> document_order_warnings(const theme_config::ProjectStyleConfig& style,
                                                   const std::vector<CompileDocument>& documents) {
  std::vector<ExportWarning> out;
  if (!style.print_specs.restart_numbering_at_chapter_one || documents.empty()) return out;
  // The list's size stands for "no front matter found", as no index can equal it.
  size_t last_front = documents.size();
  for (size_t i = documents.size(); i-- > 0;) {
    if (documents[i].kind == CompileItemKind::FrontMatter) {
      last_front = i;
      break;
    }
  }
  // Front matter at index 0 has nothing above it to warn about.
  if (last_front == documents.size() || last_front == 0) return out;
  size_t first_chapter = last_front;
  for (size_t i = 0; i < last_front; ++i) {
    if (documents[i].starts_chapter) {
      first_chapter = i;
      break;
    }
  }
  if (first_chapter == last_front) return out;
  const std::span<const CompileDocument> all(documents);
  // Titles are gathered to the end of the list, but warnings cover only the stretch before the
  // last front matter. For chapter, front matter, chapter, first_chapter is 0 and last_front is 1,
  // so just the first document is passed on below.
  const std::vector<std::string> titles = db::collect_titles_of_flagged_documents(
      all.subspan(first_chapter), [](const CompileDocument& d) { return d.kind == CompileItemKind::FrontMatter; });
  std::string joined;
  for (const std::string& t : titles) joined += (joined.empty() ? "" : ", ") + t;
  return db::collect_document_order_warnings(all.subspan(first_chapter, last_front - first_chapter), joined);
}

}  // namespace parvel::compile
