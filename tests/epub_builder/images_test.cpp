// The pictures of an EPUB book: the image list, pruning, faded copies, the
// preparation of each picture (read back through the picture layer), the
// renames and the pieces of preview pages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <regex>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "build_fixture.hpp"
#include "epub_builder/body.hpp"
#include "epub_builder/images.hpp"
#include "epub_builder/pages.hpp"
#include "fonts/builtin.hpp"
#include "json/value.hpp"
#include "picture_fixtures.hpp"

namespace {

using namespace parvel;
using namespace parvel::epub_builder;
using compile::CompileDocument;
using shared::ExportTarget;
using epub_test::jpeg_of;
using epub_test::png_of;
using epub_test::webp_of;
namespace fs = std::filesystem;
namespace pp = parvel::platform;

// Sixty-four copies of one character, a dot and the extension: stored('a', "png") is 68 characters
// long. A separate letter for each picture keeps names distinct and makes a failed comparison easy
// to trace.
std::string stored(char c, const std::string& ext) { return std::string(64, c) + "." + ext; }

// The id doubles as the title. No image (nullopt) and an empty image path are different inputs:
// CoverStemAndCaps passes the empty string to see that such a title page is passed over.
CompileDocument doc_with(std::string id, std::string kind, std::optional<std::string> image,
                         std::string content = "") {
  CompileDocument d;
  d.id = std::move(id);
  d.title = d.id;
  d.doc_type = std::move(kind);
  d.title_image_path = std::move(image);
  d.content = std::move(content);
  return d;
}

// The source is pasted into the JSON unescaped, so callers must pass names without quotes or
// backslashes.
std::string image_node(const std::string& src) {
  return R"({"type":"image","attrs":{"src":")" + src + R"("}})";
}
// Takes nodes already joined with commas. The text has no spaces, which matters where pruned
// content is compared character by character.
std::string content_of(const std::string& nodes) { return R"({"type":"doc","content":[)" + nodes + "]}"; }

// Keeps the list's order and its repeats, so comparing the result checks position and duplicates
// as well as membership.
std::vector<std::string> archive_paths(const std::vector<EpubImageItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.archive_path);
  return out;
}

// A project folder with pictures in its assets folder.
struct Project {
  // Must stay the first member: members are initialised in declaration order, and dir and assets
  // are built from tmp.path.
  test_support::TempDir tmp;
  // One level below the temporary folder, so that a test can place a file beside the project and
  // still have it cleaned up.
  fs::path dir = tmp.path / "book";
  fs::path assets = dir / ".parvel-assets";
  Project() { fs::create_directories(assets); }
  void add(const std::string& name, const std::string& bytes) const { epub_test::write_bytes(assets / name, bytes); }
  // The project folder as text, not its assets folder. Functions that take this string find
  // .parvel-assets below it themselves.
  std::string text() const { return dir.string(); }
};

// What the encoded bytes really hold: the format is sniffed from the bytes and the rest comes from
// the decoded picture, so a misleading file name cannot hide a wrong result.
struct Decoded {
  pp::PictureFormat format;
  int width, height, bands;
  VipsBandFormat sample;
};
Decoded read_back(const std::string& bytes) {
  auto pic = pp::decode_picture(bytes);
  EXPECT_TRUE(pic.ok()) << (pic.ok() ? "" : pic.error());
  // The failure is already recorded, and EXPECT does not stop the test. Zeros are returned so that
  // the caller's comparisons fail too instead of reading a picture that is not there.
  if (!pic.ok()) return {pp::PictureFormat::Unknown, 0, 0, 0, VIPS_FORMAT_NOTSET};
  return {pp::sniff_picture(bytes), pic->width(), pic->height(), pic->bands(), vips_image_get_format(pic->raw())};
}

// The first pixel's samples of a decoded 8-bit picture.
std::vector<int> first_pixel(const std::string& bytes) {
  auto pic = pp::decode_picture(bytes);
  EXPECT_TRUE(pic.ok());
  if (!pic.ok()) return {};
  auto px = pp::picture_pixels(*pic);
  std::vector<int> out;
  // Samples are stored pixel by pixel, so the first bands() bytes are the first pixel. Going
  // through uint8_t keeps values above 127 positive even when read from a signed char: 204 would
  // otherwise come out as -52.
  for (int b = 0; b < pic->bands(); ++b) out.push_back(static_cast<uint8_t>((*px)[b]));
  return out;
}

