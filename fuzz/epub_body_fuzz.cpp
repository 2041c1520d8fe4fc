// libFuzzer target for the EPUB body conversion: XHTML text in, editor
// blocks out, no pictures.
//
// Pages that are not well-formed XML go through the HTML reader.
//
// Checks, for any input: conversion ends without a crash; headings are of
// level 1 or 2; no text node is empty; the blocks are written as document
// JSON that reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "ingest/epub_body.hpp"

using namespace parvel;
using tiptap::TiptapNode;

namespace {

void walk(const std::vector<TiptapNode>& nodes) {
  for (const auto& n : nodes) {
    if (n.type == "heading") {
      const json::Value* level = n.attr("level");
      check(level != nullptr && level->is_u64() && (level->as_u64() == 1 || level->as_u64() == 2));
    }
    if (n.type == "text") check(n.text && !n.text->empty());
    check(n.type != "image");
    walk(n.content);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto nodes = ingest::epub_body_to_nodes(text, "OEBPS/Text", {});
  walk(nodes);
  tiptap::TiptapDoc doc;
  doc.content = std::move(nodes);
  check(tiptap::read_doc_json(tiptap::doc_json_from_nodes(doc)).ok());
  return 0;
}
