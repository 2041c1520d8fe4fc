/*
 * Gathers the pictures a book refers to, readies them for the archive and adjusts the pages that
 * name them. collect_epub_images builds the list, add_faded_copies extends it from the fades noted
 * there, and prepare_epub_images turns each item into archive bytes. A change of format changes
 * the file name, which image_rename_hrefs and apply_image_renames carry into the pages;
 * remove_image_references takes a picture out of a page. Archive paths tie the steps together, as
 * the key for duplicates, fades and renames. Pruning works on documents and styles, and the last
 * functions serve pages with inlined pictures.
 */
#include "epub_builder/images.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "epub_builder/chapter_heading.hpp"
#include "epub_builder/pages.hpp"
#include "epub_builder/text_helpers.hpp"
#include "fonts/builtin.hpp"
#include "fonts/image_dirs.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/parallel.hpp"
#include "platform/paths.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "platform/text_replace.hpp"
#include "platform/unicode.hpp"
#include "tiptap/walkers.hpp"
#include "typst_engine/body/images.hpp"
#include "typst_engine/pdf_export.hpp"

namespace parvel::epub_builder {

namespace fs = std::filesystem;
using compile::CompileDocument;
using shared::ExportTarget;

namespace {

// A document with this id is dropped whole when its picture is unusable; others just lose the
// picture.
constexpr std::string_view kCoverId = "parvel-cover";
// Pictures with more pixels are stored as read.
constexpr uint64_t kMaxPreparedPixels = 100'000'000;
// A picture file larger than this is not read.
constexpr size_t kMaxPictureFileBytes = size_t{256} << 20;
constexpr int kJpegQuality = 82;
// Higher than the normal quality because a faded JPEG is decoded and encoded once more by
// reencode, so its losses add up.
constexpr int kFadedJpegQuality = 90;
constexpr int kFastPngCompression = 1;

}  // namespace

Result<std::string> read_picture_file(const fs::path& path) {
  // A pipe or device would block the read or never end.
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A failed status query, a missing file and a directory all go on to read_file, which then
  // supplies the error.
  if (!ec && fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) return Err("not a regular file");
  return platform::read_file(path, kMaxPictureFileBytes);
}

namespace {

// The expression is never freed. Callers keep it in a static reference, so each pattern is
// compiled once and stays usable until the process ends.
const re2::RE2& compiled(const char* pattern) {
  auto* re = new re2::RE2(pattern);
  if (!re->ok()) std::abort();  // a fixed pattern: a programming error
  return *re;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits at "/" only. The result is a view into `path` and must not outlive it.
std::string_view file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file name without its last extension; none for an empty name.
std::optional<std::string> stem_of(std::string_view path) {
  const std::string_view name = file_name_of(path);
  if (name.empty()) return std::nullopt;
  const size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension: ".abc" keeps ".abc" as its stem, while
  // "a.b.png" gives "a.b".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// The extension as written; "png" when the name has none.
std::string extension_of(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "png";
  return std::string(name.substr(dot + 1));
}

std::string strip_images_folder(std::string_view path) {
  while (path.substr(0, kEpubImagesFolder.size()) == kEpubImagesFolder) path.remove_prefix(kEpubImagesFolder.size());
  return std::string(path);
}

// A linear search over the list; an archive path may stand in it once, and callers ask here before
// they add.
bool has_item(const std::vector<EpubImageItem>& items, std::string_view archive_path) {
  return std::any_of(items.begin(), items.end(), [&](const EpubImageItem& i) { return i.archive_path == archive_path; });
}

// Decoded for preparation: PNG, JPEG and WebP within the pixel limit.
std::optional<platform::Picture> decode_for_epub(const std::string& bytes) {
  using platform::PictureFormat;
  // The format is judged from the bytes, so a wrong file extension does not matter here.
  const PictureFormat format = platform::sniff_picture(bytes);
  if (format != PictureFormat::Png && format != PictureFormat::Jpeg && format != PictureFormat::Webp)
    return std::nullopt;
  auto picture = platform::open_picture_bytes(bytes);
  if (!picture.ok()) return std::nullopt;
  // Both sides are widened to 64 bits before multiplying, so the product of two large sides cannot
  // overflow.
  if (uint64_t(picture->width()) * uint64_t(picture->height()) > kMaxPreparedPixels) return std::nullopt;
  return std::move(*picture);
}

// The picture shown at `percent` opacity over a white page, encoded again;
// none when it does not decode or encode.
std::optional<std::string> fade_toward_white(const std::string& bytes, uint8_t percent, bool as_jpeg) {
  auto picture = decode_for_epub(bytes);
  if (!picture) return std::nullopt;
  auto srgb = platform::to_srgb8(*picture);
  if (!srgb.ok()) return std::nullopt;
  auto pixels = platform::picture_pixels(*srgb);
  if (!pixels.ok()) return std::nullopt;
  const uint32_t w = static_cast<uint32_t>(srgb->width()), h = static_cast<uint32_t>(srgb->height());
  const int bands = srgb->bands();
  // Three bands are colour, four are colour and alpha; the loop below steps through the input by
  // this count, so no other layout may reach it.
  if (bands != 3 && bands != 4) return std::nullopt;
  const float a = static_cast<float>(std::min<uint32_t>(percent, 100)) / 100.0f;
  // The share of white added to each channel. At 40 percent, a is 0.4 and white is 153, so a
  // channel value of 0 becomes 153, 100 becomes 193 and 255 stays 255.
  const float white = 255.0f * (1.0f - a);
  std::string rgba(size_t{w} * h * 4, '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(pixels->data());
  auto* out = reinterpret_cast<uint8_t*>(rgba.data());
  for (size_t i = 0, n = size_t{w} * h; i < n; ++i, in += bands, out += 4) {
    for (int c = 0; c < 3; ++c) {
      const float v = std::round(static_cast<float>(in[c]) * a + white);
      out[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
    // Alpha is carried over unchanged; only the colours move toward white. A picture without alpha
    // becomes fully opaque.
    out[3] = bands == 4 ? in[3] : 255;
  }
  if (!as_jpeg) {
    auto png = platform::encode_rgba_png(w, h, rgba);
    if (!png.ok()) return std::nullopt;
    return std::move(*png);
  }
  auto faded = platform::picture_from_pixels(w, h, 4, rgba);
  if (!faded.ok()) return std::nullopt;
  // JPEG has no alpha channel, so the four-band pixels are reduced to RGB before encoding.
  auto rgb = platform::to_rgb8(*faded);
  if (!rgb.ok()) return std::nullopt;
  auto jpeg = platform::encode_picture(*rgb, platform::PictureFormat::Jpeg, kFadedJpegQuality);
  if (!jpeg.ok()) return std::nullopt;
  return std::move(*jpeg);
}

// The new side lengths when the longer side exceeds the cap.
std::optional<std::pair<int, int>> capped_size(int w, int h, uint32_t cap) {
  // A cap of 0 means no limit. A picture already within the cap is left at its size and never
  // enlarged.
  if (cap == 0 || (uint32_t(w) <= cap && uint32_t(h) <= cap)) return std::nullopt;
  // The smaller factor makes both sides fit and keeps the proportions: 4000 x 3000 with a cap of
  // 1600 gives 0.4 and so 1600 x 1200.
  const double f = std::min(double(cap) / w, double(cap) / h);
  // A very thin picture could round to nothing: 5000 x 1 with a cap of 1600 gives a height of
  // 0.32, which the lower bound lifts to 1.
  const int nw = std::max(1, static_cast<int>(std::lround(w * f)));
  const int nh = std::max(1, static_cast<int>(std::lround(h * f)));
  return std::make_pair(nw, nh);
}

// (bytes, extension) re-encoded for the archive; none when that fails.
std::optional<std::pair<std::string, std::string>> reencode(const platform::Picture& decoded, uint32_t cap,
                                                            bool png_name) {
  platform::Picture picture = decoded;
  if (auto size = capped_size(picture.width(), picture.height(), cap)) {
    auto reduced = platform::reduce_lanczos3(picture, size->first, size->second);
    if (!reduced.ok()) return std::nullopt;
    picture = std::move(*reduced);
  }
  // Transparency would be lost in a JPEG, so such a picture becomes PNG whatever its name says. A
  // picture named PNG stays PNG even when it is opaque; everything else becomes JPEG. The returned
  // extension tells the caller which one it was.
  if (picture.has_alpha() || png_name) {
    auto png = platform::encode_png(picture, kFastPngCompression, true);
    if (!png.ok()) return std::nullopt;
    return std::make_pair(std::move(*png), std::string("png"));
  }
  auto rgb = platform::to_rgb8(picture);
  if (!rgb.ok()) return std::nullopt;
  auto jpeg = platform::encode_picture(*rgb, platform::PictureFormat::Jpeg, kJpegQuality);
  if (!jpeg.ok()) return std::nullopt;
  return std::make_pair(std::move(*jpeg), std::string("jpg"));
}

void log_unreadable(std::string_view source, std::string_view error) {
  const std::string message = "WARNING: Could not read image " + std::string(source) + ": " + std::string(error);
  std::fprintf(stderr, "[epub] %s\n", message.c_str());
  write_app_log("epub", message);
}

// Removes every element (img or SVG image) whose attribute value is `quoted`
// ("\"../Images/x\"").
void remove_elements_naming(std::string& page, std::string_view quoted) {
  size_t from = 0;
  while (true) {
    const size_t at = page.find(quoted, from);
    if (at == std::string::npos) return;
    // Moves past this match first, so each `continue` below makes progress and the loop ends.
    from = at + 1;
    // The quoted text counts only as an attribute value, so it has to follow an equals sign
    // directly.
    if (at == 0 || page[at - 1] != '=') continue;
    const size_t open = page.rfind('<', at);
    if (open == std::string::npos) continue;
    const size_t tag_end = page.find('>', at);
    // A ">" between the last "<" and the match means that the match stands in text after a closed
    // tag, not inside one.
    if (tag_end == std::string::npos || page.find('>', open) < at) continue;
    size_t name_end = open + 1;
    while (name_end < page.size() && page[name_end] != ' ' && page[name_end] != '\n' && page[name_end] != '\t' &&
           page[name_end] != '/' && page[name_end] != '>')
      ++name_end;
    const std::string name = page.substr(open + 1, name_end - open - 1);
    if (name != "img" && name != "image") continue;
    size_t end = tag_end + 1;
    // An SVG image element may have a closing tag of its own. Removing just the opening tag would
    // leave "</image>" behind and break the XML, so the cut runs to the end of that tag, eight
    // characters long.
    if (name == "image" && page[tag_end - 1] != '/') {
      const size_t close = page.find("</image>", tag_end);
      if (close != std::string::npos) end = close + 8;
    }
    page.erase(open, end - open);
    // The text after the element has moved to `open`, so the search goes on from there; the old
    // position could skip a match.
    from = open;
  }
}

// Removes each CSS declaration holding `url(href)`.
void remove_url_declarations(std::string& page, std::string_view href) {
  // The address may stand bare, in single quotes or in double quotes, and each spelling is
  // searched for on its own.
  for (const std::string& target : std::vector<std::string>{"url(" + std::string(href) + ")", "url('" + std::string(href) + "')",
                                   "url(\"" + std::string(href) + "\")"}) {
    size_t at;
    while ((at = page.find(target)) != std::string::npos) {
      size_t start = at;
      // Walks back to the start of the declaration, which follows a semicolon, a quote or an
      // opening brace. In "color:red;background:url(x);margin:0" the cut starts after the first
      // semicolon.
      while (start > 0 && page[start - 1] != ';' && page[start - 1] != '"' && page[start - 1] != '{' &&
             page[start - 1] != '\'')
        --start;
      size_t end = at + target.size();
      while (end < page.size() && page[end] != ';' && page[end] != '"' && page[end] != '}') ++end;
      // Takes the declaration's own semicolon along, so the example above ends as
      // "color:red;margin:0" with no empty declaration between.
      if (end < page.size() && page[end] == ';') ++end;
      page.erase(start, end - start);
    }
  }
}

// A stored picture name alone.
const re2::RE2& image_name_pattern() {
  static const re2::RE2& re =
      compiled(R"re((?:[0-9a-f]{64}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\.[a-z0-9]+)re");
  return re;
}

}  // namespace

namespace {

// A picture's stored name as a page or a document refers to it: any folders
// before it, then the file name (the group) with its extension. Names with
// characters that would need escaping in the page or the package are not
// taken, nor addresses ("https://...", "data:...") or names going up a folder.
std::string image_name_group() {
  // One path segment. Its first character may not be a dot, which rules out ".." and hidden names;
  // the excluded colon rules out addresses with a scheme.
  const std::string segment = R"re([^"\\/:<>&?#%\s.][^"\\/:<>&?#%\s]*)re";
  return "(?:" + segment + "/)*(" + segment + R"re(\.[A-Za-z0-9]+))re";
}

}  // namespace

// Its one group is the file name without folders; collect_epub_images reads that single group, so
// adding another before it would break the loop there.
const re2::RE2& image_src_json_pattern() {
  // Also inside a note's body, which the document holds as escaped JSON text.
  static const std::string pattern = R"re(\\*"src\\*"\s*:\s*\\*")re" + image_name_group() + R"re(\\*")re";
  // Any number of backslashes may stand before each quote, so "src":"a.png" and its escaped form
  // \"src\":\"a.png\" both yield a.png.
  static const re2::RE2& re = compiled(pattern.c_str());
  return re;
}

// Has two groups: the attribute's name, then the file name without its folders.
const re2::RE2& image_ref_attr_pattern() {
  static const std::string pattern = R"re((src|xlink:href)=")re" + image_name_group() + "\"";
  static const re2::RE2& re = compiled(pattern.c_str());
  return re;
}

// ---- Pictures that cannot be used ----

bool image_src_is_usable(std::string_view images_dir, std::string_view src) {
  // Two conditions must hold: the name leads to a file of the project, and that file's format is
  // recognised.
  const auto found = fonts::resolve_project_image_path(fs::path(std::string(images_dir)), src);
  return found && typst_markup::sniff_image_file_format(*found);
}

// Works from the top down: it filters the nodes of this level, then descends into those that
// remain. Returns whether anything was removed at any depth; a value that is no object, or has no
// "content" array, counts as unchanged.
bool prune_unusable_image_nodes(json::Value& value, std::string_view images_dir) {
  if (!value.is_object()) return false;
  json::Value* content = value.as_object().find("content");
  if (content == nullptr || !content->is_array()) return false;
  json::Array& nodes = content->as_array();
  const size_t before = nodes.size();
  tiptap::retain_image_nodes_by_src(nodes,
                                    [&](const std::string& src) { return image_src_is_usable(images_dir, src); });
  bool changed = nodes.size() != before;
  // The recursive call stands before `|| changed`. The other way round, the first change would
  // short-circuit the calls for the remaining nodes and leave their pictures in place.
  for (json::Value& node : nodes) changed = prune_unusable_image_nodes(node, images_dir) || changed;
  return changed;
}

// Works on a copy, so the caller's document stays as it was. An empty result means that the
// document itself has to go, which happens only to the cover.
std::optional<CompileDocument> prune_missing_document_images(std::string_view images_dir, const CompileDocument& doc) {
  CompileDocument out = copy_compile_document(doc);
  if (out.title_image_path && !out.title_image_path->empty() &&
      !image_src_is_usable(images_dir, *out.title_image_path)) {
    if (out.id == kCoverId) return std::nullopt;
    out.title_image_path.reset();
  }
  // A cheap text search that spares documents without image nodes the parsing. Content that does
  // not parse, or loses nothing, keeps its exact text.
  if (out.content.find("\"image\"") != std::string::npos) {
    auto parsed = json::parse(out.content);
    if (parsed.ok() && prune_unusable_image_nodes(*parsed, images_dir)) out.content = json::to_string(*parsed);
  }
  return out;
}

// Afterwards each of the three stored paths is either empty or a bare file name that resolves to a
// usable picture in the project. With an empty `images_dir` all three are cleared.
void confine_style_pictures(theme_config::ProjectStyleConfig& style, shared::CompileMeta& meta,
                            std::string_view images_dir) {
  for (std::string* stored :
       {&style.scene_break.custom_path, &style.chapter_header.ornament_image, &meta.author_photo_path}) {
    if (stored->empty()) continue;
    const std::string name = image_path_file_name(*stored);
    if (!images_dir.empty() && !name.empty() && image_src_is_usable(images_dir, name)) {
      *stored = name;
    } else {
      write_app_log("epub", "style picture left out (not a picture in the project's images): " +
                                platform::path_to_text_lossy(fs::path(*stored)));
      // The path is logged before it is cleared, since the message needs it.
      stored->clear();
    }
  }
}

// Gives (old, new) pairs of src attributes for style pictures stored as a bare file name, pointing
// them to the images folder. The old text includes the attribute and its quotes, so the name
// elsewhere on the page does not match.
std::vector<std::pair<std::string, std::string>> style_picture_hrefs(const theme_config::ProjectStyleConfig& style) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string* stored : {&style.scene_break.custom_path, &style.chapter_header.ornament_image}) {
    // Names in the stored-picture form get no pair here.
    if (stored->empty() || re2::RE2::FullMatch(*stored, image_name_pattern())) continue;
    const std::string name = image_path_file_name(*stored);
    // A value with folders before the name differs from its file name and is passed over.
    if (name.empty() || name != *stored) continue;
    std::pair<std::string, std::string> pair{"src=\"" + xml_escape(name) + "\"",
                                             "src=\"" + std::string(kPageImagesHref) + image_ref_name(name) + "\""};
    // Scene break and ornament may use the same picture; one pair is enough for both.
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
  }
  return out;
}

// ---- The image list ----

std::string resolve_epub_image_source(std::string_view images_dir, std::string_view name) {
  if (images_dir.empty()) return platform::path_to_text_lossy(fs::path(std::string(name)));
  const fs::path dir{std::string(images_dir)};
  if (auto found = fonts::resolve_project_image_path(dir, name)) return platform::path_to_text_lossy(*found);
  return platform::path_to_text_lossy(dir / fonts::kAssetsDirName / fs::path(std::string(name)));
}

void add_epub_image(std::vector<EpubImageItem>& items, std::string_view images_dir, std::string_view name) {
  std::string archive_path = std::string(kEpubImagesFolder) + std::string(name);
  // The first entry for a name wins, so a picture used in many chapters is listed, read and packed
  // once.
  if (has_item(items, archive_path)) return;
  items.push_back({std::move(archive_path), resolve_epub_image_source(images_dir, name)});
}

// Lists each document's title picture and then the pictures in its content, and the style pictures
// last. Fades are only noted here; add_faded_copies has to run afterwards to turn them into items.
EpubImageList collect_epub_images(const std::vector<CompileDocument>& docs,
                                  const theme_config::ProjectStyleConfig& style, const shared::CompileMeta& meta,
                                  ExportTarget target, std::string_view images_dir) {
  const bool kindle = target == ExportTarget::Kindle;
  const auto& h = style.chapter_header;
  // Holds a value only for a Kindle book whose chapter pictures lie behind the heading at less
  // than full opacity; otherwise chapters need no faded copy.
  const std::optional<uint8_t> chapter_percent =
      kindle && h.chapter_image_position == "Background Cover" && h.bg_cover_image_opacity < 100
          ? std::optional<uint8_t>(h.bg_cover_image_opacity)
          : std::nullopt;
  const uint8_t part_opacity = style.special_pages.part.image_opacity;
  const std::optional<uint8_t> part_percent =
      kindle && part_opacity < 100 ? std::optional<uint8_t>(part_opacity) : std::nullopt;

  EpubImageList list;
  for (const CompileDocument& doc : docs) {
    if (doc.title_image_path && !doc.title_image_path->empty()) {
      const std::string name = image_path_file_name(*doc.title_image_path);
      if (!name.empty()) {
        add_epub_image(list.items, images_dir, name);
        const std::string& kind = doc.doc_type;
        // Pictures on these two kinds of page are shown as they are and get no faded copy.
        if (kind != "full_page_image" && kind != "title_page") {
          const std::optional<uint8_t> percent = kind == "part" ? part_percent : chapter_percent;
          // The original stays in the list as well; the faded copy gets a name of its own that
          // includes the percentage among its inputs.
          if (percent && is_fadeable_raster_image(name))
            list.fades.push_back({faded_image_file_name(name, *percent), name, *percent});
        }
      }
    }
    // The view moves forward past each match, so every src in the content is visited once and the
    // content itself is not changed.
    re2::StringPiece rest(doc.content);
    std::string name;
    while (re2::RE2::FindAndConsume(&rest, image_src_json_pattern(), &name)) add_epub_image(list.items, images_dir, name);
  }
  auto add_style_picture = [&](const std::string& stored) {
    if (stored.empty()) return;
    const std::string name = image_path_file_name(stored);
    if (!name.empty()) add_epub_image(list.items, images_dir, name);
  };
  // The custom path may still be set while another scene break style is chosen, and then the
  // picture is not packed.
  if (style.scene_break.style == theme_config::SceneBreakStyle::Custom) add_style_picture(style.scene_break.custom_path);
  add_style_picture(h.ornament_image);
  add_style_picture(meta.author_photo_path);
  return list;
}

void add_faded_copies(EpubImageList& list, std::string_view images_dir) {
  for (const ImageFadeEntry& fade : list.fades) {
    std::string archive_path = std::string(kEpubImagesFolder) + fade.faded_name;
    // Two chapters with the same picture and percentage note the same fade twice; the second one
    // stops here.
    if (has_item(list.items, archive_path)) continue;
    // The map entry must come before the next line, which moves the path away. prepare_epub_image
    // later looks up the percentage under this same path.
    list.fade_map[archive_path] = fade.percent;
    list.items.push_back({std::move(archive_path), resolve_epub_image_source(images_dir, fade.source_name)});
  }
}

// The first title page with a picture decides. If its stem is missing or not valid UTF-8, the
// search stops without a result and does not try a later title page.
std::optional<std::string> epub_cover_stem(const std::vector<CompileDocument>& docs) {
  for (const CompileDocument& doc : docs) {
    if (doc.doc_type != "title_page" || !doc.title_image_path || doc.title_image_path->empty()) continue;
    auto stem = stem_of(*doc.title_image_path);
    if (!stem || !platform::is_valid_utf8(*stem)) return std::nullopt;
    return stem;
  }
  return std::nullopt;
}

// The longest side in pixels that a picture may keep; 0 leaves the size alone, as capped_size
// reads it.
uint32_t epub_picture_cap(ExportTarget target) {
  switch (target) {
    case ExportTarget::Generic: return 1600;
    case ExportTarget::Kindle: return 1236;
    case ExportTarget::Apple: return 2048;
    case ExportTarget::Kobo: return 1264;
    case ExportTarget::Print: return 0;
  }
  // Reached only by a value outside the named targets, which gets the generic cap.
  return 1600;
}

uint32_t epub_cover_cap(ExportTarget target) { return target == ExportTarget::Print ? 0 : 2560; }

// The returned reader owns its copy of the folder name, so it can outlive the caller's string.
// Each call reads the file again; nothing is remembered between calls.
PictureSizeReader epub_picture_size_reader(std::string images_dir) {
  return [dir = std::move(images_dir)](std::string_view path) -> std::optional<PicturePixelSize> {
    const std::string name = image_path_file_name(path);
    if (name.empty()) return std::nullopt;
    auto bytes = read_picture_file(fs::path(resolve_epub_image_source(dir, name)));
    if (!bytes.ok()) return std::nullopt;
    // The header is enough in the usual case; the picture is opened in full only when no size can
    // be read from it.
    if (auto size = platform::picture_header_size(*bytes)) return PicturePixelSize{size->first, size->second};
    auto picture = platform::open_picture_bytes(std::move(*bytes));
    if (!picture.ok()) return std::nullopt;
    return PicturePixelSize{static_cast<uint32_t>(picture->width()), static_cast<uint32_t>(picture->height())};
  };
}

// ---- Preparation ----

std::optional<PreparedImage> prepare_epub_image(const ImagePrepContext& context, const EpubImageItem& item) {
  const std::string& archive = item.archive_path;
  // Compared by stem, without the extension, so any picture that shares the cover's stem gets the
  // cover cap.
  const uint32_t cap = stem_of(archive) == context.cover_stem ? context.cover_cap : context.picture_cap;

  auto read = read_picture_file(fs::path(item.source_path));
  if (!read.ok()) {
    // An unreadable picture does not fail the build: it is logged and the empty result tells the
    // caller that there is nothing to pack.
    log_unreadable(item.source_path, read.error());
    return std::nullopt;
  }
  std::string bytes = std::move(*read);
  const std::string ext = extension_of(archive);
  const std::string ext_lower = lower_ascii(ext);
  const std::string normalised = epub_image_extension(ext);

  if (auto fade = context.fade_map.find(archive); fade != context.fade_map.end()) {
    // If fading fails, the bytes stay as read and the picture goes on at full strength. The faded
    // result still passes through the size cap and encoding below.
    if (auto faded = fade_toward_white(bytes, fade->second, ext == "jpg")) bytes = std::move(*faded);
  }

  std::string out_ext = normalised;
  if (ext_lower == "svg") {
    // The drawing is written anew, so nothing a checker or a reader would
    // refuse goes into the book: the guard every drawing that comes in
    // passes. When that would leave out what it draws, a PNG drawn from the
    // rewrite stands in for it; when it cannot be drawn, it is left out.
    auto kept = platform::kept_drawing(bytes);
    if (!kept.ok() || kept->drawn) {
      const std::string why = kept.ok() ? "the rewrite would leave out " + kept->lost : kept.error();
      const std::string message = "WARNING: The picture " + item.source_path + " cannot go into the book as a drawing (" +
                                  why + (kept.ok() ? "); a drawn PNG copy stands in for it" : "); it was left out");
      std::fprintf(stderr, "[epub] %s\n", message.c_str());
      write_app_log("epub", message);
      // Without a rewrite there is nothing to pack. In the other case of this branch `kept` holds
      // the PNG copy, so just the extension has to change.
      if (!kept.ok()) return std::nullopt;
      out_ext = "png";
    }
    bytes = std::move(kept->bytes);
  } else if (ext_lower != "gif") {
    // A GIF never gets here and keeps its bytes. A picture that cannot be decoded or encoded also
    // keeps its bytes and its extension, without a message.
    if (auto decoded = decode_for_epub(bytes)) {
      if (auto encoded = reencode(*decoded, cap, ext_lower == "png")) {
        bytes = std::move(encoded->first);
        out_ext = std::move(encoded->second);
      }
    }
  }

  std::string name = archive;
  // The name changes only when the format did: "OEBPS/Images/map.webp" with JPEG bytes becomes
  // "OEBPS/Images/map.jpg". An extension that differs from the normalised one in spelling alone is
  // left as written.
  if (out_ext != normalised) {
    const size_t slash = archive.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string("OEBPS/Images") : archive.substr(0, slash);
    name = parent + "/" + stem_of(archive).value_or("img") + "." + out_ext;
  }
  return PreparedImage{std::move(name), std::move(bytes), std::move(out_ext)};
}

std::vector<std::optional<PreparedImage>> prepare_epub_images(const ImagePrepContext& context,
                                                              const std::vector<EpubImageItem>& items,
                                                              size_t workers) {
  const auto started = std::chrono::steady_clock::now();
  // The workers share `context` and only read it. An item that gives nothing is an empty optional
  // in the results, not an error.
  auto results = platform::parallel_map_ordered(
      items, workers, [&](const EpubImageItem& item) { return prepare_epub_image(context, item); });
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // The logged cap is the one for ordinary pictures; the cover may have used another.
  write_app_log("epub", "timing: optimized " + std::to_string(items.size()) + " image(s) in " +
                            typst_engine::duration_text(ms) + " (cap " + std::to_string(context.picture_cap) + "px)");
  return results;
}

// Gives the pair of hrefs for apply_image_renames, or nothing when the picture kept its name, so
// unchanged pictures cost no search through the pages.
std::optional<std::pair<std::string, std::string>> image_rename_hrefs(std::string_view archive_path,
                                                                      const PreparedImage& prepared) {
  const std::string old_name = strip_images_folder(archive_path);
  const std::string new_name = strip_images_folder(prepared.archive_name);
  if (old_name == new_name) return std::nullopt;
  return std::make_pair(std::string(kPageImagesHref) + old_name, std::string(kPageImagesHref) + new_name);
}

// Pairs are applied in order to the same text, so a later pair also sees what an earlier one
// wrote.
void apply_image_renames(std::string& page, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [from, to] : pairs)
    if (page.find(from) != std::string::npos) platform::replace_all(page, from, to);
}

void remove_image_references(std::string& page, std::string_view name) {
  // With an empty name the href would be the images folder itself, which names no picture.
  if (name.empty()) return;
  std::vector<std::string> hrefs{std::string(kPageImagesHref) + std::string(name)};
  // A page may hold the name as it is or in its escaped form. When the two are equal, one search
  // is enough.
  const std::string escaped = std::string(kPageImagesHref) + image_ref_name(name);
  if (escaped != hrefs.front()) hrefs.push_back(escaped);
  for (const std::string& href : hrefs) {
    remove_elements_naming(page, "\"" + href + "\"");
    remove_url_declarations(page, href);
  }
}

// ---- Preview pages ----

std::optional<ImageDataUrl> image_data_url_parts(const fs::path& base, std::string_view src) {
  // Only the last component counts, so any folders in `src` are dropped and the lookup uses the
  // bare name: "a/b/c.png" is looked up as "c.png".
  const std::string name = fs::path(std::string(src)).filename().string();
  if (name.empty()) return std::nullopt;
  const auto found = resolve_chapter_image_path(base, name);
  if (!found) return std::nullopt;
  auto bytes = read_picture_file(*found);
  if (!bytes.ok()) return std::nullopt;
  const size_t dot = name.rfind('.');
  // The media type follows from the name, not from the bytes; a name without an extension is taken
  // as png.
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string("png") : name.substr(dot + 1);
  return ImageDataUrl{fonts::base64_encode(*bytes), image_media_type(ext)};
}

// Only the alt text is escaped; the media type and the base64 text go in as they are.
std::string inline_data_url_img(std::string_view alt, const ImageDataUrl& data) {
  return "<img src=\"data:" + data.media_type + ";base64," + data.base64 + "\" alt=\"" + xml_escape(alt) + "\"/>";
}

std::optional<std::string> src_value_at(std::string_view page, size_t pos) {
  // `pos` is where src=" begins, and those are five characters. In <img src="a.png"/> pos is 5,
  // the value starts at 10 and the closing quote is at 15.
  const size_t start = pos + 5;
  // The test of `pos` itself also covers npos, for which the addition wraps around to 4 and would
  // otherwise look like a valid start.
  if (pos > page.size() || start > page.size()) return std::nullopt;
  const size_t quote = page.find('"', start);
  if (quote == std::string_view::npos) return std::nullopt;
  return std::string(page.substr(start, quote - start));
}

}  // namespace parvel::epub_builder