// A PNG whose header claims w × h pixels (checksum mended) over a few real
// pixels' data.
std::string png_claiming(uint32_t w, uint32_t h) {
  // A PNG opens with an 8-byte signature, then the header chunk: its length at 8, the type IHDR at
  // 12, width at 16, height at 20, five more bytes, and the checksum at 29. The offsets below
  // follow from this.
  std::string png = png_of(4, 4);
  for (int i = 0; i < 4; ++i) {
    // PNG numbers are big-endian, so the shifts run 24, 16, 8, 0. A width of 11000 is written as
    // the bytes 00 00 2A F8.
    png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum covers the chunk's type and data but not its length: bytes 12 to 28, that is 4 +
  // 13. Without the mending, a decoder could reject the picture for its checksum before its
  // claimed size came into play.
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(png[i]);
    // Subtracting the low bit from zero gives all ones when the bit is set and zero when it is
    // not, so the polynomial is mixed in only for set bits, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// Source and archive name are given apart, so a test can make a faded or differently named copy
// from one file. The archive folder is put in front here, so keys in ctx.fade_map need the same
// prefix to be found. A missing result counts as a failure, but an empty picture is returned and
// the test goes on.
PreparedImage prepare(const ImagePrepContext& ctx, const fs::path& source, const std::string& archive_name) {
  auto out = prepare_epub_image(ctx, {"OEBPS/Images/" + archive_name, source.string()});
  EXPECT_TRUE(out.has_value()) << archive_name;
  return out.value_or(PreparedImage{});
}

// ---- Reference patterns ----

// A picture's name is taken whatever it is, with the folders before it left
// off; addresses, names going up a folder and names a page or the package
// would have to escape are not.
TEST(EpubImagePatterns, MatchPictureNamesNotAddresses) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e.jpg";
  struct Case {
    std::string src;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {stored('a', "png"), stored('a', "png")},
      {uuid, uuid},
      {std::string(64, 'A') + ".PNG", std::string(64, 'A') + ".PNG"},
      {"cover.png", "cover.png"},
      {"Images/pic.png", "pic.png"},
      {"assets/2024/photo_2.jpeg", "photo_2.jpeg"},
      {"https://example.com/" + stored('a', "png"), std::nullopt},
      {"data:image/png;base64,AAAA", std::nullopt},
      {"../Images/pic.png", std::nullopt},
      {"/home/ann/pic.png", std::nullopt},
      {"my picture.png", std::nullopt},
      {"a&b.png", std::nullopt},
      {"noextension", std::nullopt},
  };
  // Each source goes through both patterns, the one for JSON and the one for markup, and they must
  // agree. A nullopt name means that neither may match, not even on a part of the source.
  for (const auto& c : cases) {
    std::string found;
    // The spaces around the colon are deliberate input: stored JSON need not be compact, and the
    // pattern has to allow for that.
    EXPECT_EQ(re2::RE2::PartialMatch("{\"src\" :  \"" + c.src + "\"}", image_src_json_pattern(), &found),
              c.name.has_value())
        << c.src;
    if (c.name) EXPECT_EQ(found, *c.name) << c.src;
    std::string attr;
    // Cleared so that the name captured by the JSON pattern cannot satisfy the second comparison.
    found.clear();
    EXPECT_EQ(re2::RE2::PartialMatch("<img src=\"" + c.src + "\"/>", image_ref_attr_pattern(), &attr, &found),
              c.name.has_value())
        << c.src;
    if (c.name) EXPECT_EQ(found, *c.name) << c.src;
  }
  std::string attr, name;
  // The attribute is captured first and the file name second. An SVG image must yield the whole
  // "xlink:href", not just its "href" ending.
  ASSERT_TRUE(re2::RE2::PartialMatch("<image xlink:href=\"" + uuid + "\"/>", image_ref_attr_pattern(), &attr, &name));
  EXPECT_EQ(attr, "xlink:href");
  EXPECT_EQ(name, uuid);
  // A note's body is JSON held in a text: its pictures are found there too.
  ASSERT_TRUE(re2::RE2::PartialMatch(R"({"noteContent":"{\"type\":\"image\",\"attrs\":{\"src\":\"Images/n.png\"}}"})",
                                     image_src_json_pattern(), &name));
  // In the nested JSON each quote follows a backslash. The pattern must step over the backslashes
  // without letting one into the captured name.
  EXPECT_EQ(name, "n.png");
}

// ---- The image list ----

TEST(EpubImageList, EachPictureOnceAtItsFirstPlace) {
  const std::string shared_pic = stored('b', "png"), own = stored('c', "jpg"), later = stored('d', "webp");
  // A document's title picture comes before the pictures in its content. shared_pic turns up three
  // times, the last time behind a folder, yet is listed once, at the place where document 1 names
  // it.
  std::vector<CompileDocument> docs{
      doc_with("1", "chapter", own, content_of(image_node(shared_pic))),
      doc_with("2", "chapter", std::nullopt, content_of(image_node(later) + "," + image_node(shared_pic))),
      doc_with("3", "chapter", "folder/" + shared_pic, content_of(image_node(std::string(64, 'E') + ".png"))),
  };
  theme_config::ProjectStyleConfig style;
  shared::CompileMeta meta;
  const auto list = collect_epub_images(docs, style, meta, ExportTarget::Generic, "");
  // The archive folder is flat, so "folder/" disappears, while the upper-case name keeps its case.
  EXPECT_EQ(archive_paths(list.items), (std::vector<std::string>{"OEBPS/Images/" + own, "OEBPS/Images/" + shared_pic,
                                                                 "OEBPS/Images/" + later,
                                                                 "OEBPS/Images/" + std::string(64, 'E') + ".png"}));
  EXPECT_EQ(list.items[0].source_path, own) << "without an images folder the source is the bare name";
  EXPECT_TRUE(list.fades.empty());
}

TEST(EpubImageList, StylePicturesFollowTheDocuments) {
  Project p;
  theme_config::ProjectStyleConfig style;
  style.scene_break.style = theme_config::SceneBreakStyle::Custom;
  style.scene_break.custom_path = stored('1', "png");
  style.chapter_header.ornament_image = stored('2', "png");
  shared::CompileMeta meta;
  meta.author_photo_path = stored('3', "jpg");
  std::vector<CompileDocument> docs{doc_with("1", "chapter", stored('4', "png"))};
  const auto list = collect_epub_images(docs, style, meta, ExportTarget::Generic, p.text());
  // The order is part of the check: the document's picture, then the scene break, the header
  // ornament and the author photo.
  EXPECT_EQ(archive_paths(list.items),
            (std::vector<std::string>{"OEBPS/Images/" + stored('4', "png"), "OEBPS/Images/" + stored('1', "png"),
                                      "OEBPS/Images/" + stored('2', "png"), "OEBPS/Images/" + stored('3', "jpg")}));
  EXPECT_EQ(list.items[0].source_path, (p.assets / stored('4', "png")).string())
      << "a missing file is looked for in the assets folder";
  // The custom path is still set but no longer used by the chosen style, so the four pictures
  // become three.
  style.scene_break.style = theme_config::SceneBreakStyle::Fleuron;
  EXPECT_EQ(collect_epub_images(docs, style, meta, ExportTarget::Generic, p.text()).items.size(), 3u);
}

