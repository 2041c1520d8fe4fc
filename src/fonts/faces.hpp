// Font faces as the typesetting engine receives them: whole font files
// (shared bytes) with the face index inside the file and the description the
// engine will read from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace parvel::fonts {

using FontBytes = std::shared_ptr<const std::string>;

struct FaceInfo {
  std::string family;
  uint16_t weight = 400;
  bool italic = false;
  uint16_t stretch = 5;  // OS/2 width class, 5 = normal
  bool operator==(const FaceInfo&) const = default;
};

struct LoadedFace {
  FontBytes bytes;     // the file the face lives in (shared among its faces)
  uint32_t index = 0;  // face index inside the file
  FaceInfo info;
  // A face of a file on disk that has only been described: `bytes` is null
  // and whoever loads the face reads this file.
  std::string path;
};

// The engine's font book and its faces in one list: position i describes and
// holds face i.
struct FontBook {
  std::vector<LoadedFace> faces;
  size_t size() const { return faces.size(); }
};

// Descriptions of every face in a font file, read with FreeType; empty when
// the bytes are not a font. Never fails.
std::vector<FaceInfo> describe_faces(std::string_view bytes);

// Appends every face of the file to the book, as the file describes them.
void add_font_faces(const FontBytes& bytes, FontBook& book);

// The same, but each face is given the family name, the weight (700 when the
// style name starts with "bold", else 400) and the style (italic when the
// style name contains "italic"). The name, OS/2 and head tables of the font
// are rewritten so the engine reads exactly that. Without a family name this
// is add_font_faces.
void add_font_faces_as_family(const FontBytes& bytes, const std::optional<std::string>& family,
                              std::string_view style, FontBook& book);

// Adds every character that some face of the file maps to a glyph.
void add_covered_characters(std::string_view bytes, std::unordered_set<char32_t>& out);

// One font file of a book: its bytes, or the file on disk that holds them.
struct FontFile {
  FontBytes bytes;
  std::string path;  // when `bytes` is null
};

// Distinct files of a book, in first-use order (what the engine must load).
std::vector<FontFile> unique_files(const FontBook& book);

// ---- sfnt rewriting ----

// A standalone font file holding face `index` of `bytes` with its naming and
// style fields replaced; none when the file's tables cannot be read safely.
std::optional<std::string> rewrite_face_names(std::string_view bytes, uint32_t index, std::string_view family,
                                              uint16_t weight, bool italic);

}  // namespace parvel::fonts
