// libFuzzer target for the RTF reader and the paragraph mapping: bytes in,
// an editor document out, pictures stored in a scratch folder.
//
// Checks, for any input: reading never crashes; the reader gives at least one
// paragraph; every comment has an id and text; the document's JSON reads
// back to the same document; pictures
// are written only into the scratch folder; the plain text has no blank line.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "fuzz_check.hpp"
#include "ingest/rtf_paragraphs.hpp"
#include "ingest/rtf_reader.hpp"
#include "tiptap/model.hpp"

using namespace parvel;

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("rtf-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void collect_comment_ids(const std::vector<tiptap::TiptapNode>& nodes, std::unordered_set<std::string>& ids) {
  for (const auto& n : nodes) {
    for (const auto& m : n.marks)
      if (m.type == "comment")
        if (const auto* id = m.attr("commentId")) ids.insert(id->as_string());
    collect_comment_ids(n.content, ids);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(!ingest::import_rtf(bytes).paragraphs.empty());

  std::vector<fs::path> written;
  ingest::ImageImportTarget target{scratch(), &written};
  ingest::RtfCommentSource source;
  source.comment_texts["c1"] = "first";
  source.comment_texts["2"] = "second";
  const std::vector<std::string> kinds = {"paragraph", "h1", "verseBlock", "subheading", "attributionBlock"};
  const std::unordered_map<std::string, std::string> linked = {{"AB-1", std::string("GIF89a\1\0\1\0\0\0\0;", 13)}};
  auto [doc, comments] = ingest::rtf_to_doc(bytes, kinds, linked, &target, &source);

  std::unordered_set<std::string> marked;
  collect_comment_ids(doc.content, marked);
  for (const auto& id : marked) check(!id.empty());
  for (const auto& c : comments) check(!c.id.empty() && !c.text.empty());
  const std::string json = tiptap::doc_json_from_nodes(doc);
  auto back = tiptap::read_doc_json(json);
  check(back.ok());
  check(tiptap::doc_json_from_nodes(*back) == json);
  for (const auto& p : written) {
    check(p.parent_path() == scratch());
    std::error_code ec;
    fs::remove(p, ec);
  }
  const std::string plain = ingest::rtf_plain_text(bytes);
  check(plain.find("\n\n") == std::string::npos);
  (void)ingest::strip_scrivener_tags(bytes);
  return 0;
}