TEST(EpubImageList, FadedCopiesForKindleBackgrounds) {
  theme_config::ProjectStyleConfig style;
  style.chapter_header.chapter_image_position = "Background Cover";
  style.chapter_header.bg_cover_image_opacity = 40;
  // Parts have an opacity of their own. The same background used by a chapter and a part therefore
  // needs two copies, at 40 and at 60 percent.
  style.special_pages.part.image_opacity = 60;
  shared::CompileMeta meta;
  const std::string bg = stored('a', "png"), photo = stored('b', "jpeg"), gif = stored('c', "gif");
  // The title page, the full-page image and the GIF chapter are here to yield no fade. Chapters c1
  // and c2 share one picture so that duplicates arise.
  std::vector<CompileDocument> docs{
      doc_with("t", "title_page", stored('d', "png")),
      doc_with("f", "full_page_image", stored('e', "png")),
      doc_with("c1", "chapter", bg),
      doc_with("c2", "chapter", bg),
      doc_with("p1", "part", bg),
      doc_with("c3", "chapter", photo),
      doc_with("c4", "chapter", gif),
  };
  for (ExportTarget t : {ExportTarget::Generic, ExportTarget::Apple, ExportTarget::Kobo, ExportTarget::Print})
    EXPECT_TRUE(collect_epub_images(docs, style, meta, t, "").fades.empty());

  auto list = collect_epub_images(docs, style, meta, ExportTarget::Kindle, "");
  const std::string a = std::string(64, 'a'), b = std::string(64, 'b');
  // A copy's name is the stem, "-fade", the percent and an extension, with jpeg shortened to jpg.
  // This list still holds the entry from c1 and the equal one from c2; duplicates go only in
  // add_faded_copies.
  EXPECT_EQ(list.fades, (std::vector<ImageFadeEntry>{{a + "-fade40.png", bg, 40},
                                                     {a + "-fade40.png", bg, 40},
                                                     {a + "-fade60.png", bg, 60},
                                                     {b + "-fade40.jpg", photo, 40}}));
  // Taken before the call because the copies are appended: index `before` is then the first of
  // them.
  const size_t before = list.items.size();
  add_faded_copies(list, "");
  EXPECT_EQ(list.items.size(), before + 3) << "one copy per name and percent";
  EXPECT_EQ(list.items[before].archive_path, "OEBPS/Images/" + a + "-fade40.png");
  EXPECT_EQ(list.items[before].source_path, bg) << "the copy is made from the unfaded file";
  // Keyed by the full archive path, the same text that preparation is given for each item, which
  // is how a copy is told from its unfaded original.
  EXPECT_EQ(list.fade_map, (ImageFadeMap{{"OEBPS/Images/" + a + "-fade40.png", 40},
                                         {"OEBPS/Images/" + a + "-fade60.png", 60},
                                         {"OEBPS/Images/" + b + "-fade40.jpg", 40}}));

  // The position setting governs chapters only. The list is collected afresh, so nothing from the
  // copies added above remains.
  style.chapter_header.chapter_image_position = "Above Title";
  list = collect_epub_images(docs, style, meta, ExportTarget::Kindle, "");
  ASSERT_EQ(list.fades.size(), 1u) << "only the part page fades now";
  EXPECT_EQ(list.fades[0].percent, 60);
}

TEST(EpubImageList, CoverStemAndCaps) {
  // The chapter comes first but is no title page, and the first title page has an empty path, so
  // the second one gives the stem. Folder and last extension are dropped: "covers/front.cover.png"
  // becomes "front.cover".
  std::vector<CompileDocument> docs{doc_with("c", "chapter", "x.png"), doc_with("t", "title_page", ""),
                                    doc_with("t2", "title_page", "covers/front.cover.png")};
  EXPECT_EQ(epub_cover_stem(docs), "front.cover");
  EXPECT_EQ(epub_cover_stem({doc_with("c", "chapter", "x.png")}), std::nullopt);
  // The caps limit the longer side in pixels. Zero for print means no limit: WorkedOutcomes passes
  // a 3000 × 2000 picture through a cap of 0 unchanged.
  const std::pair<ExportTarget, uint32_t> caps[] = {{ExportTarget::Generic, 1600},
                                                     {ExportTarget::Kindle, 1236},
                                                     {ExportTarget::Apple, 2048},
                                                     {ExportTarget::Kobo, 1264},
                                                     {ExportTarget::Print, 0}};
  for (auto [t, cap] : caps) {
    EXPECT_EQ(epub_picture_cap(t), cap);
    EXPECT_EQ(epub_cover_cap(t), t == ExportTarget::Print ? 0u : 2560u);
  }
}

// ---- Pruning ----

TEST(EpubImagePruning, UnusablePicturesLeaveTheDocuments) {
  Project p;
  const std::string good = stored('a', "png"), broken = stored('b', "png"), missing = stored('c', "png");
  p.add(good, png_of(4, 4));
  // Starts with the genuine 8-byte PNG signature, so a check of the opening bytes alone would
  // accept it. It is expected to be pruned below.
  p.add(broken, "\x89PNG\r\n\x1a\nnot really");
  p.add("cover.png", "plain text");

  // An empty result drops the whole document, so a caller has to test it before use. The chapter
  // further down, by contrast, loses its picture and stays.
  auto cover = prune_missing_document_images(p.text(), doc_with("parvel-cover", "title_page", "cover.png"));
  EXPECT_FALSE(cover.has_value()) << "a cover that is not a picture drops the synthetic cover";
  EXPECT_FALSE(prune_missing_document_images(p.text(), doc_with("parvel-cover", "title_page", "gone.png")));
  auto kept_cover = prune_missing_document_images(p.text(), doc_with("parvel-cover", "title_page", good));
  ASSERT_TRUE(kept_cover);
  EXPECT_EQ(kept_cover->title_image_path, good);

  // The broken picture sits inside a block quote to see that pruning descends into nested nodes
  // and leaves the good sibling beside it.
  const std::string nested = R"({"type":"blockquote","content":[)" + image_node(broken) + "," +
                             image_node(good) + R"(]})";
  const std::string content = content_of(image_node(missing) + "," + nested + R"(,{"type":"paragraph"})");
  auto chapter = prune_missing_document_images(p.text(), doc_with("ch", "chapter", missing, content));
  ASSERT_TRUE(chapter);
  EXPECT_EQ(chapter->title_image_path, std::nullopt) << "a missing background only clears the chapter's picture";
  // The first node disappears together with its comma, and the rest is written in the same key
  // order without spaces. The comparison is on text, so a change in how the JSON is written shows
  // up here.
  EXPECT_EQ(chapter->content, content_of(R"({"type":"blockquote","content":[)" + image_node(good) +
                                         R"(]},{"type":"paragraph"})"));

  // The uneven spacing would be lost if the content were parsed and written again, so equality
  // proves that the original text was handed back. It also has an "image" key without any image
  // node.
  const std::string untouched = R"({"type": "doc", "content": [ {"type":"paragraph"} ], "image": 1})";
  EXPECT_EQ(prune_missing_document_images(p.text(), doc_with("x", "chapter", std::nullopt, untouched))->content,
            untouched)
      << "nothing removed: the stored text stays as written";
  // Content that does not parse is passed on as it stands rather than emptied or dropped.
  const std::string bad_json = R"({"type":"image" broken)";
  EXPECT_EQ(prune_missing_document_images(p.text(), doc_with("x", "chapter", std::nullopt, bad_json))->content,
            bad_json);
}

