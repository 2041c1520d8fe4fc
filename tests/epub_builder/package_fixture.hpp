// Books for the package tests: compile documents from a few node texts, a
// request, the built-in font table and the archive read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "build_fixture.hpp"
#include "compile/compile_document.hpp"
#include "compile/compile_request.hpp"
#include "fonts/font_cache.hpp"
#include "fonts/font_table.hpp"
#include "fonts/style_fonts.hpp"
#include "theme_config/style.hpp"

namespace epub_test {

using parvel::compile::CompileDocument;

inline std::string doc_json(const std::vector<std::string>& nodes) {
  std::string out = R"({"type":"doc","content":[)";
  for (size_t i = 0; i < nodes.size(); ++i) out += (i ? "," : "") + nodes[i];
  return out + "]}";
}

inline std::string heading(const std::string& text, int level = 2) {
  return R"({"type":"heading","attrs":{"level":)" + std::to_string(level) + R"(},"content":[{"type":"text","text":")" +
         text + R"("}]})";
}

inline const std::string kSceneBreak = R"({"type":"sceneBreak"})";

inline CompileDocument chapter(std::string id, std::string title, std::string content, int32_t number = 0) {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.doc_type = "chapter";
  d.content = std::move(content);
  d.starts_chapter = true;
  if (number > 0) d.chapter_number = number;
  return d;
}

inline CompileDocument special(std::string id, std::string title, std::string kind, bool front) {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.doc_type = kind;
  d.chapter_kind = std::move(kind);
  d.content = doc_json({para("Words of " + d.title + ".")});
  if (front) {
    d.is_front_matter = true;
    d.kind = parvel::compile::CompileItemKind::FrontMatter;
  } else {
    d.is_back_matter = true;
    d.kind = parvel::compile::CompileItemKind::BackMatter;
  }
  return d;
}

inline parvel::compile::CompileRequest request(parvel::shared::ExportTarget target = parvel::shared::ExportTarget::Generic) {
  parvel::compile::CompileRequest r;
  r.format = parvel::compile::ExportFormat::Epub;
  r.target = target;
  r.metadata.title = "A Book";
  r.metadata.author = "An Author";
  r.metadata.language = "en";
  r.metadata.year = "2026";
  return r;
}

// The built-in fonts, read once.
inline const std::shared_ptr<parvel::fonts::SharedFontCache>& shared_font_table() {
  static const std::shared_ptr<parvel::fonts::SharedFontCache> cache =
      parvel::fonts::build_shared_font_cache(std::filesystem::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
  return cache;
}
inline const parvel::fonts::SharedFontCache* font_table() { return shared_font_table().get(); }

// Little-endian numbers of an archive's headers.
inline uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
inline uint32_t u32(const std::string& b, size_t at) {
  return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// A paragraph with a footnote whose text is `text`.
inline std::string footnote(const std::string& text) {
  std::string note = doc_json({para(text)});
  std::string escaped;
  for (char c : note) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return R"({"type":"paragraph","content":[{"type":"text","text":"Noted."},{"type":"footnoteRef","attrs":{"noteContent":")" +
         escaped + R"("}}]})";
}

// Entry names of an archive in their order.
inline std::vector<std::string> entry_names(const std::string& bytes) {
  auto reader = parvel::zip::Reader::open_bytes(bytes);
  EXPECT_TRUE(reader.ok()) << reader.error();
  std::vector<std::string> names;
  if (reader.ok())
    for (const auto& e : reader->entries()) names.push_back(e.name);
  return names;
}

inline std::string entry_text(const std::string& bytes, const std::string& name) {
  auto reader = parvel::zip::Reader::open_bytes(bytes);
  if (!reader.ok()) return {};
  auto text = reader->read(name);
  return text.ok() ? *text : std::string();
}

}  // namespace epub_test
