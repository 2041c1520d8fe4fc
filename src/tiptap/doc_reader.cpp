// Strict reader of the document JSON and the tolerant entry point for stored
// content.
#include <atomic>
#include <cstdio>

#include "platform/app_log.hpp"
#include "tiptap/model.hpp"
#include "tiptap/smart_quotes.hpp"

namespace parvel::tiptap {

namespace {

std::atomic<LogWriter> g_log_writer{&write_app_log};

}  // namespace

void set_log_writer(LogWriter writer) { g_log_writer.store(writer); }

Result<TiptapDoc> read_doc_json(std::string_view text) { return json::from_text_a<TiptapDoc>(text); }

TiptapDoc parse_doc_json(std::string_view text) {
  if (text.empty()) return TiptapDoc::empty();
  Result<TiptapDoc> r = read_doc_json(text);
  if (!r.ok()) {
    std::string line = "[tiptap] Failed to parse doc JSON: " + r.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (LogWriter w = g_log_writer.load())
      w("tiptap",
        "Failed to parse doc JSON (falling back to empty doc \xE2\x80\x94 content may appear lost): " + r.error());
    return TiptapDoc::empty();
  }
  TiptapDoc doc = std::move(r).value();
  for (auto& node : doc.content) {
    apply_smart_quotes(node);
    fold_speaker_names(node);
  }
  return doc;
}

}  // namespace parvel::tiptap