TEST(EpubImagePruning, UsableMeansFoundAndAPicture) {
  Project p;
  p.add("a.png", png_of(2, 2));
  p.add("b.gif", epub_test::kGif);
  p.add("c.svg", epub_test::kSvg);
  // The extension says PNG but the bytes do not, so d.png has to fail just as the absent e.png
  // does.
  p.add("d.png", "nope");
  EXPECT_TRUE(image_src_is_usable(p.text(), "a.png"));
  EXPECT_TRUE(image_src_is_usable(p.text(), "../../somewhere/a.png")) << "the last component names the file";
  EXPECT_TRUE(image_src_is_usable(p.text(), "b.gif"));
  EXPECT_TRUE(image_src_is_usable(p.text(), "c.svg"));
  EXPECT_FALSE(image_src_is_usable(p.text(), "d.png"));
  EXPECT_FALSE(image_src_is_usable(p.text(), "e.png"));
  EXPECT_FALSE(image_src_is_usable(p.text(), ""));
}

TEST(EpubImagePruning, HostileStylePicturesStayOutside) {
  Project p;
  // A sentinel picture beside the project folder, and system files.
  epub_test::write_bytes(p.tmp.path / "outside.png", png_of(3, 3));
  const std::string ornament = stored('9', "png");
  p.add(ornament, png_of(5, 5));
  theme_config::ProjectStyleConfig style;
  style.scene_break.style = theme_config::SceneBreakStyle::Custom;
  style.scene_break.custom_path = "../../../etc/passwd";
  style.chapter_header.ornament_image = "/etc/hosts";
  shared::CompileMeta meta;
  // This picture exists and decodes, so it is refused purely for where it lies. The two settings
  // above try a path that climbs out and an absolute one.
  meta.author_photo_path = (p.tmp.path / "outside.png").string();
  // Changes style and meta in place. It has to run before pages are written or pictures collected,
  // since both read these same settings.
  confine_style_pictures(style, meta, p.text());
  EXPECT_EQ(style.scene_break.custom_path, "");
  EXPECT_EQ(style.chapter_header.ornament_image, "");
  EXPECT_EQ(meta.author_photo_path, "") << "a picture outside the image folders is not the project's";
  epub_test::reset_build();
  bool first = false;
  // The scene break style is still Custom, now with an empty path. The page must then hold a plain
  // break, not an img element without a source.
  EXPECT_EQ(write_node_xhtml(epub_test::node_of(R"({"type":"horizontalRule"})"), style, first, false),
            "\n  <div class=\"scene-break\">&#160;</div>")
      << "the glyph stands in";
  EXPECT_TRUE(collect_epub_images({}, style, meta, ExportTarget::Generic, p.text()).items.empty());

  // The folder does not exist for this project, but the last component names a picture in its
  // assets, so the setting is reduced to that bare name.
  style.chapter_header.ornament_image = "/home/someone/" + ornament;
  style.scene_break.custom_path = ornament;
  confine_style_pictures(style, meta, p.text());
  EXPECT_EQ(style.chapter_header.ornament_image, ornament) << "kept by its file name";
  EXPECT_EQ(style.scene_break.custom_path, ornament);
  // Both settings now name the same ornament, so one item is expected, not two.
  const auto list = collect_epub_images({}, style, meta, ExportTarget::Generic, p.text());
  ASSERT_EQ(list.items.size(), 1u);
  // The resolved path is compared, since a symbolic link in the temporary folder's own path would
  // otherwise make two strings for one file. Compare StylePicturesFollowTheDocuments, where a file
  // that is absent is given by its plain path.
  EXPECT_EQ(list.items[0].source_path, fs::canonical(p.assets / ornament).string());

  EXPECT_TRUE(style_picture_hrefs(style).empty()) << "stored names are pointed by the reference pass";

  p.add("flourish.png", png_of(6, 2));
  // A plain name, unlike the 64-character ones, so style_picture_hrefs has to supply its page
  // address. The "../" is dropped because the file name is found in the assets.
  style.scene_break.custom_path = "../flourish.png";
  confine_style_pictures(style, meta, p.text());
  ASSERT_EQ(style.scene_break.custom_path, "flourish.png");
  // The page is first written with the setting's bare name. The rename pass then turns it into
  // ../Images/flourish.png, so the two calls cannot change places.
  std::string page = write_node_xhtml(epub_test::node_of(R"({"type":"horizontalRule"})"), style, first, false);
  apply_image_renames(page, style_picture_hrefs(style));
  EXPECT_EQ(page, "\n  <div class=\"scene-break\"><img src=\"../Images/flourish.png\" alt=\"\" "
                  "class=\"scene-break-img\"/></div>");

  confine_style_pictures(style, meta, "");
  EXPECT_EQ(style.scene_break.custom_path, "") << "without an images folder nothing is read";
}

// ---- Preparation ----

