#include "ingest/docx_runs.hpp"

#include <utility>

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
                       DocxMedia& media) {
  std::string text;
  for (const auto& c : run.children) {
    switch (c.kind) {
      case docx::RunChild::Kind::Text:
        text += c.text;
        break;
      case docx::RunChild::Kind::Tab:
        text += '\t';
        break;
      case docx::RunChild::Kind::Drawing:
      case docx::RunChild::Kind::Picture: {
        if (images == nullptr || c.rel_id.empty()) break;
        auto bytes = media.bytes(c.rel_id);
        if (!bytes) break;
        if (auto saved = save_imported_image(*bytes, *images)) image_out.push_back(saved_image_node(*saved));
        break;
      }
      default:
        break;
    }
  }
  if (text.empty()) return;
  std::vector<TiptapMark> marks;
  if (run.bold) marks.push_back(TiptapMark::bold());
  if (run.italic) marks.push_back(TiptapMark::italic());
  if (run.underline && !run.underline->empty() && *run.underline != "none") marks.push_back(TiptapMark::underline());
  if (run.strike) marks.push_back(TiptapMark::strike());
  for (const auto& id : open_comment_ids) marks.push_back(import_comment_mark(id));
  inline_out.push_back(TiptapNode::text_with_marks(std::move(text), std::move(marks)));
}

}  // namespace parvel::ingest
