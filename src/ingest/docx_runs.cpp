#include "ingest/docx_runs.hpp"

#include <utility>

#include "tiptap/unicode.hpp"

namespace parvel::ingest {

using tiptap::TiptapMark;
using tiptap::TiptapNode;

std::optional<std::string> DocxMedia::bytes(const std::string& rel_id) {
  if (auto h = held_.find(rel_id); h != held_.end()) return h->second;
  auto it = entries_.find(rel_id);
  if (it == entries_.end() || archive_ == nullptr) return std::nullopt;
  auto read = archive_->read(it->second);
  if (!read.ok()) return std::nullopt;
  return std::move(*read);
}

void docx_run_to_nodes(const docx::Run& run, const ImageImportTarget* images, std::vector<TiptapNode>& inline_out,
                       std::vector<TiptapNode>& image_out, const std::vector<std::string>& open_comment_ids,
                       DocxMedia& media, const std::optional<TiptapMark>& link) {
  std::vector<TiptapMark> marks;
  if (run.bold.value_or(false)) marks.push_back(TiptapMark::bold());
  if (run.italic.value_or(false)) marks.push_back(TiptapMark::italic());
  // A link's single underline is its look (every word processor and our own
  // export write links so), no mark of the text's own.
  const bool link_look = link && run.underline == std::optional<std::string>("single");
  if (run.underline && !run.underline->empty() && *run.underline != "none" && !link_look)
    marks.push_back(TiptapMark::underline());
  if (run.strike.value_or(false)) marks.push_back(TiptapMark::strike());
  for (const auto& id : open_comment_ids) marks.push_back(import_comment_mark(id));
  if (link) marks.push_back(*link);
  // An equation's linear form is in no language: the writer finds it by that
  // mark, and no spelling check or hyphenation touches it.
  if (run.math) {
    TiptapMark no_language("lang");
    no_language.set_attr("lang", json::Value("none"));
    marks.push_back(std::move(no_language));
  }
  std::string text;
  auto flush = [&] {
    if (text.empty()) return;
    inline_out.push_back(TiptapNode::text_with_marks(std::move(text), marks));
    text.clear();
  };
  for (const auto& c : run.children) {
    switch (c.kind) {
      case docx::RunChild::Kind::Text:
        // A line feed or carriage return inside a text is no line break:
        // word processors show it as a space (only a break element breaks
        // the line).
        for (char ch : c.text) text += (ch == '\n' || ch == '\r') ? ' ' : ch;
        break;
      case docx::RunChild::Kind::Tab:
        text += '\t';
        break;
      case docx::RunChild::Kind::Break:
        // A line break, and a page or column break inside a paragraph, keep
        // the words on either side apart.
        flush();
        inline_out.push_back(TiptapNode::hard_break());
        break;
      case docx::RunChild::Kind::NoteRef:
        if (const std::string* note = media.note(c.type, c.text)) {
          flush();
          TiptapNode ref("footnoteRef");
          ref.set_attr("noteContent", json::Value(*note));
          inline_out.push_back(std::move(ref));
        }
        break;
      case docx::RunChild::Kind::Drawing:
      case docx::RunChild::Kind::Picture: {
        if (images == nullptr || c.rel_id.empty()) break;
        auto bytes = media.bytes(c.rel_id);
        if (!bytes) break;
        if (auto saved = save_imported_image(*bytes, *images)) {
          image_out.push_back(saved_image_node(*saved));
          const std::string alt(tiptap::uni::trim(c.text));
          if (!alt.empty()) image_out.back().set_attr("alt", json::Value(alt));
        }
        break;
      }
      default:
        break;
    }
  }
  flush();
}

}  // namespace parvel::ingest