class EpubImagePrep : public ::testing::Test {
 protected:
  Project p;
  // In order: the cover's file stem, the cover cap, the cap for other pictures, and the fade map.
  // The numbers match the caps of the generic target.
  ImagePrepContext generic{std::nullopt, 2560, 1600, {}};
  // Returns the written file's path, so that adding and preparing fit in one expression.
  fs::path add(const std::string& name, const std::string& bytes) {
    p.add(name, bytes);
    return p.assets / name;
  }
};

TEST_F(EpubImagePrep, WorkedOutcomes) {
  const std::string photo_png = png_of(3000, 2000);
  auto big = prepare(generic, add("photo.png", photo_png), "photo.png");
  EXPECT_EQ(big.archive_name, "OEBPS/Images/photo.png");
  EXPECT_EQ(big.extension, "png");
  auto d = read_back(big.bytes);
  EXPECT_EQ(d.format, pp::PictureFormat::Png);
  // The longer side shrinks to the cap and the other follows: 2000 × 1600 / 3000 = 1066.7, rounded
  // to 1067.
  EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(1600, 1067));

  ImagePrepContext print{std::string("photo"), 0, 0, {}};
  d = read_back(prepare(print, p.assets / "photo.png", "photo.png").bytes);
  EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(3000, 2000)) << "print scales nothing, cover included";

  ImagePrepContext cover{std::string("photo"), 2560, 1600, {}};
  d = read_back(prepare(cover, p.assets / "photo.png", "photo.png").bytes);
  // The same sum with the cover cap: 2000 × 2560 / 3000 = 1706.7, rounded to 1707.
  EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(2560, 1707)) << "the cover cap goes by file stem";
  cover.fade_map["OEBPS/Images/photo-fade40.png"] = 40;
  // The source is still photo.png. The stem compared with the cover's comes from the archive name,
  // and "photo-fade40" is not "photo".
  d = read_back(prepare(cover, p.assets / "photo.png", "photo-fade40.png").bytes);
  EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(1600, 1067)) << "its faded copy has the picture cap";

  ImagePrepContext exact{std::nullopt, 3000, 3000, {}};
  d = read_back(prepare(exact, p.assets / "photo.png", "photo.png").bytes);
  EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(3000, 2000)) << "a cap equal to the longer side";

  struct Case {
    std::string name;
    std::string bytes;
    std::string archive_name, extension;
    pp::PictureFormat format;
  };
  // Bands decide what a WebP becomes: three give JPEG, four need PNG for the alpha. The PNG with
  // alpha stored as alpha.jpg is renamed to match its content. Otherwise the name keeps its
  // spelling and case, while the extension field is normalised: photo.jpeg has "jpg".
  const Case cases[] = {
      {"photo.jpeg", jpeg_of(1000, 800), "photo.jpeg", "jpg", pp::PictureFormat::Jpeg},
      {"photo.webp", webp_of(40, 30, 3), "photo.jpg", "jpg", pp::PictureFormat::Jpeg},
      {"clear.webp", webp_of(40, 30, 4), "clear.png", "png", pp::PictureFormat::Png},
      {"PHOTO.PNG", png_of(30, 20), "PHOTO.PNG", "png", pp::PictureFormat::Png},
      {"PHOTO.JPG", jpeg_of(30, 20), "PHOTO.JPG", "jpg", pp::PictureFormat::Jpeg},
      {"alpha.jpg", png_of(30, 20, 4, 10, 128), "alpha.png", "png", pp::PictureFormat::Png},
      {"noext", png_of(8, 8), "noext", "png", pp::PictureFormat::Png},
  };
  for (const Case& c : cases) {
    auto out = prepare(generic, add(c.name, c.bytes), c.name);
    EXPECT_EQ(out.archive_name, "OEBPS/Images/" + c.archive_name) << c.name;
    EXPECT_EQ(out.extension, c.extension) << c.name;
    // Sniffed from the output, so a picture that was merely renamed without being converted would
    // fail.
    EXPECT_EQ(pp::sniff_picture(out.bytes), c.format) << c.name;
  }

  // A drawing goes as written anew, under its own name.
  auto drawing = prepare(generic, add("logo.svg", epub_test::kSvg), "logo.svg");
  // Compared in full, so the XML declaration, both namespaces and the closing newline are fixed by
  // this test.
  EXPECT_EQ(drawing.bytes,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"4\" height=\"4\"/>\n");
  EXPECT_EQ(drawing.archive_name, "OEBPS/Images/logo.svg");
  EXPECT_EQ(drawing.extension, "svg");

  // Kept as read: GIF never decoded, undecodable bytes, other formats.
  const Case kept[] = {
      {"logo.gif", epub_test::kGif, "logo.gif", "gif", {}},
      {"scan.tiff", std::string("II*\0 broken tiff", 16), "scan.tiff", "jpg", {}},
      {"broken.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "broken.png", "png", {}},
      {"old.bmp", std::string("BM") + std::string(60, '\0'), "old.bmp", "jpg", {}},
      {"huge.png", png_claiming(11000, 10000), "huge.png", "png", {}},
      {"vast.jpg", png_claiming(60000, 60000), "vast.jpg", "jpg", {}},
  };
  // The format field stays unset because the bytes themselves are compared. huge.png claims 11000
  // × 10000, or 110 million pixels, and vast.jpg 3.6 billion, over the data of a 4 × 4 picture;
  // both must come back unchanged. The extension field need not follow the name: scan.tiff and
  // old.bmp both report "jpg".
  for (const Case& c : kept) {
    auto out = prepare(generic, add(c.name, c.bytes), c.name);
    EXPECT_EQ(out.bytes, c.bytes) << c.name;
    EXPECT_EQ(out.archive_name, "OEBPS/Images/" + c.archive_name) << c.name;
    EXPECT_EQ(out.extension, c.extension) << c.name;
  }
}

