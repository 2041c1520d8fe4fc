#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backup/zip.hpp"
#include "main/batch/cli_export.hpp"

using namespace parvel;
using namespace parvel::batch;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("parvel-cli-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto w = zip::Writer::create(path);
  ASSERT_TRUE(w.ok());
  for (const auto& [name, data] : entries) ASSERT_TRUE(w->add_stored(name, data, zip::DosTime{}).ok());
  ASSERT_TRUE(w->finish().ok());
}

}  // namespace

TEST(CliExport, ProgressLabelsAndRules) {
  struct Case {
    std::string_view label, step, want;
  } cases[] = {
      {"pdf", "export", "[       pdf]  export ... "},
      {"generic", "export", "[   generic]  export ... "},
      {"accessMode", "", "[accessMode]  ... "},
      {"alternativeText", "markup", "[alternativeText]  markup ... "},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_prefix(c.label, c.step), c.want) << c.label;

  // Rules of 46 characters, counted in characters, not bytes.
  for (std::string_view name : {"Targets", "Scene-break styles", "Accessibility metadata"}) {
    const std::string r = section_rule(name);
    size_t chars = 0;
    for (unsigned char ch : r) chars += (ch & 0xC0) != 0x80;
    EXPECT_EQ(chars, 46u) << name;
    EXPECT_TRUE(r.starts_with("\u2500\u2500 " + std::string(name) + " \u2500"));
  }
}

TEST(CliExport, NumberForms) {
  EXPECT_EQ(shortest_float(12.0f), "12");
  EXPECT_EQ(shortest_float(1.15f), "1.15");
  EXPECT_EQ(shortest_float(1.72f), "1.72");
  EXPECT_EQ(shortest_float(0.0f), "0");
  EXPECT_EQ(estimate_ratio_text(300, 250), "1.200  (+20.0%)");
  EXPECT_EQ(estimate_ratio_text(200, 250), "0.800  (-20.0%)");
  EXPECT_EQ(estimate_ratio_text(250, 250), "1.000  (+0.0%)");
}

TEST(CliExport, RequestOfTheCommandLine) {
  TempDir home;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string keep = old ? old : "";
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  shared::CompileMeta meta;
  meta.title = "Book";
  cli_scenes_on_new_page = false;
  auto r = cli_compile_request(compile::ExportFormat::Epub, "/out/Book - kobo.epub", compile::ExportTarget::Kobo, meta,
                               "/books/Book", std::nullopt);
  EXPECT_EQ(r.format, compile::ExportFormat::Epub);
  EXPECT_EQ(r.target, compile::ExportTarget::Kobo);
  EXPECT_EQ(r.output_path, "/out/Book - kobo.epub");
  EXPECT_EQ(r.metadata.title, "Book");
  EXPECT_EQ(r.options.project_mode, "fiction");
  EXPECT_TRUE(r.options.include_toc);
  EXPECT_FALSE(r.options.scenes_on_new_page);
  EXPECT_EQ(r.options.paper_size, paper::PaperSize::A4);
  EXPECT_EQ(r.project_images_dir, std::optional<std::string>("/books/Book"));
  EXPECT_FALSE(r.custom_fonts_dir.has_value());  // no fonts folder: none, and none made
  EXPECT_FALSE(r.theme_config.has_value());
  EXPECT_FALSE(r.include_ids.has_value());

  // A plain file where the fonts folder would be does not count; a folder does.
  fs::create_directories(home.path / "com.parvel.app");
  std::ofstream(home.path / "com.parvel.app" / "custom_fonts") << "x";
  EXPECT_FALSE(cli_compile_request(compile::ExportFormat::Pdf, "o", compile::ExportTarget::Print, meta, ".", std::nullopt)
                   .custom_fonts_dir.has_value());
  fs::remove(home.path / "com.parvel.app" / "custom_fonts");
  fs::create_directories(home.path / "com.parvel.app" / "custom_fonts");
  cli_scenes_on_new_page = true;
  auto with = cli_compile_request(compile::ExportFormat::Docx, "o", compile::ExportTarget::Generic, meta, ".", std::nullopt);
  EXPECT_EQ(with.custom_fonts_dir, std::optional<std::string>((home.path / "com.parvel.app" / "custom_fonts").string()));
  EXPECT_TRUE(with.options.scenes_on_new_page);
  cli_scenes_on_new_page = false;
  if (old) setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST(CliExport, PackageTextOfHandMadeArchives) {
  TempDir t;
  const fs::path book = t.path / "book.epub";
  write_zip(book, {{"mimetype", "application/epub+zip"},
                   {"OEBPS/content.opf", "<package/>"},
                   {"OEBPS/b.xhtml", "<p>B</p>"},
                   {"OEBPS/a.html", "<p>A</p>"},
                   {"OEBPS/c.XHTML", "<p>C</p>"}});
  auto pages = epub_package_text(book.string(), true);
  ASSERT_TRUE(pages.ok()) << pages.error();
  EXPECT_EQ(*pages, "<p>B</p>\n<p>A</p>\n");  // archive order; endings are case-sensitive
  auto opf = epub_package_text(book.string(), false);
  ASSERT_TRUE(opf.ok());
  EXPECT_EQ(*opf, "<package/>\n");

  const fs::path no_opf = t.path / "bare.epub";
  write_zip(no_opf, {{"mimetype", "application/epub+zip"}});
  EXPECT_EQ(*epub_package_text(no_opf.string(), false), "");

  const fs::path bad_text = t.path / "latin1.epub";
  write_zip(bad_text, {{"x.xhtml", "caf\xE9"}});
  auto bad = epub_package_text(bad_text.string(), true);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("cannot decode x.xhtml: ")) << bad.error();

  std::ofstream(t.path / "plain.epub") << "not a zip";
  auto plain = epub_package_text((t.path / "plain.epub").string(), true);
  ASSERT_FALSE(plain.ok());
  EXPECT_TRUE(plain.error().starts_with("not a readable zip: ")) << plain.error();

  auto missing = epub_package_text((t.path / "none.epub").string(), false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot open " + (t.path / "none.epub").string() + ": No such file or directory");
}
