// The pictures an EPUB book carries: which project pictures its documents,
// style and metadata use, the file each is read from and its name under
// "OEBPS/Images/", the pictures that cannot be used and leave the documents,
// faded copies for Kindle backgrounds, and the preparation of every picture
// for e-readers (faded toward white, reduced to the target's size cap and
// encoded again as JPEG or PNG; a drawing written anew as SVG 1.1, or drawn
// as a PNG when the rewrite would draw less) on a pool of worker threads.
//
// A document refers to a project picture by its stored name: 64 lower-case
// hexadecimal digits or a lower-case UUID, a dot and a lower-case extension.
// Pages refer to a stored picture as "../Images/" and its name.
//
// One build uses these in this order: confine_style_pictures and
// prune_missing_document_images (with an images folder); collect_epub_images
// over the pruned documents; the section pages are written; epub_cover_stem;
// add_faded_copies; prepare_epub_images; style_picture_hrefs, then for each
// item image_rename_hrefs of its result, applied to every page with
// apply_image_renames, or, when it has none, remove_image_references of its
// name from every page; then the prepared pictures are stored under their
// archive names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "compile/compile_document.hpp"
#include "epub_builder/stylesheet.hpp"
#include "json/shared_records.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::epub_builder {

inline constexpr std::string_view kEpubImagesFolder = "OEBPS/Images/";
inline constexpr std::string_view kPageImagesHref = "../Images/";

// The "src" member of document JSON holding a stored name (group 1).
const re2::RE2& image_src_json_pattern();
// A src or xlink:href attribute of a page holding a stored name (group 1 the
// attribute, group 2 the name).
const re2::RE2& image_ref_attr_pattern();

// One picture of the book.
struct EpubImageItem {
  std::string archive_path;  // "OEBPS/Images/" and the name
  std::string source_path;   // the file the preparation reads
  bool operator==(const EpubImageItem&) const = default;
};

// Archive path of a faded copy to its percent (below 100).
using ImageFadeMap = std::map<std::string, uint8_t>;

// A faded copy a document picture needs, until the copies join the list.
struct ImageFadeEntry {
  std::string faded_name;   // "{stem}-fade{percent}.{jpg|png}"
  std::string source_name;  // the unfaded picture's name
  uint8_t percent = 100;
  bool operator==(const ImageFadeEntry&) const = default;
};

// The pictures of one build in the order they are prepared and stored.
struct EpubImageList {
  std::vector<EpubImageItem> items;
  std::vector<ImageFadeEntry> fades;
  ImageFadeMap fade_map;
};

// A picture ready for the archive.
struct PreparedImage {
  std::string archive_name;  // the item's archive path, or the new one
  std::string bytes;
  std::string extension;  // jpg, png, gif, svg or webp
  bool operator==(const PreparedImage&) const = default;
};

// What every picture of one run shares, read only.
struct ImagePrepContext {
  std::optional<std::string> cover_stem;
  uint32_t cover_cap = 2560;    // longest side of the cover, 0 for none
  uint32_t picture_cap = 1600;  // longest side of the others, 0 for none
  ImageFadeMap fade_map;
};

// A picture file's bytes (at most 256 MiB; pipes and devices refused), or
// the system's text of why not.
Result<std::string> read_picture_file(const std::filesystem::path& path);

// ---- Pictures that cannot be used ----

// The src names a file in the project's image folders that is a picture
// (PNG, JPEG or WebP that decodes, GIF or SVG).
bool image_src_is_usable(std::string_view images_dir, std::string_view src);
// Removes image nodes whose src is not usable from every "content" array
// below the value; true when any went.
bool prune_unusable_image_nodes(json::Value& value, std::string_view images_dir);
// The document without its unusable pictures: its own picture cleared, its
// image nodes removed; none for the synthetic cover ("parvel-cover") whose
// picture is unusable.
std::optional<compile::CompileDocument> prune_missing_document_images(std::string_view images_dir,
                                                                      const compile::CompileDocument& doc);

