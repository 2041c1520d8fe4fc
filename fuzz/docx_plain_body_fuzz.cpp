// libFuzzer target for the DOCX body's direct reader of stored documents.
//
// Checks, for any input: reading never crashes; a document the direct reader
// takes is one the strict tree reader reads too, with the same blocks, inline
// nodes, texts, marks, alignment, direction and note bodies, and the same
// answer to whether it holds right-to-left text. (The body writes both the
// same way; the tests compare the archives.)
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "compile/docx_plain_body.hpp"
#include "fuzz_check.hpp"
#include "rtl/direction.hpp"
#include "tiptap/model.hpp"

using namespace parvel;

namespace {

bool has_mark(const tiptap::TiptapNode& n, std::string_view type) {
  return std::any_of(n.marks.begin(), n.marks.end(), [&](const tiptap::TiptapMark& m) { return m.type == type; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  compile::PlainBody body;
  if (!compile::read_plain_body(text, {}, body)) return 0;
  auto tree = tiptap::read_doc_json(text);
  check(tree.ok());
  const auto& blocks = tree.value().content;
  check(blocks.size() == body.blocks.size());
  bool rtl = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const tiptap::TiptapNode& node = blocks[i];
    const compile::PlainBlock& b = body.blocks[i];
    rtl = rtl || rtl::contains_rtl(node);
    check(node.content.size() == b.count);
    check(b.kind == (node.type == "paragraph" ? compile::PlainBlock::Kind::Paragraph
                                              : compile::PlainBlock::Kind::SceneBreak));
    check(node.attr_str("textAlign") == b.align);
    check((node.attr_str("dir") == "rtl") == b.rtl);
    for (uint32_t k = 0; k < b.count; ++k) {
      const tiptap::TiptapNode& child = node.content[k];
      const compile::PlainInline& n = body.inlines[b.first + k];
      if (child.type == "hardBreak") {
        check(n.kind == compile::PlainInline::Kind::Break);
      } else if (child.type == "footnoteRef") {
        check(n.kind == compile::PlainInline::Kind::Note);
        const json::Value* v = child.attr("noteContent");
        check(v != nullptr && v->is_string() && v->as_string() == n.text);
      } else {
        check(child.type == "text" && n.kind == compile::PlainInline::Kind::Text);
        check(child.text.value_or(std::string()) == n.text);
        check(has_mark(child, "bold") == n.bold && has_mark(child, "italic") == n.italic);
        check(has_mark(child, "strike") == n.strike && has_mark(child, "underline") == n.underline);
      }
    }
  }
  check(rtl == compile::plain_body_contains_rtl(body));
  return 0;
}
