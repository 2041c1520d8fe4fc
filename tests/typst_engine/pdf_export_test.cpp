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

// Makes a new cache on each call, so no test sees font state left by another.
std::shared_ptr<SimpleFontCache> cache() {
  return std::make_shared<SimpleFontCache>(
      std::vector<std::string>{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
      std::vector<std::string>{"Liberation Serif"});
}

// Points the user's cache folder into the test's own folder for as long as the object lives, so it
// has to be declared before anything is typeset. The tests in one process share the folder name
// and rely on the destructor to clear it between them.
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
  // Without the C++ escapes the six lines, counted from 0, are: a; two backslashes; one backslash
  // with spaces around it and a carriage return; b; three backslashes; one backslash.
  std::string markup = "a\n\\\\\n  \\  \r\nb\n\\\\\\\n\\";
  auto lines = bare_break_lines(markup);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (std::pair<size_t, std::string>{1, "\\\\"}));
  EXPECT_EQ(lines[1], (std::pair<size_t, std::string>{2, "  \\  "}));
  EXPECT_EQ(lines[2], (std::pair<size_t, std::string>{5, "\\"}));
  EXPECT_TRUE(bare_break_lines("").empty());
}

TEST(PdfExport, DurationText) {
  // The input is in milliseconds. Short times keep one decimal, so 12.34 becomes 12.3; longer ones
  // are turned into seconds with three, so 2417 becomes 2.417.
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
  // The bare-break report goes to stderr and not to the callback, which gets just the two timing
  // lines, typesetting first and then the write.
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
  // The parent folder is left out on purpose: the export does not create it, and the system's
  // error text ends up in the message.
  job.output_path = (tmp.path / "missing-folder" / "book.pdf").string();
  // The log callback may be null; the export then runs without reporting its timings.
  auto st = typeset_book_pdf(job, interactive_engine(), nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Failed to write PDF: No such file or directory");

  job.markup = "#foo(";
  // The path is now a writable one, so the markup is the only thing left that can fail. The
  // missing file checked below shows that nothing is written before typesetting has succeeded.
  job.output_path = (tmp.path / "book.pdf").string();
  auto bad = typeset_book_pdf(job, interactive_engine(), nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unclosed delimiter");
  EXPECT_FALSE(fs::exists(job.output_path));
}

// The file is written beside the target and renamed over it: a write that
// fails leaves the previous file whole and no temporary file behind.
TEST(PdfExport, ReplacesTheFileOnlyWhenTheWriteSucceeded) {
  TempDir tmp;
  const fs::path book = tmp.path / "book.pdf";
  std::ofstream(book) << "previous";
  // Sets a mode that a newly created file would not usually have, so the check below can tell
  // whether the replacement took over the old file's permissions.
  fs::permissions(book, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_pdf_file(book.string(), "%PDF-new").ok());
  std::ifstream in(book);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "%PDF-new");
  EXPECT_EQ(fs::status(book).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Through a link, the file it names is replaced and the link stays.
  const fs::path link = tmp.path / "link.pdf";
  fs::create_symlink(book, link);
  ASSERT_TRUE(write_pdf_file(link.string(), "%PDF-linked").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  // The new text has 11 bytes and the earlier "%PDF-new" had 8, so the size alone shows that the
  // file behind the link was replaced.
  EXPECT_EQ(fs::file_size(book), std::string("%PDF-linked").size());

  // A folder at the path cannot be replaced by a file.
  const fs::path folder = tmp.path / "folder.pdf";
  // The inner folder makes the target a folder with contents, and its survival is checked after
  // the refused write.
  fs::create_directories(folder / "inside");
  auto st = write_pdf_file(folder.string(), "%PDF-x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  size_t entries = 0;
  // Counts names that begin with a dot, the form a leftover temporary file would have. The
  // iterator never returns "." or "..", so a clean folder gives 0.
  for (const auto& e : fs::directory_iterator(tmp.path)) entries += e.path().filename().string().rfind(".", 0) == 0;
  EXPECT_EQ(entries, 0u) << "a temporary file was left behind";
}
