// The importers' archive reader and input limits, on hostile archives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/zip.hpp"
#include "ingest/import_archive.hpp"
#include "zip_fixtures.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;
using test_support::deflated_zeros;
using test_support::zip_with_entry;

TEST(ImportArchive, ReadsEntriesByNameAndIndex) {
  auto [data, crc] = deflated_zeros(1000);
  auto a = ImportArchive::open(zip_with_entry("word/document.xml", data, crc, 1000), "x.docx");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_EQ(a->entries().size(), 1u);
  EXPECT_TRUE(a->contains("word/document.xml"));
  // Entry names match case-sensitively, so a different case counts as absent.
  EXPECT_FALSE(a->contains("WORD/document.xml"));
  auto by_name = a->read("word/document.xml");
  ASSERT_TRUE(by_name.ok()) << by_name.error();
  EXPECT_EQ(*by_name, std::string(1000, '\0'));
  EXPECT_EQ(*a->read(0), *by_name);
  // The count adds up over successful reads, even of the same entry: 1000 bytes by name plus 1000
  // by index gives 2000.
  EXPECT_EQ(a->bytes_read(), 2000u);
  EXPECT_FALSE(a->read("missing").ok());
}

TEST(ImportArchive, ZipBombsStopAtTheEntryLimit) {
  // 300 << 20 is 314,572,800, which still fits in 32 bits, so the cast below keeps the true size.
  const uint64_t n = uint64_t{300} << 20;
  auto [data, crc] = deflated_zeros(n);
  // The first pass declares the real size, the second claims 1000 bytes for the same data, so each
  // takes a different refusal.
  for (uint32_t declared : {static_cast<uint32_t>(n), 1000u}) {
    auto a = ImportArchive::open(zip_with_entry("word/document.xml", data, crc, declared), "x.docx");
    // Opening succeeds in both cases; the size is enforced only when the entry is read.
    ASSERT_TRUE(a.ok()) << a.error();
    auto r = a->read(0);
    ASSERT_FALSE(r.ok());
    // Refused by its declared size, or as soon as it inflates past it.
    EXPECT_EQ(r.error(), declared == 1000u ? zip::size_mismatch_text("word/document.xml")
                                           : "zip entry word/document.xml is too large");
    // A refused entry adds nothing to the count, even when inflating had begun.
    EXPECT_EQ(a->bytes_read(), 0u);
  }
}

TEST(ImportArchive, NotAZipArchive) {
  EXPECT_FALSE(ImportArchive::open("hello", "x.docx").ok());
  EXPECT_FALSE(ImportArchive::open("", "x.docx").ok());
}

TEST(ImportArchive, TraversalNamesAreReadableButNeverUnpackable) {
  auto [data, crc] = deflated_zeros(3);
  auto a = ImportArchive::open(zip_with_entry("../../evil.txt", data, crc, 3), "x.zip");
  ASSERT_TRUE(a.ok());
  // Here the name is just a lookup key; it is refused below, where enclosed_name would turn it
  // into a path.
  EXPECT_TRUE(a->read("../../evil.txt").ok());
  fs::path out;
  EXPECT_FALSE(zip::enclosed_name("../../evil.txt", out));
}

TEST(ImportFile, InputLimit) {
  test_support::TempDir dir;
  const fs::path big = dir.path / "Huge.docx";
  { std::ofstream(big) << ""; }
  // One byte past the limit is enough to be refused. resize_file needs an existing file, hence the
  // empty one created and closed first.
  fs::resize_file(big, kMaxImportBytes + 1);  // sparse: nothing is written
  auto r = read_import_file(big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Huge.docx is too large to import (more than 1 GB)");
  // The temporary stream closes at the end of this statement, so the bytes are flushed before the
  // read.
  std::ofstream(dir.path / "small.docx") << "abc";
  EXPECT_EQ(*read_import_file(dir.path / "small.docx"), "abc");
  EXPECT_FALSE(read_import_file(dir.path / "missing.docx").ok());
}

}  // namespace
