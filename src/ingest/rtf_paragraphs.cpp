/*
 * Sorts the paragraphs that the RTF reader hands over into the blocks of an editor document.
 * Builder takes them one at a time and keeps at most one thing open between calls: a list in the
 * making or a grouped block such as a verse. Whatever is open has to be emitted before another
 * block goes to the output, or the blocks would change order. Each paragraph loses its style tags,
 * then takes the styled path when a paragraph tag was found and the unstyled path otherwise;
 * finish() writes out what is still open.
 */
#include "ingest/rtf_paragraphs.hpp"

#include <re2/re2.h>

#include <optional>

#include "ingest/docx_styles.hpp"
#include "ingest/import_lists.hpp"
#include "ingest/text_patterns.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::ingest {

namespace {

namespace uni = tiptap::uni;
using tiptap::PendingBlock;

const TextPattern& paragraph_style_pattern() {
  static const TextPattern p("^<\\$Scr_Ps::(\\d+)>(.*)$");
  return p;
}
const TextPattern& image_link_pattern() {
  static const TextPattern p("^\\{\\$SCRImageLink:([0-9A-Fa-f\\-]+):(\\d+):(\\d+)\\}$");
  return p;
}

// Style number N of a paragraph-style tag: ASCII digits within 64 bits, else 0.
uint64_t style_number(const std::string& digits) {
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so n * 10 + d cannot wrap around. "12" goes 0, 1, 12; a
    // number that is too long gives 0, which then picks the first entry of the style list.
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::string joined_text(const std::vector<TiptapNode>& nodes) {
  std::string out;
  for (const auto& n : nodes)
    if (n.text) out += *n.text;
  return out;
}

// Applies `edit` to the text of every text node; text nodes left empty go.
template <typename Edit>
void edit_texts(std::vector<TiptapNode>& nodes, Edit&& edit) {
  std::vector<TiptapNode> kept;
  kept.reserve(nodes.size());
  for (auto& n : nodes) {
    if (n.type == "text" && n.text) {
      edit(*n.text);
      if (n.text->empty()) continue;
    }
    kept.push_back(std::move(n));
  }
  nodes = std::move(kept);
}

class Builder {
 public:
  Builder(const std::vector<std::string>& style_kinds, const std::unordered_map<std::string, std::string>& linked,
          const ImageImportTarget* images)
      : style_kinds_(style_kinds), linked_(linked), images_(images) {}

  void paragraph(std::vector<TiptapNode> nodes) {
    // Pictures stand as blocks of their own after the paragraph's text.
    std::vector<TiptapNode> pictures;
    for (auto it = nodes.begin(); it != nodes.end();) {
      if (it->type == "image") {
        pictures.push_back(std::move(*it));
        it = nodes.erase(it);
      } else {
        ++it;
      }
    }
    if (!pictures.empty()) {
      // The pictures have been taken out, so this call goes only one level deep. Text, picture,
      // text becomes one paragraph with both texts, then the picture.
      if (!nodes.empty()) paragraph(std::move(nodes));
      emit_list();
      close_block();
      for (auto& picture : pictures) out_.push_back(std::move(picture));
      return;
    }
    // An empty paragraph only adds to a pending block.
    if (nodes.empty()) {
      emit_list();
      if (pending_) tiptap::flush_inline_run(pending_, {});
      return;
    }
    static const re2::RE2 char_style_tags(R"(<\$Scr_Cs::\p{Nd}+>|</\$Scr_Cs>|<!\$Scr[^>]*>)");
    // Character tags have to go before the style is looked for: a paragraph tag behind one stands
    // at the start of the text only once the other is gone.
    edit_texts(nodes, [](std::string& t) {
      if (t.find('<') != std::string::npos) re2::RE2::GlobalReplace(&t, char_style_tags, "");
    });
    std::optional<uint64_t> style;
    {
      // The tag is read from the joined text because it may be spread over several runs, and
      // before strip_scrivener_tags below removes it.
      const std::string joined = joined_text(nodes);
      const std::string_view trimmed = uni::trim(joined);
      if (trimmed.starts_with("<$Scr_Ps::"))
        if (auto m = paragraph_style_pattern().match(trimmed)) style = style_number(*(*m)[1]);
    }
    edit_texts(nodes, [](std::string& t) { t = strip_scrivener_tags(t); });
    const std::string joined = joined_text(nodes);
    const std::string text(uni::trim(joined));
    if (style) {
      // A style number past the end of the list counts as a plain paragraph. The styled path gets
      // only the trimmed text, the unstyled one the nodes with their marks.
      const std::string kind = *style < style_kinds_.size() ? style_kinds_[*style] : "paragraph";
      styled(kind, text);
    } else {
      unstyled(std::move(nodes), text);
    }
  }

  std::vector<TiptapNode> finish() {
    emit_list();
    close_block();
    return std::move(out_);
  }

 private:
  void emit_list() { list_.emit(out_); }
  void close_block() {
    if (auto node = tiptap::wrap_inline_run(pending_)) out_.push_back(std::move(*node));
  }
  void switch_block(std::string kind) {
    // Closes even a block of the same kind, so a repeated block marker starts a second block.
    // styled() comes here only when no block is open or the kind changes.
    close_block();
    pending_ = PendingBlock{std::move(kind), {}};
  }

  bool image_link(const std::string& text) {
    if (!text.starts_with("{$SCRImageLink:")) return false;
    auto m = image_link_pattern().match(text);
    if (!m) return false;
    emit_list();
    close_block();
    // From here on the answer is true even when no picture results: the placeholder is used up and
    // its raw text stays out of the document.
    if (images_ == nullptr || images_->written == nullptr) return true;
    auto it = linked_.find(*(*m)[1]);
    if (it == linked_.end()) return true;
    if (auto saved = save_imported_image(it->second, *images_)) out_.push_back(saved_image_node(*saved));
    return true;
  }

  // A typed list item keeps its runs, marks and notes; a paragraph shaped
  // like one that is no item (typed_list_item) stays text.
  bool list_item(const std::string& text, std::vector<TiptapNode>& nodes) {
    // The nodes are moved from only when an item was recognised, so after false the caller can
    // still use them.
    auto item = typed_list_item(text, list_);
    if (!item) return false;
    close_block();
    add_typed_list_item(list_, *item, std::move(nodes), out_);
    return true;
  }

  void styled(const std::string& kind, const std::string& text) {
    if (image_link(text)) return;
    std::vector<TiptapNode> content{TiptapNode::text_from_str(text)};
    if (list_item(text, content)) return;
    emit_list();
    std::vector<TiptapNode> node;
    // An empty text leaves `node` empty: the single-paragraph kinds then add nothing but still
    // close the open block, while a grouped kind passes the empty run on to its block.
    if (!text.empty()) node.push_back(TiptapNode::text_from_str(text));
    if (kind == "h1" || kind == "h2") {
      close_block();
      if (!node.empty()) out_.push_back(TiptapNode::heading(kind == "h1" ? 1 : 2, std::move(node)));
    } else if (kind == "paragraph") {
      close_block();
      if (!node.empty()) out_.push_back(TiptapNode::paragraph(std::move(node)));
    } else if (kind == "subheading") {
      close_block();
      if (!node.empty()) out_.push_back(TiptapNode::subheading(std::move(node)));
    } else if (kind == "attributionBlock") {
      close_block();
      if (!node.empty()) out_.push_back(TiptapNode::attribution_block(std::move(node)));
    } else {
      if (!pending_ || pending_->kind != kind) switch_block(kind);
      tiptap::flush_inline_run(pending_, std::move(node));
    }
  }

  void unstyled(std::vector<TiptapNode> nodes, const std::string& text) {
    if (image_link(text)) return;
    // Tested before the list item, because a row of asterisks starts like a bullet.
    if (text == "* * *" || text == "***") {
      emit_list();
      close_block();
      out_.push_back(TiptapNode::horizontal_rule());
      return;
    }
    if (list_item(text, nodes)) return;
    emit_list();
    if (text.empty()) {
      if (pending_) tiptap::flush_inline_run(pending_, {});
      return;
    }
    if (text.starts_with('[')) {
      // The rest of the marker's line is the block's first paragraph; with none, the block opens
      // empty. Unstyled paragraphs that follow join it at the end of this function until something
      // closes it.
      if (auto m = block_marker_pattern().match(text)) {
        switch_block(docx::own_style_to_block_kind(*(*m)[1]));
        const std::string_view content = uni::trim(*(*m)[2]);
        if (!content.empty()) tiptap::flush_inline_run(pending_, {TiptapNode::text_from_str(content)});
        return;
      }
    }
    if (pending_) tiptap::flush_inline_run(pending_, std::move(nodes));
    else out_.push_back(TiptapNode::paragraph(std::move(nodes)));
  }

  const std::vector<std::string>& style_kinds_;
  const std::unordered_map<std::string, std::string>& linked_;
  const ImageImportTarget* images_;
  std::vector<TiptapNode> out_;
  std::optional<PendingBlock> pending_;
  PendingList list_;
};

}  // namespace

std::pair<tiptap::TiptapDoc, std::vector<RtfComment>> rtf_to_doc(
    std::string_view rtf, const std::vector<std::string>& style_kinds,
    const std::unordered_map<std::string, std::string>& linked_images, const ImageImportTarget* images,
    RtfCommentSource* comments) {
  Builder b(style_kinds, linked_images, images);
  std::vector<RtfComment> found =
      read_rtf(rtf, images, comments, [&](std::vector<TiptapNode>&& p) { b.paragraph(std::move(p)); });
  tiptap::TiptapDoc doc;
  doc.type = "doc";
  // The reader has called the builder for every paragraph by now; finish() moves the blocks out,
  // so it comes last and once.
  doc.content = b.finish();
  return {std::move(doc), std::move(found)};
}

const char* style_name_to_block_kind(std::string_view name) {
  // The whole name has to match after lower-casing and trimming: " Heading 1 " gives "h1",
  // "Heading 10" gives "paragraph".
  const std::string s(uni::trim(uni::to_lower(name)));
  struct Row {
    const char* kind;
    std::initializer_list<std::string_view> names;
  };
  static const Row kTable[] = {
      {"verseBlock", {"poem", "verse", "poetry"}},
      {"blockquote", {"quote", "extract", "epigraph", "blockquote", "block quote", "block quotation"}},
      {"insetBlock", {"inset", "center", "centered", "alignmentblock", "alignment block"}},
      {"h1", {"title", "heading 1", "chapter title"}},
      {"h2", {"heading 2", "part title", "section title"}},
      {"subheading", {"heading 3", "subheading", "scene heading", "section header"}},
      {"attributionBlock", {"author", "caption", "attribution"}},
      {"conversation", {"texting", "dialogue", "conversation", "text message"}},
      {"writtenNote", {"writtennote", "handwritten", "written note", "hand written"}},
  };
  for (const auto& row : kTable)
    for (auto n : row.names)
      if (s == n) return row.kind;
  return "paragraph";
}

}  // namespace parvel::ingest
