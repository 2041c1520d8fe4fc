/*
 * Writes ZIP archives by several routes, reads them back and compares names, methods and bytes.
 * Entries go through a Writer to a file or to memory, then finish, then a Reader opened on the
 * result; StreamDeflater and ParallelWriter are held byte for byte against a plain Writer.
 * Archives with method 93 or false sizes come from helpers that build them directly. The ZipWalk
 * tests hand folders on disk to the archiver and look at which files arrive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "backup/zip.hpp"
#include "backup/zip_walk.hpp"
#include "../support/hostile_zip.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

// The generator is static and seeded once per process, so two calls with the same tag still get
// different folders. The caller removes the folder.
fs::path temp_dir(const std::string& tag) {
  static std::mt19937_64 rng{std::random_device{}()};
  fs::path p = fs::temp_directory_path() / ("parvel-zip-" + tag + "-" + std::to_string(rng()));
  fs::create_directories(p);
  return p;
}

void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a reader opens it. Binary mode keeps the bytes as given.
  std::ofstream(p, std::ios::binary) << data;
}

std::vector<std::string> names_of(const zip::Reader& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries()) out.push_back(e.name);
  return out;
}

// ZIP numbers are little-endian, low byte first: 93 becomes 5D 00.
void put16(std::string& b, uint16_t v) {
  b.push_back(char(v & 0xFF));
  b.push_back(char(v >> 8));
}
// Same order for four bytes: 0x04034b50 becomes 50 4B 03 04, which is "PK" followed by 3 and 4.
void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

// A one-entry archive whose entry is Zstandard-compressed (method 93).
std::string zstd_archive(const std::string& name, const std::string& plain, bool corrupt_crc = false) {
  // Reserve the worst-case size first, then shrink to what ZSTD_compress really wrote; leftover
  // padding would otherwise count as entry data.
  std::string comp(ZSTD_compressBound(plain.size()), '\0');
  comp.resize(ZSTD_compress(comp.data(), comp.size(), plain.data(), plain.size(), 3));
  // ZIP stores the checksum of the plain data, not of the compressed bytes, so a reader can verify
  // it only after decompressing.
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  // One flipped bit goes into both headers below, so they still agree with each other and only the
  // data contradicts them.
  if (corrupt_crc) crc ^= 1;
  std::string z;
  // Local header. The date 0x21 is (0 << 9) | (1 << 5) | 1, that is 1 January 1980, since a zero
  // month or day would be no valid date.
  put32(z, 0x04034b50); put16(z, 63); put16(z, 0); put16(z, 93); put16(z, 0); put16(z, 0x21);
  put32(z, crc); put32(z, comp.size()); put32(z, plain.size()); put16(z, name.size()); put16(z, 0);
  z += name;
  z += comp;
  // Taken before the central directory is appended, because the end record has to give its offset
  // and its size.
  size_t cd = z.size();
  put32(z, 0x02014b50); put16(z, 63); put16(z, 63); put16(z, 0); put16(z, 93); put16(z, 0); put16(z, 0x21);
  put32(z, crc); put32(z, comp.size()); put32(z, plain.size()); put16(z, name.size());
  // The last field is the offset of the local header, 0 because the only entry starts the archive.
  put16(z, 0); put16(z, 0); put16(z, 0); put16(z, 0); put32(z, 0); put32(z, 0);
  z += name;
  size_t cd_size = z.size() - cd;
  put32(z, 0x06054b50); put16(z, 0); put16(z, 0); put16(z, 1); put16(z, 1); put32(z, cd_size); put32(z, cd);
  put16(z, 0);
  return z;
}

}  // namespace

TEST(Zip, WriterRoundTripsStoredEntriesInOrder) {
  fs::path dir = temp_dir("rt");
  {
    auto w = zip::Writer::create(dir / "a.zip");
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w->add_stored("b.txt", "second?", zip::dos_time_now_utc()).ok());
    // The explicit length keeps the leading zero byte; built from the bare literal, the string
    // would be empty.
    ASSERT_TRUE(w->add_stored("dir/a.bin", std::string("\0\1\2", 3), zip::dos_time_now_utc()).ok());
    ASSERT_TRUE(w->add_stored("empty", "", zip::dos_time_now_utc()).ok());
    ASSERT_TRUE(w->finish().ok());
  }
  auto r = zip::Reader::open(dir / "a.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"b.txt", "dir/a.bin", "empty"}));
  for (const auto& e : r->entries()) EXPECT_EQ(e.method, 0) << e.name;
  EXPECT_EQ(*r->read("dir/a.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(*r->read("empty"), "");
  // An unknown name is an error, which keeps it apart from the entry "empty", whose read succeeds
  // with no bytes.
  EXPECT_FALSE(r->read("missing").ok());
  fs::remove_all(dir);
}

TEST(Zip, InMemoryArchiveWithDeflatedEntries) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "paragraph " + std::to_string(i % 7) + "\n";
  // The fixed seed gives the same 4096 bytes on each run, and random bytes like these do not
  // shrink under deflate.
  const std::string noise = [] {
    std::mt19937 rng(7);
    std::string s(4096, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }();
  zip::Writer w = zip::Writer::in_memory();
  const zip::DosTime when = zip::dos_time_utc(1709647629);
  ASSERT_TRUE(w.add_deflated("word/document.xml", text, when).ok());
  ASSERT_TRUE(w.add_deflated("media/noise.bin", noise, when).ok());
  ASSERT_TRUE(w.add_deflated("empty", "", when).ok());
  ASSERT_TRUE(w.add_stored("mimetype", "application/epub+zip", when).ok());
  auto bytes = w.finish_to_bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The text is 2000 lines of 12 bytes, 24000 in all, so the limit is 6000. The noise takes 4096
  // of that uncompressed, which leaves 1904 for the packed text, the small entries and the
  // headers.
  EXPECT_LT(bytes->size(), text.size() / 4) << "text entries are compressed";

  auto r = zip::Reader::open_bytes(*bytes);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"word/document.xml", "media/noise.bin", "empty", "mimetype"}));
  EXPECT_EQ(r->entries()[0].method, 8);
  EXPECT_EQ(r->entries()[1].method, 0) << "data that does not shrink is stored";
  EXPECT_EQ(*r->read(0), text);
  EXPECT_EQ(*r->read(1), noise);
  EXPECT_EQ(*r->read(2), "");
  EXPECT_EQ(*r->read(3), "application/epub+zip");

  // The same archive written to a file is read by the file reader too.
  fs::path dir = temp_dir("mem");
  write_file(dir / "a.zip", *bytes);
  auto from_file = zip::Reader::open(dir / "a.zip");
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(*from_file->read("word/document.xml"), text);
  fs::remove_all(dir);

  // The bytes start with a local header signature but hold no end record, so a matching start is
  // not enough to open.
  EXPECT_FALSE(zip::Reader::open_bytes("PK\x03\x04 not really").ok());
  EXPECT_FALSE(zip::Reader::open_bytes("").ok());
  zip::Writer file_less = zip::Writer::in_memory();
  // A writer without entries still finishes successfully; it is the second call that must fail.
  ASSERT_TRUE(file_less.finish_to_bytes().ok());
  EXPECT_FALSE(file_less.finish_to_bytes().ok()) << "the bytes are handed over once";
}

// Data deflated piece by piece makes the very entry add_deflated makes of
// the whole: text in pieces of every size, data
// deflating does not shrink (stored), and nothing at all.
TEST(Zip, StreamDeflaterMakesTheEntryOfTheWholeData) {
  std::string text;
  // Multiplying by 7919 modulo 10007 scatters the line numbers, so the text compresses without
  // being one short repeated pattern. The largest product, 39999 * 7919 = 316752081, fits an int.
  for (int i = 0; i < 40000; ++i) text += "<w:p><w:r><w:t>line " + std::to_string(i * 7919 % 10007) + "</w:t></w:r></w:p>";
  std::mt19937_64 rng(7);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    std::string data;
    // The lengths must not add up to more than the data, or the substr that takes the rest would
    // throw. A length of 0 is allowed and hands over an empty piece.
    std::vector<size_t> cuts;  // piece lengths handed over before the rest
  };
  const Case cases[] = {
      {"text in even pieces", text, {65536, 65536, 65536, 65536}},
      {"text in odd pieces", text, {1, 2, 100000, 3, 4099, 0, 77777}},
      {"text at once", text, {}},
      {"noise", noise, {100000, 100000}},
      {"short", "abc", {1}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    zip::Writer whole = zip::Writer::in_memory();
    ASSERT_TRUE(whole.add_deflated("part.xml", c.data, zip::kFixedDosTime).ok());
    zip::StreamDeflater packer;
    size_t at = 0;
    for (size_t n : c.cuts) {
      packer.add(std::string_view(c.data).substr(at, n));
      at += n;
    }
    // What the cuts leave over goes to finish as two halves. For "abc" with the cut 1, add gets
    // "a" and finish gets "b" and "c". The views point into rest, so it has to outlive the call.
    const std::string rest = c.data.substr(at);
    auto packed = packer.finish({std::string_view(rest).substr(0, rest.size() / 2),
                                 std::string_view(rest).substr(rest.size() / 2)});
    ASSERT_TRUE(packed.ok()) << c.name;
    EXPECT_EQ(packed->size, c.data.size()) << c.name;
    // A failed inflation turns into "?", which none of the cases holds, so it shows up as a
    // mismatch.
    EXPECT_EQ(zip::inflated(*packed).value_or("?"), c.data) << c.name;
    EXPECT_FALSE(packer.finish({}).ok()) << c.name;
    zip::Writer streamed = zip::Writer::in_memory();
    ASSERT_TRUE(streamed.add_deflated("part.xml", *packed, zip::kFixedDosTime).ok());
    // Whole archives are compared, headers included, which works only because both entries carry
    // the same fixed time.
    EXPECT_TRUE(*streamed.finish_to_bytes() == *whole.finish_to_bytes()) << c.name;
  }
}

TEST(Zip, ParallelWriterMakesTheSameArchiveAsTheWriter) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "<p>line " + std::to_string(i * 7919 % 10007) + "</p>";
  std::mt19937_64 rng(11);
  std::string noise(400000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // Stored and deflated entries mixed, big ones among small ones, empty
  // data and data that deflating makes larger (still deflated).
  const std::vector<std::tuple<std::string, std::string, bool>> entries = {
      {"mimetype", "application/epub+zip", false}, {"a.ttf", noise, true}, {"b.xhtml", text, true},
      {"empty.xhtml", "", true},                   {"c.css", "p{}", true},  {"stored.bin", noise.substr(7, 999), false},
      {"d.png", noise.substr(3, 200000), true},    {"e.opf", text.substr(0, 5000), true},
  };
  // Thread timing can differ from run to run, so the comparison is repeated; the order of entries
  // must follow the order of the add calls, not the order in which workers end.
  for (int round = 0; round < 3; ++round) {
    zip::Writer plain = zip::Writer::in_memory();
    zip::ParallelWriter side_by_side(zip::kFixedDosTime);
    for (const auto& [name, data, deflate] : entries) {
      if (deflate) {
        ASSERT_TRUE(plain.add_always_deflated(name, data, zip::kFixedDosTime).ok());
        // The always-deflating call is used on both sides because add_deflated stores data that
        // does not shrink, such as the noise here.
        side_by_side.add_always_deflated(name, data);
      } else {
        ASSERT_TRUE(plain.add_stored(name, data, zip::kFixedDosTime).ok());
        side_by_side.add_stored(name, data);
      }
    }
    auto expected = plain.finish_to_bytes();
    auto got = side_by_side.finish_to_bytes();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(*got == *expected) << "round " << round;
    EXPECT_FALSE(side_by_side.finish_to_bytes().ok()) << "finished once only";
  }
  // An archive that is dropped unfinished lets its workers go.
  zip::ParallelWriter dropped(zip::kFixedDosTime);
  // No finish follows, so the destructor runs with work possibly still going on. noise was
  // declared earlier and is therefore destroyed later than the writer.
  dropped.add_always_deflated("big", noise);
}

TEST(Zip, DosTimeOfKnownInstant) {
  // 2024-03-05 14:07:09 UTC
  zip::DosTime t = zip::dos_time_utc(1709647629);
  // The year counts from 1980: (44 << 9) | (3 << 5) | 5 = 22629.
  EXPECT_EQ(t.date, ((2024 - 1980) << 9) | (3 << 5) | 5);
  // Seconds are kept in steps of two, so 9 becomes 4 and the odd second is lost: 28672 + 224 + 4 =
  // 28900.
  EXPECT_EQ(t.time, (14 << 11) | (7 << 5) | 4);
}

TEST(Zip, ReaderCapsEntrySize) {
  fs::path dir = temp_dir("cap");
  auto w = zip::Writer::create(dir / "a.zip");
  ASSERT_TRUE(w->add_stored("big", std::string(1000, 'x'), zip::dos_time_now_utc()).ok());
  ASSERT_TRUE(w->finish().ok());
  // The writer is still in scope here, so finish alone must have put the complete archive on disk.
  auto r = zip::Reader::open(dir / "a.zip");
  ASSERT_TRUE(r.ok());
  // The cap is inclusive: 1000 bytes pass a cap of 1000 and fail one of 999.
  EXPECT_FALSE(r->read("big", 999).ok());
  EXPECT_TRUE(r->read("big", 1000).ok());
  fs::remove_all(dir);
}

TEST(Zip, ReadsZstandardEntriesAndChecksTheirCrc) {
  fs::path dir = temp_dir("zstd");
  std::string plain;
  for (int i = 0; i < 5000; ++i) plain += "line " + std::to_string(i) + "\n";
  write_file(dir / "z.zip", zstd_archive("word/document.xml", plain));
  auto r = zip::Reader::open(dir / "z.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries().size(), 1u);
  EXPECT_EQ(r->entries()[0].method, 93);
  auto got = r->read(0);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, plain);
  EXPECT_FALSE(r->read(0, 100).ok()) << "the cap applies to the decompressed size";

  write_file(dir / "bad.zip", zstd_archive("x", plain, /*corrupt_crc=*/true));
  auto bad = zip::Reader::open(dir / "bad.zip");
  // Opening succeeds because the directory is in order; the wrong checksum comes to light when the
  // entry is read.
  ASSERT_TRUE(bad.ok());
  EXPECT_FALSE(bad->read(0).ok());
  fs::remove_all(dir);
}