TEST_F(EpubImagePrep, PngKeepsItsDecodedLayout) {
  auto wide = read_back(prepare(generic, add("deep.png", epub_test::png16_of(20, 10)), "deep.png").bytes);
  EXPECT_EQ(wide.sample, VIPS_FORMAT_USHORT) << "16 bits per sample stay";
  EXPECT_EQ(wide.bands, 3);
  auto grey = read_back(prepare(generic, add("ga.png", png_of(20, 10, 2, 90, 40)), "ga.png").bytes);
  EXPECT_EQ(grey.bands, 2) << "grey with alpha stays grey with alpha";
  EXPECT_EQ(grey.sample, VIPS_FORMAT_UCHAR);
  auto grey_big = read_back(prepare(generic, add("gb.png", png_of(2000, 100, 1, 90)), "gb.png").bytes);
  // 100 × 1600 / 2000 = 80. The single band shows that scaling does not widen grey to RGB.
  EXPECT_EQ(std::make_tuple(grey_big.width, grey_big.height, grey_big.bands), std::make_tuple(1600, 80, 1));
}

TEST_F(EpubImagePrep, FadingTowardWhite) {
  const std::string a = "OEBPS/Images/";
  ImagePrepContext ctx = generic;
  // Keys are complete archive paths. The percent comes from the map, not from the name:
  // "grey-over.png" has no number in its name and still fades by its entry.
  ctx.fade_map = {{a + "white-fade40.png", 40}, {a + "grey-fade40.png", 40}, {a + "grey-fade40.jpg", 40},
                  {a + "grey-over.png", 120}, {a + "clear-fade50.png", 50}, {a + "strange-fade40.png", 40}};
  const fs::path white = add("white.png", png_of(20, 20, 3, 255));
  const fs::path grey = add("grey.png", png_of(20, 20, 3, 128));
  // The source has three bands, but a faded PNG comes out with four, its alpha fully opaque. White
  // has nothing to fade toward and stays 255.
  EXPECT_EQ(first_pixel(prepare(ctx, white, "white-fade40.png").bytes), (std::vector<int>{255, 255, 255, 255}));
  // 128 × 0.4 + 255 × 0.6 = 204.2
  EXPECT_EQ(first_pixel(prepare(ctx, grey, "grey-fade40.png").bytes), (std::vector<int>{204, 204, 204, 255}));
  EXPECT_EQ(first_pixel(prepare(ctx, grey, "grey-over.png").bytes), (std::vector<int>{128, 128, 128, 255}))
      << "above 100 percent counts as 100";
  // The source is black with alpha 77. At 50 percent the colour is 0 × 0.5 + 255 × 0.5 = 127.5;
  // cutting off the fraction would give 127.
  EXPECT_EQ(first_pixel(prepare(ctx, add("clear.png", png_of(4, 4, 4, 0, 77)), "clear-fade50.png").bytes),
            (std::vector<int>{128, 128, 128, 77}))
      << "alpha unchanged; 127.5 rounds away from zero";

  // The source is a PNG, and the copy must still come out as JPEG, in keeping with its .jpg
  // archive name.
  auto jpeg = prepare(ctx, grey, "grey-fade40.jpg");
  EXPECT_EQ(jpeg.archive_name, a + "grey-fade40.jpg");
  EXPECT_EQ(pp::sniff_picture(jpeg.bytes), pp::PictureFormat::Jpeg) << "a faded .jpg copy is JPEG twice over";
  // JPEG is lossy, so the faded value of 204.2 is allowed to be off by two.
  for (int v : first_pixel(jpeg.bytes)) EXPECT_NEAR(v, 204, 2);

  const std::string junk = "not a picture";
  // An entry in the fade map does not turn an undecodable file into an error: the bytes are kept,
  // unfaded.
  EXPECT_EQ(prepare(ctx, add("strange.png", junk), "strange-fade40.png").bytes, junk) << "undecodable: as read";
}

