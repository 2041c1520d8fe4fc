// The engine half of a book export: bare-break report, file write, log lines.
#include "typst_engine/pdf_export.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace parvel::typst_engine;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<SimpleFontCache> cache() {
  return std::make_shared<SimpleFontCache>(
      std::vector<std::string>{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
      std::vector<std::string>{"Liberation Serif"});
}

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("parvel-pdf-export-" + std::to_string(getpid()));
    fs::create_directories(path);
    setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
  }
  ~TempDir() {
    unsetenv("XDG_CACHE_HOME");
    fs::remove_all(path);
  }
};

}  // namespace

TEST(PdfExport, BareBreakLines) {
  std::string markup = "a\n\\\\\n  \\  \r\nb\n\\\\\\\n\\";
  auto lines = bare_break_lines(markup);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (std::pair<size_t, std::string>{1, "\\\\"}));
  EXPECT_EQ(lines[1], (std::pair<size_t, std::string>{2, "  \\  "}));
  EXPECT_EQ(lines[2], (std::pair<size_t, std::string>{5, "\\"}));
  EXPECT_TRUE(bare_break_lines("").empty());
}

TEST(PdfExport, DurationText) {
  EXPECT_EQ(duration_text(12.34), "12.3ms");
  EXPECT_EQ(duration_text(2417.0), "2.417s");
}

TEST(PdfExport, WritesTheBoxedPdfAndLogsTimings) {
  TempDir tmp;
  BookPdfJob job;
  job.markup = "#set page(width: 441pt, height: 666pt)\nOne\n\\\\\n#pagebreak()\nTwo";
  job.shared_fonts = cache();
  job.bleed_in = 0.125;
  job.output_path = (tmp.path / "book.pdf").string();
  std::vector<std::string> logged;
  testing::internal::CaptureStderr();
  auto st = typeset_book_pdf(job, interactive_engine(), [&](std::string_view m) { logged.emplace_back(m); });
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_NE(err.find("[bare-break] line 2: \\\\\n"), std::string::npos) << err;
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].rfind("timing: typst layout+pdf ", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find(" KB source, "), std::string::npos);
  EXPECT_EQ(logged[1].rfind("timing: pdf write ", 0), 0u) << logged[1];
  std::ifstream in(job.output_path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str().rfind("%PDF-", 0), 0u);
  EXPECT_NE(bytes.str().find("/TrimBox"), std::string::npos);
  // The debug copy went to the private cache folder.
  EXPECT_TRUE(fs::exists(tmp.path / "cache/parvel/parvel_typst_debug.typ"));
}

TEST(PdfExport, UnwritableOutputAndEngineErrors) {
  TempDir tmp;
  BookPdfJob job;
  job.markup = "Hello";
  job.shared_fonts = cache();
  job.output_path = (tmp.path / "missing-folder" / "book.pdf").string();
  auto st = typeset_book_pdf(job, interactive_engine(), nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Failed to write PDF: No such file or directory");

  job.markup = "#foo(";
  job.output_path = (tmp.path / "book.pdf").string();
  auto bad = typeset_book_pdf(job, interactive_engine(), nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unclosed delimiter");
  EXPECT_FALSE(fs::exists(job.output_path));
}