TEST(Zip, EntriesThatLieAboutTheirSizeAreRefused) {
  fs::path dir = temp_dir("lie");
  // 2 << 20 is 2097152 zero bytes, which the entry claims_less declares as 1.
  const std::string big(2 << 20, '\0');
  write_file(dir / "l.zip", test_support::lying_zip({{"honest", "abc", 3},
                                                     {"claims_less", big, 1},
                                                     {"claims_more", "abc", 4000},
                                                     {"claims_nothing", "x", 0}}));
  auto r = zip::Reader::open(dir / "l.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r->read("honest"), "abc");
  // A claim that is too low, too high or zero ends in the same error, and it does so at read,
  // after the archive itself opened.
  for (const char* name : {"claims_less", "claims_more", "claims_nothing"}) {
    auto got = r->read(name);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error(), zip::size_mismatch_text(name));
  }
  fs::remove_all(dir);
}

// Leading separators, a leading drive and a leading share name are dropped, and the rest becomes a
// relative path. Backslashes separate like slashes. A ".." part refuses the name even where it
// would stay inside, as in "a/..". Past the first part, one letter and a colon refuse the name
// too, while "bc:d" with two letters passes.
TEST(Zip, EnclosedNameRefusesEscapes) {
  struct Case {
    const char* name;
    bool ok;
    // Compared only when ok is true; for refused names it is a placeholder.
    const char* path;
  };
  // An empty path is the folder itself: nothing to unpack, no refusal.
  const Case cases[] = {
      {"a/b.txt", true, "a/b.txt"},
      {"./a.txt", true, "a.txt"},
      {"../x", false, ""},
      {"a/../../x", false, ""},
      {"a/..", false, ""},
      {"a\\..\\x", false, ""},
      {"/etc/passwd", true, "etc/passwd"},
      {"\\x", true, "x"},
      {"C:/preset.json", true, "preset.json"},
      {"c:preset.json", true, "preset.json"},
      {"a/C:/x", false, ""},
      {"a/d:x", false, ""},
      {"\\\\srv\\shr\\preset.json", true, "preset.json"},
      {"//srv/shr/fonts/a.ttf", true, "fonts/a.ttf"},
      {"\\\\srv", true, ""},
      {"notes/Act 1: the start.txt", true, "notes/Act 1: the start.txt"},
      {"a/bc:d/e", true, "a/bc:d/e"},
      {"a/b:c/d", false, ""},  // "b:" reads as a drive
      {"", true, ""},
      {".", true, ""},
      {"./", true, ""},
      {"/", true, ""},
  };
  for (const auto& c : cases) {
    fs::path out;
    EXPECT_EQ(zip::enclosed_name(c.name, out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out.generic_string(), c.path) << c.name;
    }
  }
  fs::path out;
  // The length 3 is spelled out because a view made from the bare literal would end at the zero
  // byte and see only "a", a valid name.
  EXPECT_FALSE(zip::enclosed_name(std::string_view("a\0b", 3), out));
}