TEST_F(EpubImagePrep, UnreadableSourceIsReportedAndLeftOut) {
  const fs::path& log = epub_test::test_app_log();
  const fs::path gone = p.assets / "gone.png";
  // Googletest allows one stderr capture at a time, so each capture here is closed by
  // GetCapturedStderr before the next begins.
  testing::internal::CaptureStderr();
  auto out = prepare_epub_image(generic, {"OEBPS/Images/gone.png", gone.string()});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(out.has_value());
  const std::string line = "WARNING: Could not read image " + gone.string() + ": ";
  // rfind with position 0 looks only at the start of the text, which makes this a starts-with
  // check. The reason after the last colon is left open.
  EXPECT_EQ(err.rfind("[epub] " + line, 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  // The same warning must reach both stderr and the application log.
  EXPECT_NE(test_support::slurp(log).find("[epub] " + line), std::string::npos);

  const fs::path pipe = p.assets / "pipe.png";
  // Opening a pipe for reading waits until someone writes to it, and here nobody does. Code that
  // failed to check the file type first would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(prepare_epub_image(generic, {"OEBPS/Images/pipe.png", pipe.string()})) << "a pipe is never read";
  EXPECT_NE(testing::internal::GetCapturedStderr().find(pipe.string() + ": not a regular file"), std::string::npos);
}

TEST_F(EpubImagePrep, RunKeepsOrderAndLogsItsTiming) {
  const fs::path& log = epub_test::test_app_log();
  std::vector<EpubImageItem> items;
  for (int i = 0; i < 9; ++i) {
    // The formats rotate: p0.webp, p1.png, p2.jpg and so on. Each width is 30 + i, so a result can
    // be matched to its place after the parallel run.
    const std::string name = "p" + std::to_string(i) + (i % 3 == 0 ? ".webp" : i % 3 == 1 ? ".png" : ".jpg");
    const std::string bytes = i % 3 == 0 ? webp_of(30 + i, 20, 3) : i % 3 == 1 ? png_of(30 + i, 20) : jpeg_of(30 + i, 20);
    items.push_back({"OEBPS/Images/" + name, add(name, bytes).string()});
  }
  // Its slot must stay in the results as an empty entry. Dropping it would break the pairing by
  // index between items and results that a build relies on.
  items.push_back({"OEBPS/Images/missing.png", (p.assets / "missing.png").string()});
  // The missing file causes a warning in each run; capturing keeps these out of the test output.
  testing::internal::CaptureStderr();
  const auto parallel = prepare_epub_images(generic, items, 4);
  const auto sequential = prepare_epub_images(generic, items, 1);
  testing::internal::GetCapturedStderr();
  // An ASSERT, because the loop below indexes the results by item number.
  ASSERT_EQ(parallel.size(), items.size());
  // Compares the prepared bytes too, so neither the order nor the encoding may depend on the
  // number of workers.
  EXPECT_EQ(parallel, sequential);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(read_back(parallel[i]->bytes).width, int(30 + i));
  EXPECT_FALSE(parallel.back().has_value());
  const std::string text = test_support::slurp(log);
  // The count of 10 includes the missing picture: it covers the items handed in, not those that
  // succeeded. The duration may be in s or ms, as it varies between runs.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\[epub\] timing: optimized 10 image\(s\) in [0-9.]+m?s \(cap 1600px\))")))
      << text;
}

// ---- Renames and missing pictures in pages ----

TEST(EpubImageRenames, PairsAndReplacement) {
  const std::string webp = stored('a', "webp"), jpg = stored('a', "jpg");
  // The middle field, the prepared bytes, is left empty because a rename depends on the names
  // alone. Archive paths are turned into addresses as seen from a page, hence "../Images/".
  auto pair = image_rename_hrefs("OEBPS/Images/" + webp, {"OEBPS/Images/" + jpg, "", "jpg"});
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, std::make_pair("../Images/" + webp, "../Images/" + jpg));
  // Equal names need no rename, so no pair is returned.
  EXPECT_FALSE(image_rename_hrefs("OEBPS/Images/x.png", {"OEBPS/Images/OEBPS/Images/x.png", "", "png"}))
      << "repeated folder prefixes are stripped before comparing";
  std::string page = "<img src=\"../Images/" + webp + "\"/><p>../Images/" + webp + "</p>";
  // Replacement works on the page as plain text: the address in the paragraph changes along with
  // the one in the src attribute.
  apply_image_renames(page, {*pair});
  EXPECT_EQ(page, "<img src=\"../Images/" + jpg + "\"/><p>../Images/" + jpg + "</p>");
}

// Returns what xmllint prints, with stderr joined in by 2>&1. --noout suppresses the document
// itself, so an empty string means the page is well-formed.
std::string xmllint_errors(const std::string& page) {
  test_support::TempDir dir;
  const auto path = dir.path / "page.xhtml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(path) << page;
  return test_support::shell_output("xmllint --noout '" + path.string() + "' 2>&1");
}

TEST(EpubImageRenames, MissingPicturesLeaveNoReference) {
  const std::string gone = stored('f', "png"), kept = stored('e', "png");
  // The missing picture is referred to in three ways, by an img, a CSS background and an SVG image
  // split over lines, and is also mentioned in plain text. The kept picture shows that removal
  // goes by file name.
  std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><head><title>t</title></head><body>\n"
      "<figure class=\"chapter-ornament\"><img src=\"../Images/" + gone + "\" alt=\"\" style=\"width:50%;\"/></figure>\n"
      "<div class=\"chapter-bg-cover-header\" style=\"background-image:url(../Images/" + gone +
      ");background-size:cover;\"><p>x</p></div>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><title>s</title><image width=\"10\" height=\"10\"\n"
      "           xlink:href=\"../Images/" + gone + "\"\n           preserveAspectRatio=\"xMidYMid meet\"/></svg>\n"
      "<img src=\"../Images/" + kept + "\" alt=\"\"/><p>../Images/" + gone + " as text</p>\n</body></html>";
  remove_image_references(page, gone);
  // The searches include the attribute or url( in front, since the bare address is still allowed
  // in the paragraph's text.
  EXPECT_EQ(page.find("src=\"../Images/" + gone), std::string::npos) << page;
  EXPECT_EQ(page.find("href=\"../Images/" + gone), std::string::npos) << page;
  EXPECT_EQ(page.find("url(../Images/" + gone), std::string::npos) << page;
  // Only the background-image declaration is cut, with its semicolon; the element and its other
  // styling stay.
  EXPECT_NE(page.find("style=\"background-size:cover;\""), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=\"../Images/" + kept + "\" alt=\"\"/>"), std::string::npos);
  EXPECT_NE(page.find("as text"), std::string::npos);
  // Cutting an element or attribute carelessly would leave unbalanced markup, which this catches.
  EXPECT_EQ(xmllint_errors(page), "");
}

// ---- Preview pieces ----

TEST(EpubImagePreview, DataUrlPieces) {
  Project p;
  const std::string png = png_of(2, 2);
  p.add("pic.png", png);
  p.add("noext", png);
  // Takes the assets folder itself, unlike the functions that are given the project folder. The
  // folder inside the source is ignored.
  auto parts = image_data_url_parts(p.assets, "somewhere/pic.png");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->media_type, "image/png");
  EXPECT_EQ(parts->base64, fonts::base64_encode(png));
  EXPECT_EQ(image_data_url_parts(p.assets, "noext")->media_type, "image/png");
  EXPECT_FALSE(image_data_url_parts(p.assets, "absent.png"));
  EXPECT_FALSE(image_data_url_parts(p.assets, ""));
  // Nothing follows the last slash, so there is no file name to look for.
  EXPECT_FALSE(image_data_url_parts(p.assets, "dir/"));
  // A raw quote in the alternative text would end the attribute early, and a raw ampersand would
  // break the XML, so both are escaped.
  EXPECT_EQ(inline_data_url_img("A \"b\" & c", {"QUJD", "image/jpeg"}),
            "<img src=\"data:image/jpeg;base64,QUJD\" alt=\"A &quot;b&quot; &amp; c\"/>");
  // Two bytes are 16 bits, which fill three characters of six bits with two bits left over, and
  // one "=" pads the group to four.
  EXPECT_EQ(fonts::base64_encode("ab"), "YWI=");

  // The first src is complete and the second lacks its closing quote. An unclosed value, a missing
  // value and a position past the end must all give nullopt, not a partial value or a read outside
  // the text.
  const std::string page = "<img src=\"x.png\" alt=\"\"/> src=\"open";
  EXPECT_EQ(src_value_at(page, page.find("src=")), "x.png");
  EXPECT_EQ(src_value_at(page, page.rfind("src=")), std::nullopt);
  EXPECT_EQ(src_value_at("src=", 0), std::nullopt);
  EXPECT_EQ(src_value_at(page, page.size() + 10), std::nullopt);
}

}  // namespace

