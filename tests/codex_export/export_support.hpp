// Pictures, projects and archive parts for the codex and timeline export tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "backup/zip.hpp"
#include "platform/file_io.hpp"
#include "platform/picture/picture.hpp"
#include "platform/process.hpp"

namespace parvel::test_support {

// A PNG of one grey, `alpha` in every pixel.
inline std::string grey_png(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  // The size_t widens the product before it can wrap at 32 bits. All bytes start as 0x80, then
  // every fourth from index 3 becomes alpha: 3, 7, 11 and 15 for a 2 x 2 picture.
  std::string rgba(size_t{w} * h * 4, char(0x80));
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = char(alpha);
  auto png = platform::encode_rgba_png(w, h, rgba);
  EXPECT_TRUE(png.ok());
  return png.ok() ? *png : std::string();
}

// Turns a PNG into another format by decoding it, reducing it to 8-bit RGB and encoding that.
inline std::string encoded_as(const std::string& png, platform::PictureFormat format) {
  auto pic = platform::open_picture_bytes(png);
  EXPECT_TRUE(pic.ok());
  auto rgb = platform::to_rgb8(*pic);
  auto out = platform::encode_picture(*rgb, format, 90, true);
  EXPECT_TRUE(out.ok()) << out.error();
  return out.ok() ? *out : std::string();
}

// A project folder with its assets folder.
struct PictureProject {
  TempDir dir;
  // Built from dir.path, so it must stay declared after dir: members are initialised in
  // declaration order.
  std::filesystem::path assets = dir.path / ".parvel-assets";
  PictureProject() { std::filesystem::create_directories(assets); }
  std::string root() const { return dir.path.string(); }
  // Returns void because ASSERT_TRUE needs that. A failed write ends this call, not the calling
  // test.
  void add(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(platform::write_file(assets / name, bytes).ok());
  }
};

// An unreadable archive or missing part records a test failure and gives an empty string, so the
// caller can go on searching.
inline std::string zip_part(const std::string& archive, std::string_view name) {
  auto reader = zip::Reader::open_bytes(archive);
  EXPECT_TRUE(reader.ok());
  if (!reader.ok()) return {};
  auto part = reader->read(name);
  EXPECT_TRUE(part.ok()) << name;
  return part.ok() ? *part : std::string();
}

// Counts matches that don't overlap: "aa" is found twice in "aaaa". The text sought must not be
// empty, since the search advances by its length.
inline size_t count_of(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// What pandoc reads from a DOCX file, as plain text.
inline std::string pandoc_plain(const std::filesystem::path& docx) {
  // Without wrapping, a phrase can't be split over two lines. The path is in single quotes, so it
  // must not contain one.
  return shell_output("pandoc -f docx -t plain --wrap=none '" + docx.string() + "' 2>&1");
}

// LibreOffice's plain-text conversion of a DOCX file (empty on failure).
inline std::string libreoffice_text(const std::filesystem::path& docx, const std::filesystem::path& work) {
  // A profile of its own keeps this run apart from the user's settings and from a LibreOffice
  // already running.
  const std::string profile = "-env:UserInstallation=file://" + (work / "profile").string();
  auto out = platform::run_process({"soffice", profile, "--headless", "--norestore", "--convert-to", "txt:Text",
                                    "--outdir", work.string(), docx.string()});
  EXPECT_TRUE(out.ok());
  if (!out.ok()) return {};
  EXPECT_EQ(out->status, 0) << out->err;
  // The converter names its output after the input's stem: outline.docx gives outline.txt.
  return slurp(work / (docx.stem().string() + ".txt"));
}

}  // namespace parvel::test_support
