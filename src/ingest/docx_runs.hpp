// One Word run into editor nodes: its text with marks, and its pictures
// stored in the images folder. The pictures come from the archive entries that
// the main document's relationships name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ingest/docx_reader.hpp"
#include "ingest/import_archive.hpp"
#include "ingest/import_records.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

// The relationship media map: relationship id to the bytes of the entry it
// targets. Entries of the archive are read when a picture asks for them, so
// parts that no run names are never unpacked twice.
class DocxMedia {
 public:
  DocxMedia() = default;
  explicit DocxMedia(ImportArchive* archive) : archive_(archive) {}
  // An internal relationship whose target is this archive entry.
  void add_entry(std::string rel_id, std::string entry_name) { entries_.emplace(std::move(rel_id), std::move(entry_name)); }
  // A relationship whose bytes are already held.
  void add_bytes(std::string rel_id, std::string bytes) { held_.emplace(std::move(rel_id), std::move(bytes)); }
  bool empty() const { return entries_.empty() && held_.empty(); }
  // The bytes, or none when the id is unknown or its entry cannot be read.
  std::optional<std::string> bytes(const std::string& rel_id);

  // The document JSON of a footnote or endnote ("footnote" or "endnote", id).
  void add_note(const std::string& type, const std::string& id, std::string doc_json) {
    notes_.insert_or_assign(type + ":" + id, std::move(doc_json));
  }
  const std::string* note(const std::string& type, const std::string& id) const {
    auto it = notes_.find(type + ":" + id);
    return it == notes_.end() ? nullptr : &it->second;
  }

 private:
  ImportArchive* archive_ = nullptr;
  std::map<std::string, std::string> entries_;
  std::map<std::string, std::string> held_;
  std::map<std::string, std::string> notes_;
};

// Appends the run's text pieces to `inline_out` as text nodes, with "\t" for
// each tab, marked bold, italic, underline (a value neither empty nor "none"),
// strike (strike or double strike), then one comment mark per id of
// `open_comment_ids`, then `link` when given, in that order; nothing for an
// empty text. A footnote or endnote reference whose note `media` holds becomes
// a "footnoteRef" node where it stands, splitting the text around it, and a
// break (line, page or column) a "hardBreak" node. Each
// drawing or legacy shape whose relationship id names bytes in `media` is
// stored through save_imported_image when `images` is given, and its image
// node appended to `image_out` in the order met; a picture that cannot be
// stored is left out. Symbols, fields and the rest give nothing.
void docx_run_to_nodes(const docx::Run& run, const ImageImportTarget* images, std::vector<tiptap::TiptapNode>& inline_out,
                       std::vector<tiptap::TiptapNode>& image_out, const std::vector<std::string>& open_comment_ids,
                       DocxMedia& media, const std::optional<tiptap::TiptapMark>& link = std::nullopt);

}  // namespace parvel::ingest
