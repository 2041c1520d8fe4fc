// Images: the format check and its remembered decodes, the image node with
// its warnings, paths for other writers and the full-page settings.
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../support/small_gif.hpp"
#include "../support/temp_dir.hpp"
#include "support.hpp"
#include "typst_engine/body/images.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_body_test;
namespace fs = std::filesystem;

namespace {

class Images : public BuildStateTest {
 protected:
  test_support::TempDir dir;

  fs::path write(const fs::path& rel, const std::string& bytes) {
    const fs::path p = dir.path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

// A small real PNG made by the picture library.
std::string png_bytes() {
  static const std::string bytes = [] {
    (void)VIPS_INIT("test");
    VipsImage* img = nullptr;
    EXPECT_EQ(vips_black(&img, 3, 2, nullptr), 0);
    void* buf = nullptr;
    size_t len = 0;
    EXPECT_EQ(vips_pngsave_buffer(img, &buf, &len, nullptr), 0);
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    g_object_unref(img);
    return out;
  }();
  return bytes;
}

TiptapNode image(const char* src, const char* size = nullptr) {
  TiptapNode n("image");
  n.set_attr("src", json::Value(src));
  if (size) n.set_attr("sizeVariant", json::Value(size));
  return n;
}

}  // namespace

TEST_F(Images, FormatCheck) {
  const std::string svg = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<SVG xmlns=\"http://www.w3.org/2000/svg\"/>";
  struct Case {
    const char* name;
    std::string bytes;
    bool usable;
  } cases[] = {
      {"real.png", png_bytes(), true},
      {"text.png", "just some text, not a picture", false},
      {"real.gif", test_support::small_gif(), true},
      {"truncated.gif", test_support::truncated_gif(), false},
      {"header.gif", "GIF89a\x01\x00\x01\x00 and nothing more", false},
      {"bom.svg", svg, true},
      {"html.svg", "<html><body>no vector here</body></html>", false},
      {"truncated.png", png_bytes().substr(0, 40), false},
      {"fake.jpg", "\xFF\xD8\xFF\xE0 broken", false},
      {"fake.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), false},
      {"empty.png", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_file_format(write(c.name, c.bytes)), c.usable) << c.name;
  EXPECT_FALSE(sniff_image_file_format(dir.path / "missing.png"));
  EXPECT_FALSE(sniff_image_file_format(dir.path));
}

TEST_F(Images, RefusalIsRememberedUntilTheFileChanges) {
  const fs::path p = write("pic.png", png_bytes().substr(0, 50));
  EXPECT_FALSE(sniff_image_file_format(p));
  // Same size and time: the remembered answer stands even though the bytes differ.
  const auto time = fs::last_write_time(p);
  std::string same_size = png_bytes().substr(0, 50);
  same_size[45] ^= 0x55;
  write("pic.png", same_size);
  fs::last_write_time(p, time);
  EXPECT_FALSE(sniff_image_file_format(p));
  // A new size is a new file.
  write("pic.png", png_bytes());
  EXPECT_TRUE(sniff_image_file_format(p));
}

TEST_F(Images, ImageNodeMarkupAndWarnings) {
  write(".parvel-assets/real.png", png_bytes());
  write("Images/notes.png", "plain text");
  const fs::path base = dir.path;
  auto style = plain_style();
  style.image.body_image_margin_em = 1;
  style.show_captions = true;
  typst_tls_set_doc_title("Ch 1");
  typst_tls_set_doc_id("d1");

  const std::string p = (dir.path / ".parvel-assets/real.png").string();
  EXPECT_EQ(typst_image_node(image("real.png", "s"), style, &base),
            "\n#v(1em)\n#align(center)[#block(width: 25%)[#figure(image(\"" + p +
                "\", width: 100%, fit: \"contain\"))]]\n#v(1em)\n");
  for (auto [size, width] : {std::pair<const char*, const char*>{"xl", "100%"}, {nullptr, "50%"}, {"m", "50%"}})
    EXPECT_NE(typst_image_node(image("real.png", size), style, &base).find(std::string("width: ") + width + ")"),
              std::string::npos);
  EXPECT_EQ(typst_tls_file_root(), std::optional<std::string>("/"));

  TiptapNode captioned = image("/any/folder/real.png");
  captioned.set_attr("caption", json::Value("A \\cap"));
  EXPECT_NE(typst_image_node(captioned, style, &base).find(", caption: [#text(\"A \\\\cap\")])]]"), std::string::npos)
      << typst_image_node(captioned, style, &base);
  captioned.set_attr("caption", json::Value("   "));
  EXPECT_EQ(typst_image_node(captioned, style, &base).find("caption"), std::string::npos);

  EXPECT_EQ(typst_image_node(image("real.png", "fpb"), style, &base),
            "\n#page(header: none, footer: none)[#align(center + horizon, image(\"" + p +
                "\", width: 100%, height: 100%, fit: \"contain\"))]\n");
  style.print_specs.has_bleed = true;
  EXPECT_EQ(typst_image_node(image("real.png", "fpb"), style, &base).rfind("\n// \u2500\u2500 Full-page-bleed inline image \u2500", 0),
            0u);

  EXPECT_EQ(typst_image_node(image("notes.png"), style, &base), "");
  EXPECT_EQ(typst_image_node(image("https://example.com/a.png"), style, &base), "");
  EXPECT_EQ(typst_image_node(image("gone.png"), style, nullptr), "");
  EXPECT_EQ(typst_image_node(TiptapNode("image"), style, &base), "");
  const auto warnings = typst_tls_take_warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].message,
            "\"notes.png\" in \"Ch 1\": missing or not a readable image (PNG/JPEG/GIF/WEBP). Delete it and re-insert as "
            "PNG or JPG.");
  EXPECT_EQ(warnings[1].message,
            "External image URL in \"Ch 1\" was never saved locally. Delete it and re-insert using the image picker.");
  EXPECT_EQ(warnings[1].doc_id, std::optional<std::string>("d1"));
}

TEST_F(Images, PathsForOtherWriters) {
  write(".parvel-assets/orn.png", png_bytes());
  write("art/deco.gif", test_support::small_gif());
  const fs::path base = dir.path;
  EXPECT_EQ(typst_image_or_skip("orn.png", &base), (dir.path / ".parvel-assets/orn.png").string());
  EXPECT_EQ(typst_image_or_skip("art/deco.gif", &base), (dir.path / "art/deco.gif").string());
  EXPECT_EQ(typst_image_or_skip("nothing.png", &base), std::nullopt);
  const fs::path empty;
  const std::string abs = (dir.path / "art/deco.gif").string();
  EXPECT_EQ(typst_image_or_skip(abs, &empty), abs);
  EXPECT_EQ(typst_image_or_skip("nothing.png", nullptr), std::nullopt);

  EXPECT_EQ(typst_path_literal("C:\\a \"b\".png"), "C:/a \\\"b\\\".png");

  // The scene-break ornament through the same path.
  auto style = plain_style();
  style.scene_break.style = theme_config::SceneBreakStyle::Custom;
  style.scene_break.custom_path = "orn.png";
  style.scene_break.spacing_em = 1;
  style.scene_break.ornament_size_em = 2;
  EXPECT_EQ(typst_scene_break(style, &base),
            "\n#v(1em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#image(\"" +
                (dir.path / ".parvel-assets/orn.png").string() + "\", height: 2em)]]\n#v(1em)\n");
}

TEST(FullPageImage, Settings) {
  struct Case {
    const char* json;
    FullPageImageSettings s;
  } cases[] = {
      {"{}", {false, true, BeginOn::Right}},
      {"not json", {false, true, BeginOn::Right}},
      {R"({"fullPageImage":{"span":"spread","beginOn":"next","bleed":false}})", {true, true, BeginOn::Left}},
      {R"({"fullPageImage":{"beginOn":"next","bleed":false}})", {false, false, BeginOn::Next}},
      {R"({"fullPageImage":{"beginOn":"left","bleed":"no"}})", {false, true, BeginOn::Left}},
      {R"({"fullPageImage":7})", {false, true, BeginOn::Right}},
  };
  for (const auto& c : cases) EXPECT_EQ(full_page_image_flags(c.json), c.s) << c.json;
  EXPECT_EQ(full_page_image_flags("{}").packed(), 256u);
}