TEST(ZipWalk, ArchivesFilesButNotFoldersOrSideFiles) {
  fs::path dir = temp_dir("walk");
  write_file(dir / "src/notes.txt", "n");
  write_file(dir / "src/Kit.parvel-journal", "j");
  // The upper-case ending shows that side files are recognised regardless of letter case.
  write_file(dir / "src/kit.DB-WAL", "w");
  write_file(dir / "src/sub/deep/x.png", "png");
  fs::create_directories(dir / "src/empty");
  ASSERT_TRUE(backup::zip_folder_to_file(dir / "src", dir / "out.zip").ok());
  auto r = zip::Reader::open(dir / "out.zip");
  ASSERT_TRUE(r.ok());
  auto names = names_of(*r);
  // Directory iteration has no defined order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "sub/deep/x.png"}));
  fs::remove_all(dir);
}

TEST(ZipWalk, PipesAndDevicesAreSkippedNotRead) {
  // Reading the pipe would wait for a writer for ever; reading the device
  // would never end.
  fs::path dir = temp_dir("special");
  write_file(dir / "p/a.txt", "a");
  ASSERT_EQ(::mkfifo((dir / "p/pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "p/zero");
  // The target is never created, so this link leads nowhere; it must be passed over without
  // failing the walk.
  fs::create_symlink(dir / "p/gone", dir / "p/broken");
  auto w = zip::Writer::create(dir / "out.zip");
  ASSERT_TRUE(w.ok());
  auto complete = backup::zip_add_folder(*w, dir / "p", "", {});
  ASSERT_TRUE(complete.ok()) << complete.error();
  // The call reports two things: ok means no error stopped it, and the value inside is false
  // because something was left out.
  EXPECT_FALSE(*complete);
  ASSERT_TRUE(w->finish().ok());
  auto r = zip::Reader::open(dir / "out.zip");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(names_of(*r), std::vector<std::string>{"a.txt"});
  fs::remove_all(dir);
}

TEST(ZipWalk, SelfNestedFolderStopsAtDepthLimit) {
  fs::path dir = temp_dir("loop");
  write_file(dir / "p/a.txt", "a");
  // The link leads back to its own parent, so the walk meets p/a.txt, p/self/a.txt,
  // p/self/self/a.txt and so on, and only a limit ends it.
  fs::create_directory_symlink(dir / "p", dir / "p/self");
  auto w = zip::Writer::create(dir / "out.zip");
  ASSERT_TRUE(w.ok());
  auto complete = backup::zip_add_folder(*w, dir / "p", "p", {});
  ASSERT_TRUE(complete.ok()) << complete.error();
  EXPECT_FALSE(*complete);
  ASSERT_TRUE(w->finish().ok());
  auto r = zip::Reader::open(dir / "out.zip");
  ASSERT_TRUE(r.ok());
  // One a.txt per level, as deep as the walk (or the system's own limit on
  // link chains) goes, never more than depth 0 to 64.
  EXPECT_GT(r->entries().size(), 30u);
  EXPECT_LE(r->entries().size(), 65u);
  fs::remove_all(dir);
}

TEST(ZipWalk, PassedDeadlineAddsNothing) {
  fs::path dir = temp_dir("late");
  write_file(dir / "p/a.txt", "a");
  auto w = zip::Writer::create(dir / "out.zip");
  // Starts as true so that false afterwards proves the call cleared it. Running out of time is
  // reported this way, not as an error.
  bool complete = true;
  auto st = backup::zip_add_tree(*w, dir / "p", "", {}, 0,
                                 std::chrono::steady_clock::now() - std::chrono::seconds(1), complete);
  EXPECT_TRUE(st.ok());
  EXPECT_FALSE(complete);
  EXPECT_EQ(w->entry_count(), 0u);
  fs::remove_all(dir);
}

TEST(ZipWalk, UnlistableFolderFailsWithSystemText) {
  fs::path dir = temp_dir("missing");
  auto w = zip::Writer::create(dir / "out.zip");
  bool complete = true;
  // The deadline lies ahead, so the failure can come only from listing the folder, and unlike a
  // passed deadline it is an error.
  auto st = backup::zip_add_tree(*w, dir / "nope", "", {}, 0,
                                 std::chrono::steady_clock::now() + std::chrono::seconds(60), complete);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory");
  fs::remove_all(dir);
}

// A file added a piece at a time is the same entry as its bytes added
// whole: the reader (which checks each entry's checksum) and unzip read back
// every byte, on disk and in memory; a pipe in the file's place is refused
// without waiting on it.
TEST(Zip, AFileAddedAPieceAtATimeReadsBackWhole) {
  const fs::path dir = temp_dir("stored-file");
  std::mt19937_64 rng(3);
  // 3158073 bytes is an odd number, so pieces of any even size leave a shorter last one, and that
  // tail has to arrive too.
  std::string big(3 * (1 << 20) + 12345, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  write_file(dir / "book.parvel", big);
  write_file(dir / "empty", "");
  const zip::DosTime when = zip::dos_time_now_utc();
  {
    auto w = zip::Writer::create(dir / "kept.zip");
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w->add_stored("note.txt", "first", when).ok());
    ASSERT_TRUE(w->add_stored_file("book.parvel", dir / "book.parvel", when).ok());
    ASSERT_TRUE(w->add_stored_file("empty", dir / "empty", when).ok());
    // An entry after the two files shows that the offsets still fit once their data has been
    // written.
    ASSERT_TRUE(w->add_stored("after.txt", "last", when).ok());
    ASSERT_TRUE(w->finish().ok());
  }
  auto r = zip::Reader::open(dir / "kept.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"note.txt", "book.parvel", "empty", "after.txt"}));
  EXPECT_EQ(*r->read("book.parvel"), big);
  EXPECT_EQ(*r->read("empty"), "");
  EXPECT_EQ(*r->read("after.txt"), "last");
  // A second opinion from the unzip tool, which must be on the path: -t checks each entry, -qq
  // silences it, and exit status 0 means no errors. The quotes keep a path with spaces in one
  // piece.
  EXPECT_EQ(std::system(("unzip -tqq '" + (dir / "kept.zip").string() + "'").c_str()), 0);

  zip::Writer m = zip::Writer::in_memory();
  ASSERT_TRUE(m.add_stored_file("book.parvel", dir / "book.parvel", when).ok());
  auto bytes = m.finish_to_bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  auto mr = zip::Reader::open_bytes(*bytes);
  ASSERT_TRUE(mr.ok()) << mr.error();
  EXPECT_EQ(*mr->read("book.parvel"), big);

  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
  // missing check would hang the test, not fail it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  zip::Writer p = zip::Writer::in_memory();
  auto refused = p.add_stored_file("pipe", dir / "pipe", when);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "not a regular file");
  fs::remove_all(dir);
}
