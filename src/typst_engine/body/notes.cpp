#include "typst_engine/body/notes.hpp"

#include "rtl/direction.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/body/images.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"

namespace parvel::typst_markup {

using theme_config::FirstPara;
using theme_config::SceneBreakStyle;
using tiptap::TiptapNode;

namespace {

// A reference at the top level of a chapter before its drop or raised cap.
bool before_pending_cap(const BlockContext& ctx) {
  const FirstPara fp = ctx.style.first_para;
  return !ctx.nested && ctx.first_pending && (fp == FirstPara::DropCap || fp == FirstPara::RaisedCap);
}

// A note's body: its paragraphs on one line, its citations numbered in turn,
// its pictures as figures between them (a note has no page of its own for a
// full-page picture: it stands at the note's width).
std::string typst_note_body(const TiptapNode& node, const BlockContext& ctx) {
  tiptap::NoteBodyScope in_note;
  const tiptap::TiptapDoc doc = tiptap::footnote_body(node);
  std::string out;
  for (size_t i = 0; i < doc.content.size(); ++i) {
    if (i) out += ' ';
    const TiptapNode& block = doc.content[i];
    if (block.type == "image") {
      if (tiptap::is_full_page_bleed_image(block)) {
        TiptapNode at_width = block;
        at_width.set_attr("sizeVariant", json::Value(std::string("l")));
        out += typst_image_node(at_width, ctx.style, ctx.image_base);
      } else {
        out += typst_image_node(block, ctx.style, ctx.image_base);
      }
      continue;
    }
    out += typst_nodes(block.content, ctx.style, ctx.image_base);
  }
  return out;
}

std::string scene_glyph(const theme_config::SceneBreakConfig& sb) {
  if (!sb.break_glyph.empty()) return escape_markup_text(sb.break_glyph);
  switch (sb.style) {
    case SceneBreakStyle::Whitespace: return {};
    case SceneBreakStyle::Asterisks: return "\\* \\* \\*";
    case SceneBreakStyle::Asterism: return "#sym.ast.triple";
    case SceneBreakStyle::Fleuron: return "\u2767";
    case SceneBreakStyle::EmDashes: return "--- --- ---";
    case SceneBreakStyle::Custom: return sb.custom_glyph.empty() ? std::string() : escape_markup_text(sb.custom_glyph);
  }
  return {};
}

}  // namespace

std::string typst_inline_doc(std::string_view doc_json, const theme_config::ProjectStyleConfig& style,
                             ImageBase image_base) {
  if (doc_json.empty()) return {};
  tiptap::NestedDocumentScope nested;  // citations there take no number
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(doc_json);
  std::string out;
  for (size_t i = 0; i < doc.content.size(); ++i) {
    if (i) out += ' ';
    out += typst_nodes(doc.content[i].content, style, image_base);
  }
  return out;
}

std::string typst_note(std::string body, theme_config::NoteStyle style) {
  if (style == theme_config::NoteStyle::Footnote) return "#footnote[" + body + "]";
  const uint32_t n = typst_tls_next_note_number();
  const std::string ascii = std::to_string(n);
  const std::string local = rtl::localize_digits(ascii);
  if (!typst_tls_endnotes_mode()) return "#super[" + local + "]";
  typst_tls_push_endnote(n, std::move(body));
  return "#link(<note-" + ascii + ">)[#super[" + local + "]]<note-ref-" + ascii + ">";
}

std::string typst_footnote_ref(const TiptapNode& node, const BlockContext& ctx) {
  std::string body = typst_note_body(node, ctx);
  if (typst_tls_in_boxed_block() || before_pending_cap(ctx)) return "#super[\\*]";
  return typst_note(std::move(body), ctx.style.notes.style);
}

std::string typst_citation_ref(const TiptapNode& node, const BlockContext& ctx) {
  if (!tiptap::takes_citation_index(node)) return {};
  const uint64_t index = typst_tls_next_citation_index();
  auto cited = typst_tls_citation_markup(index);
  if (!cited || tiptap::uni::trim(cited->first).empty()) return {};
  auto& [text, note_style] = *cited;
  if (!note_style || typst_tls_in_boxed_block() || before_pending_cap(ctx) || tiptap::in_note_body()) return text;
  return typst_note(std::move(text), ctx.style.notes.style);
}

// An ornament never ends a page: it goes over with the text it introduces.
constexpr char kKeptWithNext[] = "#block(sticky: true, breakable: false, width: 100%)";

std::string typst_scene_break(const theme_config::ProjectStyleConfig& style, ImageBase image_base) {
  const auto& sb = style.scene_break;
  const std::string space = "\n#v(" + typst_number(sb.spacing_em) + "em)\n";
  if (sb.style == SceneBreakStyle::Custom && !sb.custom_path.empty()) {
    std::optional<std::string> path;
    if (image_base != nullptr) {
      path = typst_image_or_skip(sb.custom_path, image_base);
    } else {
      std::error_code ec;
      if (std::filesystem::exists(sb.custom_path, ec)) path = sb.custom_path;
    }
    if (path)
      return space + kKeptWithNext + "[#align(center)[#image(\"" + typst_path_literal(*path) +
             "\", height: " + typst_number(sb.ornament_size_em) + "em)]]" + space;
  }
  const std::string glyph = scene_glyph(sb);
  if (glyph.empty()) return space + "#v(" + typst_number(sb.spacing_em) + "em)\n";
  return space + kKeptWithNext + "[#align(center)[#text(size: " + typst_number(sb.ornament_size_em) +
         "em, tracking: " + typst_number(sb.tracking_em) + "em)[" + glyph + "]]]" + space;
}

}  // namespace parvel::typst_markup
