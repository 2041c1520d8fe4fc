// Importing a 130,000-word EPUB 3 (30 chapter files, an NCX and a navigation
// document, 10 small pictures) into a fresh project file must cost at most
// six times the yardstick: inflating every spine item and parsing it with
// expat and empty handlers. BM_EpubImport reports that ratio as "x_parse".
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "db/project_db.hpp"
#include "ingest/epub_import.hpp"
#include "ingest/import_job.hpp"

namespace {

using namespace parvel;
namespace fs = std::filesystem;

// With 62 paragraphs of 70 words, 30 chapters come to 130,200 words. book() and
// parse_spine_items() both loop to this bound, so the yardstick covers exactly the chapters that
// were packed.
constexpr int kChapters = 30;
// Must stay a third of kChapters: chapters 0, 3, 6 up to 27 refer to pictures 0 to 9. With fewer
// pictures a chapter would name a file the archive lacks.
constexpr int kPictures = 10;

// Used as the content of every picture entry; book() passes its size because the data contains
// zero bytes.
const unsigned char kPng1x1[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The full path inside the archive. The manifest gives the same file as Text/chapter0.xhtml,
// relative to the folder of content.opf, so the two spellings must be kept in step.
std::string chapter_name(int c) { return "OEBPS/Text/chapter" + std::to_string(c) + ".xhtml"; }

// About 4,340 words a chapter: 62 paragraphs of 70 words, some in italics,
// a scene break, a verse block and, in every third chapter, a picture.
std::string chapter(int c) {
  // The starting word shifts by 7 per chapter and 3 per paragraph, so neighbouring paragraphs
  // differ: chapter 1, paragraph 2 starts at index 13, "light".
  static const char* words[] = {"the", "quiet", "harbour", "lay", "under", "a", "grey", "sky", "and",
                                "ships", "waited", "for", "morning", "light", "to", "come"};
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                  "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
                  "<head><title>Chapter " + std::to_string(c + 1) + "</title>"
                  "<link rel=\"stylesheet\" href=\"../Styles/book.css\"/></head>\n"
                  "<body epub:type=\"bodymatter\"><section epub:type=\"chapter\">\n<h1>Chapter " +
                  std::to_string(c + 1) + "</h1>\n";
  for (int p = 0; p < 62; ++p) {
    s += "<p>";
    for (int w = 0; w < 70; ++w) {
      if (w) s += ' ';
      const char* word = words[(c * 7 + p * 3 + w) % 16];
      // Sets the twelfth word of each paragraph in italics. The comma operator keeps the three
      // appends one statement, which the else below needs in the absence of braces.
      if (w == 11) (s += "<em>") += word, s += "</em>";
      else s += word;
    }
    // Follows the last word without a blank, as in "light's end". The numeric reference needs no
    // entity declaration and gives the parser one to resolve in each paragraph.
    s += "&#8217;s end.</p>\n";
    if (p == 30) s += "<hr class=\"se-scene-break\"/>\n<div class=\"se-verse\"><p>a line</p><p>another</p></div>\n";
  }
  if (c % 3 == 0) s += "<img src=\"../Images/pic" + std::to_string(c / 3) + ".png\" alt=\"\"/>\n";
  return s + "</section></body></html>\n";
}

// Built on the first call and kept for the life of the program, so the benchmarks here share the
// same bytes and don't count the packing as long as they call it before their loop.
const std::string& book() {
  static const std::string bytes = [] {
    zip::Writer w = zip::Writer::in_memory();
    const auto when = zip::dos_time_now_utc();
    (void)w.add_stored("mimetype", "application/epub+zip", when);
    (void)w.add_deflated("META-INF/container.xml",
                         "<?xml version=\"1.0\"?><container version=\"1.0\" "
                         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                         "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
                         "</container>",
                         when);
    // Four lists grown in one loop, so that manifest, spine, NCX and navigation document agree on
    // ids, paths and chapter order. They are written out after both loops, once they are complete.
    std::string manifest, spine, ncx, nav;
    for (int c = 0; c < kChapters; ++c) {
      const std::string id = "c" + std::to_string(c), href = "Text/chapter" + std::to_string(c) + ".xhtml";
      const std::string label = "Chapter " + std::to_string(c + 1);
      manifest += "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"/>";
      spine += "<itemref idref=\"" + id + "\"/>";
      ncx += "<navPoint id=\"n" + id + "\"><navLabel><text>" + label + "</text></navLabel><content src=\"" + href +
             "\"/></navPoint>";
      nav += "<li><a href=\"" + href + "\">" + label + "</a></li>";
      (void)w.add_deflated(chapter_name(c), chapter(c), when);
    }
    for (int i = 0; i < kPictures; ++i) {
      const std::string href = "Images/pic" + std::to_string(i) + ".png";
      // The prefix p keeps picture ids apart from the chapter ids, which start with c; ids in a
      // manifest must be unique.
      manifest += "<item id=\"p" + std::to_string(i) + "\" href=\"" + href + "\" media-type=\"image/png\"/>";
      (void)w.add_stored("OEBPS/" + href, std::string(reinterpret_cast<const char*>(kPng1x1), sizeof kPng1x1), when);
    }
    (void)w.add_deflated("OEBPS/content.opf",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                         "version=\"3.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>The Long "
                         "Road</dc:title></metadata><manifest><item id=\"ncx\" href=\"toc.ncx\" "
                         "media-type=\"application/x-dtbncx+xml\"/><item id=\"nav\" href=\"nav.xhtml\" "
                         "media-type=\"application/xhtml+xml\" properties=\"nav\"/>" +
                             manifest + "</manifest><spine toc=\"ncx\">" + spine + "</spine></package>",
                         when);
    (void)w.add_deflated("OEBPS/toc.ncx",
                         "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
                         "version=\"2005-1\"><navMap>" + ncx + "</navMap></ncx>",
                         when);
    (void)w.add_deflated("OEBPS/nav.xhtml",
                         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                         "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>" + nav +
                             "</ol></nav></body></html>",
                         when);
    return *w.finish_to_bytes();
  }();
  return bytes;
}

// The yardstick: every spine item inflated and parsed with empty handlers.
void parse_spine_items(const std::string& bytes) {
  // Opening the archive is part of the yardstick, as the importer has to do it too.
  auto r = zip::Reader::open_bytes(bytes);
  for (int c = 0; c < kChapters; ++c) {
    std::string text = *r->read(chapter_name(c));
    // A parser handles one document: after its final chunk it takes no further input unless reset,
    // so each chapter gets a new one.
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_Parse(p, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(p);
  }
}

// A throwaway project folder, deleted with the object. Its random name keeps it clear of folders
// left by other runs; the generator is static, so it is seeded once and goes on to a new number
// for each object.
struct Fresh {
  fs::path dir;
  fs::path project;
  fs::path assets;
  db::SystemFolderIds ids;
  Fresh() {
    static std::mt19937_64 rng{std::random_device{}()};
    dir = fs::temp_directory_path() / ("parvel-bench-" + std::to_string(rng()));
    fs::create_directories(dir / ".parvel-assets");
    project = dir / "Book.parvel";
    assets = dir / ".parvel-assets";
    // The connection lives just inside this constructor. The import request carries the path of
    // the project file, not a connection, so the system folders must be in the file by the time
    // the constructor ends.
    auto conn = db::open_project_db_truncate(project);
    ids = *db::ensure_system_folders(*conn);
  }
  ~Fresh() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_ParseSpineItems(benchmark::State& state) {
  const std::string& bytes = book();
  for (auto _ : state) parse_spine_items(bytes);
}
BENCHMARK(BM_ParseSpineItems)->Unit(benchmark::kMillisecond);

void BM_EpubImport(benchmark::State& state) {
  const std::string& bytes = book();
  using clock = std::chrono::steady_clock;
  double import_s = 0, parse_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new project for each iteration, so that an import never meets the documents of the one
    // before. Making it and writing the EPUB happen while the timer is paused.
    Fresh f;
    const fs::path file = f.dir / "book.epub";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the import reads it.
    std::ofstream(file, std::ios::binary) << bytes;
    ingest::ManuscriptImportRequest req{f.project, file.string(), f.ids.draft, f.ids.research, f.assets};
    state.ResumeTiming();
    auto t0 = clock::now();
    auto id = ingest::import_manuscript_job(std::move(req));
    auto t1 = clock::now();
    state.PauseTiming();
    if (!id.ok()) state.SkipWithError(id.error().c_str());
    // The yardstick runs in the same iteration as the import, so a slow spell of the machine tends
    // to weigh on both sides of the quotient.
    auto t2 = clock::now();
    parse_spine_items(bytes);
    auto t3 = clock::now();
    state.ResumeTiming();
    import_s += std::chrono::duration<double>(t1 - t0).count();
    parse_s += std::chrono::duration<double>(t3 - t2).count();
  }
  // Divides the summed times, so longer iterations weigh more than they would in a median; with no
  // time recorded the counter reads 0.
  state.counters["x_parse"] = parse_s > 0 ? import_s / parse_s : 0;
}
BENCHMARK(BM_EpubImport)->Unit(benchmark::kMillisecond);

// The conversion alone, without the project file (reading, bodies, chapters),
// against the same yardstick: "x_parse" here leaves out the database's share
// (its commit waits for the disk).
void BM_EpubConvertOnly(benchmark::State& state) {
  const std::string& bytes = book();
  using clock = std::chrono::steady_clock;
  double convert_s = 0, parse_s = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    // Created inside the timed span, so each conversion starts with an empty set and its
    // construction counts. The book comes from memory, so no file has to be read first.
    ingest::ImportFiles files;
    auto b = ingest::convert_epub(bytes, std::nullopt, files);
    // Keeps the compiler from dropping a conversion whose result nobody uses. Freeing the result
    // comes after t1 and stays out of convert_s.
    benchmark::DoNotOptimize(b);
    auto t1 = clock::now();
    state.PauseTiming();
    auto t2 = clock::now();
    parse_spine_items(bytes);
    auto t3 = clock::now();
    state.ResumeTiming();
    convert_s += std::chrono::duration<double>(t1 - t0).count();
    parse_s += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["x_parse"] = parse_s > 0 ? convert_s / parse_s : 0;
}
BENCHMARK(BM_EpubConvertOnly)->Unit(benchmark::kMillisecond);

}  // namespace