// The style's scene-break and ornament pictures and the author photo, each
// reduced to its file name and kept only when it is a usable picture in the
// project's image folders; otherwise cleared for this build (a custom scene
// break then shows its glyph). Without an images folder all three are cleared.
void confine_style_pictures(theme_config::ProjectStyleConfig& style, shared::CompileMeta& meta,
                            std::string_view images_dir);

// Page replacements for the confined style pictures whose names are not
// stored names (which the reference pass leaves alone): `src="{name}"` to
// `src="../Images/{name}"`, for apply_image_renames before the other renames.
std::vector<std::pair<std::string, std::string>> style_picture_hrefs(const theme_config::ProjectStyleConfig& style);

// ---- The image list ----

// The file a picture is read from: the match in the image folders, else
// "{dir}/.parvel-assets/{name}"; the bare name without a folder.
std::string resolve_epub_image_source(std::string_view images_dir, std::string_view name);
// Appends "OEBPS/Images/{name}" unless the list holds it already.
void add_epub_image(std::vector<EpubImageItem>& items, std::string_view images_dir, std::string_view name);

// The pictures of the documents (each one's own, then those its content
// names), then the scene-break picture, the chapter ornament and the author
// photo, with the faded copies Kindle backgrounds need. Documents are the
// pruned ones in export order; the style is the confined one.
EpubImageList collect_epub_images(const std::vector<compile::CompileDocument>& docs,
                                  const theme_config::ProjectStyleConfig& style, const shared::CompileMeta& meta,
                                  shared::ExportTarget target, std::string_view images_dir);
// Adds an item per faded copy not listed yet, read from the unfaded file,
// and its percent to the fade map.
void add_faded_copies(EpubImageList& list, std::string_view images_dir);

// The stem of the first title page's picture (the cover).
std::optional<std::string> epub_cover_stem(const std::vector<compile::CompileDocument>& docs);

// Longest side in pixels by target (0: no cap).
uint32_t epub_picture_cap(shared::ExportTarget target);
uint32_t epub_cover_cap(shared::ExportTarget target);

// Reads the pixel size of a style picture (scene-break or chapter ornament)
// from the file the archive takes it from, for the ornament width rules.
PictureSizeReader epub_picture_size_reader(std::string images_dir);

// ---- Preparation ----

// One picture made ready; none when its file cannot be read, or when it is
// an SVG drawing that is no drawing at all or cannot be drawn (a warning goes
// to standard error and the log). Decoding or encoding problems of other
// pictures keep the bytes as read.
std::optional<PreparedImage> prepare_epub_image(const ImagePrepContext& context, const EpubImageItem& item);
// Every item prepared on `workers` threads (0: one per processor), one
// picture per thread at a time, results in item order; logs the timing line
// "timing: optimized N image(s) in <duration> (cap <cap>px)".
std::vector<std::optional<PreparedImage>> prepare_epub_images(const ImagePrepContext& context,
                                                              const std::vector<EpubImageItem>& items,
                                                              size_t workers = 0);

// ("../Images/{old}", "../Images/{new}") when preparation renamed the picture.
std::optional<std::pair<std::string, std::string>> image_rename_hrefs(std::string_view archive_path,
                                                                      const PreparedImage& prepared);
// Every old href of the pairs, in order, replaced by its new one.
void apply_image_renames(std::string& page, const std::vector<std::pair<std::string, std::string>>& pairs);
// Removes what refers to "../Images/{name}": img and SVG image elements and
// url(...) backgrounds (the whole declaration). For pictures that did not
// make it into the archive.
void remove_image_references(std::string& page, std::string_view name);

// ---- Preview pages ----

struct ImageDataUrl {
  std::string base64;
  std::string media_type;
};
// The picture a src names, found beside the base folder, as data URL parts.
std::optional<ImageDataUrl> image_data_url_parts(const std::filesystem::path& base, std::string_view src);
// <img src="data:{type};base64,{data}" alt="{alt}"/>
std::string inline_data_url_img(std::string_view alt, const ImageDataUrl& data);
// The value of the src=" attribute that starts at `pos`; none when unclosed.
std::optional<std::string> src_value_at(std::string_view page, size_t pos);

}  // namespace parvel::epub_builder
