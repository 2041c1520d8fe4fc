// libFuzzer target for the Markdown conversion: bytes in as a note's text,
// nodes out, with a scratch folder as the note's folder and the images
// folder (it holds one picture, "p.png", so picture paths can resolve).
//
// The bytes are first made valid UTF-8 (invalid sequences become U+FFFD), as
// every import does when it reads a note.
//
// Checks, for any input: the conversion ends without a crash; the nodes
// serialise to document JSON that reads back; their Markdown export reads
// back to the same Markdown; no file is written outside the scratch folder's
// images folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.hpp"
#include "tiny_png.hpp"
#include "ingest/markdown_import.hpp"
#include "json/value.hpp"
#include "platform/unicode.hpp"
#include "tiptap/model.hpp"
#include "tiptap/text.hpp"

using namespace parvel;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("parvel-markdown-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d / "images");
    std::ofstream(d / "p.png", std::ios::binary).write(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("parvel-markdown-fuzz-" + std::to_string(getpid())), ec);
    });
    return d;
  }();
  return dir;
}
void drop_pictures(std::vector<tiptap::TiptapNode>& nodes) {
  std::erase_if(nodes, [](const tiptap::TiptapNode& n) { return n.type == "image"; });
  for (auto& n : nodes) drop_pictures(n.content);
}

// Runs of spaces and tabs as one space, as the import joins them (as it must
// for a Markdown file's own layout), and runs of blank lines as one, where
// the book's empty paragraphs stood (Markdown has none).
std::string spaces_joined(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    if (c == '\n' && out.ends_with("\n\n")) continue;
    out += c;
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<fs::path> written;
  const std::map<std::string, std::string> ids = {{"a", "doc-a"}};
  const std::map<std::string, fs::path> attachments = {{"q.png", scratch() / "p.png"}};
  ingest::MarkdownImportContext ctx;
  ctx.base_folder = scratch();
  ctx.images_folder = scratch() / "images";
  ctx.written_images = &written;
  ctx.document_ids = &ids;
  ctx.attachments = &attachments;
  ctx.soft_breaks_as_hard = size % 2 == 1;
  tiptap::TiptapDoc doc;
  const std::string text = platform::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  doc.content = ingest::markdown_to_doc(text, ctx);
  check(json::parse(tiptap::doc_json_from_nodes(doc)).ok());
  // The Markdown export of what was read reads back as the same Markdown:
  // the writer's text never turns into markup. Pictures are left out (an
  // import renames their files).
  drop_pictures(doc.content);
  const std::string once = tiptap::doc_to_export_text(doc);
  ingest::MarkdownImportContext plain;
  tiptap::TiptapDoc again;
  again.content = ingest::markdown_to_doc(once, plain);
  drop_pictures(again.content);
  check(spaces_joined(tiptap::doc_to_export_text(again)) == spaces_joined(once));
  for (const auto& f : written) {
    check(f.parent_path() == scratch() / "images");
    std::error_code ec;
    fs::remove(f, ec);
  }
  return 0;
}
