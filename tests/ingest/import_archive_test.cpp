// The importers' archive reader and input limits, on hostile archives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/zip.hpp"
#include "ingest/import_archive.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;

void put16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A raw deflate stream of `n` zero bytes and its CRC, made without holding them.
std::pair<std::string, uint32_t> deflated_zeros(uint64_t n) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string in(1 << 20, '\0'), out;
  char buf[1 << 16];
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t left = n;
  while (true) {
    const uInt chunk = static_cast<uInt>(std::min<uint64_t>(left, in.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), chunk);
    left -= chunk;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = chunk;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return {out, static_cast<uint32_t>(crc)};
}

// One deflated entry; `declared` is the uncompressed size the headers claim.
std::string zip_with_entry(const std::string& name, const std::string& data, uint32_t crc, uint32_t declared) {
  std::string z;
  put32(z, 0x04034b50);
  put16(z, 20); put16(z, 0); put16(z, 8); put16(z, 0); put16(z, 0x21);
  put32(z, crc); put32(z, static_cast<uint32_t>(data.size())); put32(z, declared);
  put16(z, static_cast<uint32_t>(name.size())); put16(z, 0);
  z += name;
  z += data;
  const uint32_t cd_at = static_cast<uint32_t>(z.size());
  put32(z, 0x02014b50);
  put16(z, 20); put16(z, 20); put16(z, 0); put16(z, 8); put16(z, 0); put16(z, 0x21);
  put32(z, crc); put32(z, static_cast<uint32_t>(data.size())); put32(z, declared);
  put16(z, static_cast<uint32_t>(name.size())); put16(z, 0); put16(z, 0); put16(z, 0); put16(z, 0);
  put32(z, 0); put32(z, 0);
  z += name;
  const uint32_t cd_size = static_cast<uint32_t>(z.size()) - cd_at;
  put32(z, 0x06054b50);
  put16(z, 0); put16(z, 0); put16(z, 1); put16(z, 1);
  put32(z, cd_size); put32(z, cd_at); put16(z, 0);
  return z;
}

TEST(ImportArchive, ReadsEntriesByNameAndIndex) {
  auto [data, crc] = deflated_zeros(1000);
  auto a = ImportArchive::open(zip_with_entry("word/document.xml", data, crc, 1000), "x.docx");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_EQ(a->entries().size(), 1u);
  EXPECT_TRUE(a->contains("word/document.xml"));
  EXPECT_FALSE(a->contains("WORD/document.xml"));
  auto by_name = a->read("word/document.xml");
  ASSERT_TRUE(by_name.ok()) << by_name.error();
  EXPECT_EQ(*by_name, std::string(1000, '\0'));
  EXPECT_EQ(*a->read(0), *by_name);
  EXPECT_EQ(a->bytes_read(), 2000u);
  EXPECT_FALSE(a->read("missing").ok());
}

TEST(ImportArchive, ZipBombsStopAtTheEntryLimit) {
  const uint64_t n = uint64_t{300} << 20;
  auto [data, crc] = deflated_zeros(n);
  for (uint32_t declared : {static_cast<uint32_t>(n), 1000u}) {
    auto a = ImportArchive::open(zip_with_entry("word/document.xml", data, crc, declared), "x.docx");
    ASSERT_TRUE(a.ok()) << a.error();
    auto r = a->read(0);
    ASSERT_FALSE(r.ok());
    // Refused by its declared size, or as soon as it inflates past it.
    EXPECT_EQ(r.error(), declared == 1000u ? zip::size_mismatch_text("word/document.xml")
                                           : "zip entry word/document.xml is too large");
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
  EXPECT_TRUE(a->read("../../evil.txt").ok());
  fs::path out;
  EXPECT_FALSE(zip::enclosed_name("../../evil.txt", out));
}

TEST(ImportFile, InputLimit) {
  test_support::TempDir dir;
  const fs::path big = dir.path / "Huge.docx";
  { std::ofstream(big) << ""; }
  fs::resize_file(big, kMaxImportBytes + 1);  // sparse: nothing is written
  auto r = read_import_file(big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Huge.docx is too large to import (more than 1 GB)");
  std::ofstream(dir.path / "small.docx") << "abc";
  EXPECT_EQ(*read_import_file(dir.path / "small.docx"), "abc");
  EXPECT_FALSE(read_import_file(dir.path / "missing.docx").ok());
}

}  // namespace