namespace {

TEST(EpubImageSizes, OrnamentPictureSizes) {
  Project p;
  p.add("wide.png", png_of(30, 10));
  p.add("lossless.webp", webp_of(12, 7, 3));
  p.add("text.png", "not a picture");
  // The project folder is bound once, and the returned reader is then called with each picture's
  // source.
  const auto read = epub_picture_size_reader(p.text());
  // The folder in front is ignored, so a path from elsewhere still finds the project's file by its
  // name.
  auto wide = read("/anywhere/wide.png");
  ASSERT_TRUE(wide);
  EXPECT_EQ(std::make_pair(wide->width, wide->height), std::make_pair(30u, 10u));
  auto webp = read("lossless.webp");
  ASSERT_TRUE(webp);
  EXPECT_EQ(std::make_pair(webp->width, webp->height), std::make_pair(12u, 7u));
  // Unreadable content, an absent file and an empty source all give no size, so a caller has just
  // one case to handle.
  EXPECT_FALSE(read("text.png"));
  EXPECT_FALSE(read("missing.png"));
  EXPECT_FALSE(read(""));
}

}  // namespace

namespace {

// The road a build takes: pruning, the list, section pages, faded copies,
// preparation, renames in the pages, and the pictures that did not make it
// taken out of the pages.
TEST(EpubImageBuild, PagesFollowTheirPicturesIntoTheArchive) {
  epub_test::reset_build();
  Project p;
  const std::string photo = stored('a', "webp"), bg = stored('b', "png"), gone = stored('c', "png");
  p.add(photo, webp_of(40, 30, 3));
  p.add(bg, png_of(50, 20));
  // A good picture for now, so it survives pruning and gets into both the list and the pages
  // before it is deleted.
  p.add(gone, png_of(5, 5));
  theme_config::ProjectStyleConfig style;
  style.chapter_header.chapter_image_position = "Background Cover";
  style.chapter_header.bg_cover_image_opacity = 40;
  shared::CompileMeta meta;
  std::vector<CompileDocument> docs{
      doc_with("c1", "chapter", bg, content_of(image_node(photo) + "," + image_node(gone))),
      doc_with("c2", "chapter", std::nullopt, content_of(image_node(photo))),
  };
  for (auto& d : docs) d.starts_chapter = true;
  std::vector<CompileDocument> pruned;
  // Every picture is on disk at this point and neither document is a cover, so both are expected
  // back and can be dereferenced.
  for (const auto& d : docs) pruned.push_back(*prune_missing_document_images(p.text(), d));

  EpubImageList list = collect_epub_images(pruned, style, meta, ExportTarget::Kindle, p.text());
  std::vector<std::string> pages;
  // Pages are written before any picture is prepared, so they carry the names from the list. A
  // format change such as WebP to JPEG is only known later and is put right by the renames.
  for (const auto& d : pruned) pages.push_back(write_section_page(d, pruned, style, meta, ExportTarget::Kindle));
  add_faded_copies(list, p.text());
  // Deleted between listing and reading, so pruning can no longer help, and the reference must be
  // removed from finished pages.
  fs::remove(p.assets / gone);  // gone by the time the pictures are read

  // Built only after add_faded_copies, which fills list.fade_map. A context made earlier would
  // copy an empty map, and the background would go in unfaded.
  const ImagePrepContext ctx{epub_cover_stem(pruned), epub_cover_cap(ExportTarget::Kindle),
                             epub_picture_cap(ExportTarget::Kindle), list.fade_map};
  testing::internal::CaptureStderr();
  const auto prepared = prepare_epub_images(ctx, list.items);
  testing::internal::GetCapturedStderr();
  std::vector<std::pair<std::string, std::string>> renames;
  std::map<std::string, std::string> archive;
  for (size_t i = 0; i < list.items.size(); ++i) {
    // Results line up with list.items by index, so an empty one identifies the picture whose
    // references have to go.
    if (!prepared[i]) {
      for (auto& page : pages) remove_image_references(page, image_path_file_name(list.items[i].archive_path));
      continue;
    }
    if (auto pair = image_rename_hrefs(list.items[i].archive_path, *prepared[i])) renames.push_back(*pair);
    // Filed under the prepared name, not the listed one, since the two differ for a converted
    // picture.
    archive[prepared[i]->archive_name] = prepared[i]->bytes;
  }
  for (auto& page : pages) apply_image_renames(page, renames);

  const std::string jpg = stored('a', "jpg"), faded = std::string(64, 'b') + "-fade40.png";
  // Four items were listed: the background, the photo, the deleted picture and one faded copy. The
  // deleted one drops out.
  EXPECT_EQ(archive.size(), 3u);
  EXPECT_TRUE(archive.count("OEBPS/Images/" + jpg)) << "the WebP photo became JPEG";
  EXPECT_TRUE(archive.count("OEBPS/Images/" + bg));
  // An ASSERT, because indexing the map with an absent name would insert empty bytes and the pixel
  // check would then read from an empty vector.
  ASSERT_TRUE(archive.count("OEBPS/Images/" + faded));
  EXPECT_EQ(first_pixel(archive["OEBPS/Images/" + faded])[0], 204) << "128 at 40 percent over white";
  for (const auto& page : pages) {
    // The old WebP name must be gone from the whole page, since a leftover address would point at
    // nothing in the archive.
    EXPECT_EQ(page.find(photo), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"../Images/" + jpg + "\""), std::string::npos) << page;
    EXPECT_EQ(page.find(gone), std::string::npos) << "no reference to a picture left out";
    EXPECT_EQ(xmllint_errors(page), "") << page;
  }
  // Only the first document has a background, so only its page is checked. The name was written by
  // the page writer and the copy made by the list, and the two must agree.
  EXPECT_NE(pages[0].find("../Images/" + faded), std::string::npos) << "the Kindle background is the faded copy";
}

}  // namespace
