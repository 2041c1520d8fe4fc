#include "fonts/faces.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <mutex>
#include <unordered_set>

namespace parvel::fonts {
namespace {

// FreeType library handles are not thread-safe; one per thread.
FT_Library thread_library() {
  struct Holder {
    FT_Library lib = nullptr;
    Holder() { FT_Init_FreeType(&lib); }
    ~Holder() {
      if (lib) FT_Done_FreeType(lib);
    }
  };
  thread_local Holder holder;
  return holder.lib;
}

}  // namespace

std::vector<FaceInfo> describe_faces(std::string_view bytes) {
  std::vector<FaceInfo> out;
  FT_Library lib = thread_library();
  if (!lib || bytes.empty()) return out;
  const auto* data = reinterpret_cast<const FT_Byte*>(bytes.data());
  FT_Face probe = nullptr;
  if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(bytes.size()), -1, &probe) != 0) return out;
  FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  if (count < 0 || count > 10000) return out;
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(bytes.size()), i, &face) != 0) break;
    FaceInfo info;
    info.family = face->family_name ? face->family_name : "";
    info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    info.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
      if (os2->version != 0xFFFF) {
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) info.weight = os2->usWeightClass;
        if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) info.stretch = os2->usWidthClass;
        if (os2->fsSelection & 1) info.italic = true;
      }
    }
    FT_Done_Face(face);
    out.push_back(std::move(info));
  }
  return out;
}

void add_font_faces(const FontBytes& bytes, FontBook& book) {
  if (!bytes) return;
  auto infos = describe_faces(*bytes);
  for (uint32_t i = 0; i < infos.size(); ++i) book.faces.push_back(LoadedFace{bytes, i, std::move(infos[i]), {}});
}

void add_font_faces_as_family(const FontBytes& bytes, const std::optional<std::string>& family,
                              std::string_view style, FontBook& book) {
  if (!family) {
    add_font_faces(bytes, book);
    return;
  }
  if (!bytes) return;
  uint16_t weight = style.substr(0, 4) == "bold" ? 700 : 400;
  bool italic = style.find("italic") != std::string_view::npos;
  auto infos = describe_faces(*bytes);
  for (uint32_t i = 0; i < infos.size(); ++i) {
    FaceInfo info = infos[i];
    info.family = *family;
    info.weight = weight;
    info.italic = italic;
    auto rewritten = rewrite_face_names(*bytes, i, *family, weight, italic);
    if (rewritten) {
      book.faces.push_back(LoadedFace{std::make_shared<const std::string>(std::move(*rewritten)), 0, std::move(info), {}});
    } else {
      // Tables we cannot rewrite safely: hand the face over as it is.
      book.faces.push_back(LoadedFace{bytes, i, std::move(infos[i]), {}});
    }
  }
}

void add_covered_characters(std::string_view bytes, std::unordered_set<char32_t>& out) {
  FT_Library lib = thread_library();
  if (!lib) return;
  const auto* data = reinterpret_cast<const FT_Byte*>(bytes.data());
  FT_Face probe = nullptr;
  if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(bytes.size()), -1, &probe) != 0) return;
  const FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(bytes.size()), i, &face) != 0) break;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
      FT_UInt glyph = 0;
      for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
        out.insert(static_cast<char32_t>(c));
    }
    FT_Done_Face(face);
  }
}

std::vector<FontFile> unique_files(const FontBook& book) {
  std::vector<FontFile> out;
  std::unordered_set<const std::string*> seen;
  std::unordered_set<std::string> seen_paths;
  for (const auto& f : book.faces) {
    if (f.bytes) {
      if (seen.insert(f.bytes.get()).second) out.push_back({f.bytes, {}});
    } else if (!f.path.empty() && seen_paths.insert(f.path).second) {
      out.push_back({nullptr, f.path});
    }
  }
  return out;
}

}  // namespace parvel::fonts
