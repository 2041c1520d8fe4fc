// libFuzzer target for document content stored as HTML: any text in, editor
// blocks out.
//
// Checks, for any input: reading ends without a crash; no text node is empty;
// list items begin with a paragraph; the document is written as document JSON
// that reads back to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "tiptap/html_doc.hpp"

using namespace parvel;
using tiptap::TiptapNode;

namespace {

void walk(const std::vector<TiptapNode>& nodes) {
  for (const auto& n : nodes) {
    if (n.type == "text") check(n.text && !n.text->empty());
    if (n.type == "listItem") check(!n.content.empty() && n.content.front().type == "paragraph");
    walk(n.content);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tiptap::TiptapDoc doc = tiptap::read_html_doc(text);
  walk(doc.content);
  auto back = tiptap::read_doc_json(tiptap::doc_json_from_nodes(doc));
  check(back.ok() && *back == doc);
  return 0;
}
