// Importing a 130,000-word Word manuscript into a fresh project file, against
// the least any reader must do with it: inflating word/document.xml and
// running expat over it with empty handlers. Both are timed in each
// iteration; the counter `x_expat` is the quotient (goal: at most 6).
//
// The manuscript: 35 chapters in Heading 1, 6,500 paragraphs of 20 words with
// bold and italic runs, a numbered list, 20 comments and 5 pictures.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "backup/zip.hpp"
#include "db/project_db.hpp"
#include "ingest/import_job.hpp"

using namespace parvel;
namespace fs = std::filesystem;

namespace {

// These declarations go into the root element of the document, comments, styles and numbering
// parts. The prefixes used by run() and drawing() depend on them, so a new prefix in the markup
// needs an entry here.
constexpr const char* kNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// Written unchanged as the content of all five media entries. It contains zero bytes, so
// manuscript() passes its size explicitly when making a string of it.
const unsigned char kPng1x1[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A run as Word writes one: properties, then the text.
std::string run(const std::string& text, const char* props = "") {
  // The text goes in unescaped, so callers must pass none with markup characters.
  // xml:space="preserve" keeps the trailing blanks that document_xml() puts between neighbouring
  // runs; without it a reader may drop them and join two words.
  return std::string("<w:r><w:rPr>") + props +
         "<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/><w:sz w:val=\"24\"/></w:rPr>"
         "<w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r>";
}

// The number n ties three places together: the embed id rImg0 to rImg4 here, the relationship of
// the same id in manuscript(), and the media file that relationship points to.
std::string drawing(int n) {
  return "<w:r><w:drawing><wp:inline><wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"" + std::to_string(n) +
         "\" name=\"Picture\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic><pic:blipFill><a:blip r:embed=\"rImg" +
         std::to_string(n) + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

std::string document_xml() {
  static const char* words[] = {"the", "quiet", "harbour", "lay", "under", "a", "grey", "sky", "and", "lanterns"};
  std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") + kNs +
                  "><w:body>";
  int comments = 0, pictures = 0;
  for (int p = 0; p < 6500; ++p) {
    // A heading precedes paragraphs 0, 186, 372 and so on up to 6,324, which is chapter 35. The
    // second condition keeps the count at 35 if the number of paragraphs grows.
    if (p % 186 == 0 && p / 186 < 35) {
      s += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run("Chapter " + std::to_string(p / 186 + 1)) +
           "</w:p>";
    }
    std::string w[3];
    // Deals 20 words into three runs of 7, 7 and 6: k / 7 picks the run, and a word that opens a
    // run gets no blank before it. The blanks between runs are added where the runs are written.
    for (int k = 0; k < 20; ++k) w[k / 7 < 3 ? k / 7 : 2] += (k % 7 ? " " : "") + std::string(words[(p + k) % 10]);
    // Ten paragraphs in a row form the list. Their numId of 1 must be defined in
    // word/numbering.xml, which manuscript() writes.
    const bool listed = p >= 3000 && p < 3010;
    s += "<w:p><w:pPr>";
    s += listed ? "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"
                : "<w:spacing w:line=\"480\"/><w:ind w:firstLine=\"720\"/>";
    s += "</w:pPr>";
    // Hits paragraphs 7, 332, 657 and so on to 6,182, exactly 20 of them. comments_xml() writes
    // the ids 0 to 19, so the two counts must change together.
    const bool commented = p % 325 == 7 && comments < 20;
    if (commented) s += "<w:commentRangeStart w:id=\"" + std::to_string(comments) + "\"/>";
    s += run(w[0] + " ") + run(w[1] + " ", "<w:b/>") + run(w[2], "<w:i/>");
    if (commented) {
      s += "<w:commentRangeEnd w:id=\"" + std::to_string(comments) + "\"/><w:r><w:commentReference w:id=\"" +
           std::to_string(comments) + "\"/></w:r>";
      // Counted up after the end mark and the reference are written, so that the start, the end
      // and the reference of a comment carry the same id.
      ++comments;
    }
    // Paragraphs 650, 1,950, 3,250, 4,550 and 5,850 get a picture, numbered 0 to 4.
    if (p % 1300 == 650 && pictures < 5) s += drawing(pictures++);
    s += "</w:p>";
  }
  s += "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
  return s;
}

std::string comments_xml() {
  std::string s = std::string("<w:comments ") + kNs + ">";
  for (int c = 0; c < 20; ++c)
    s += "<w:comment w:id=\"" + std::to_string(c) +
         "\" w:author=\"Editor\" w:date=\"2026-01-02T10:00:00Z\"><w:p><w:r><w:t>Tighten this, please.</w:t></w:r></w:p>"
         "</w:comment>";
  return s + "</w:comments>";
}

// Packs the parts of the document in memory. The parts refer to each other by id and path, so a
// change in one usually needs its partner changed too.
std::string manuscript() {
  zip::Writer w = zip::Writer::in_memory();
  const auto when = zip::dos_time_now_utc();
  auto add = [&](const std::string& name, const std::string& data) {
    // Aborts when an entry can't be added, since an archive lacking a part would make the timings
    // meaningless.
    if (!w.add_deflated(name, data, when).ok()) std::abort();
  };
  add("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  add("_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>");
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rC\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" "
      "Target=\"comments.xml\"/>";
  // Targets are relative to the word folder: media/image0.png means the entry
  // word/media/image0.png added below.
  for (int i = 0; i < 5; ++i)
    rels += "<Relationship Id=\"rImg" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/image" +
            std::to_string(i) + ".png\"/>";
  add("word/_rels/document.xml.rels", rels + "</Relationships>");
  add("word/document.xml", document_xml());
  add("word/comments.xml", comments_xml());
  // The styleId is what the heading paragraphs in document_xml() name; the style name and outline
  // level 0 mark it as a top-level heading.
  add("word/styles.xml", std::string("<w:styles ") + kNs +
                             "><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                             "<w:outlineLvl w:val=\"0\"/></w:style></w:styles>");
  // List paragraphs name num 1, which leads to abstractNum 0 and its decimal format.
  add("word/numbering.xml", std::string("<w:numbering ") + kNs +
                                "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                                "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
                                "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>");
  for (int i = 0; i < 5; ++i)
    add("word/media/image" + std::to_string(i) + ".png", std::string(reinterpret_cast<const char*>(kPng1x1), sizeof kPng1x1));
  return *w.finish_to_bytes();
}

// Registering handlers, even empty ones, makes expat prepare names, attributes and text and call
// out for each, as it would for a real reader.
void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

// The yardstick: inflate the main part and let expat walk it.
void inflate_and_parse(const std::string& bytes) {
  auto r = zip::Reader::open_bytes(bytes);
  auto xml = r->read(static_cast<size_t>(r->find("word/document.xml")));
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  // The whole part goes in as one final chunk. A parse that stopped early would look fast and
  // spoil the quotient, so failure ends the program.
  if (XML_Parse(p, xml->data(), static_cast<int>(xml->size()), XML_TRUE) != XML_STATUS_OK) std::abort();
  XML_ParserFree(p);
}

// An empty project in its own numbered folder, deleted with the object. The folder is cleared
// first because an earlier run that was cut short may have left one of the same name.
struct FreshProject {
  fs::path dir;
  db::Connection conn;
  db::SystemFolderIds ids;
  explicit FreshProject(const fs::path& root, int n) : dir(root / ("docx-bench-" + std::to_string(n))) {
    fs::remove_all(dir);
    fs::create_directories(dir / "assets");
    conn = std::move(db::open_project_db_truncate(dir / "Book.parvel")).value();
    ids = std::move(db::ensure_system_folders(conn)).value();
  }
  ~FreshProject() {
    // Replaces the open connection with an empty one before the folder goes, so that the database
    // file isn't deleted while in use. The error code keeps the destructor from throwing.
    conn = db::Connection();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_InflateAndExpat(benchmark::State& state) {
  const std::string bytes = manuscript();
  for (auto _ : state) inflate_and_parse(bytes);
}
BENCHMARK(BM_InflateAndExpat)->Unit(benchmark::kMillisecond);

void BM_ImportDocx(benchmark::State& state) {
  const std::string bytes = manuscript();
  const fs::path root = PARVEL_BENCH_DIR;
  const fs::path source = root / "docx-bench-manuscript.docx";
  // The importer is given a path, so the manuscript has to lie on disk; it is written once and
  // read again in each iteration.
  if (FILE* f = std::fopen(source.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  using clock = std::chrono::steady_clock;
  double import_s = 0, yardstick_s = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each import needs an empty project, as the counts checked below would otherwise include the
    // documents of earlier rounds. src points into this object, so it must live until the import
    // has returned.
    auto project = std::make_unique<FreshProject>(root, n++);
    ingest::ImportSource src;
    src.source_path = source.string();
    src.conn = &project->conn;
    src.draft_folder_id = project->ids.draft;
    src.research_folder_id = project->ids.research;
    src.assets_dir = project->dir / "assets";
    src.project_dir = project->dir;
    state.ResumeTiming();
    const auto t0 = clock::now();
    auto id = ingest::import_manuscript_file(src);
    const auto t1 = clock::now();
    state.PauseTiming();
    if (!id.ok()) {
      state.SkipWithError(id.error().c_str());
      break;
    }
    // The import did the whole work: 35 chapters, 20 comments, 5 pictures.
    size_t pictures = 0;
    for (const auto& e : fs::directory_iterator(project->dir / "assets")) pictures += e.is_regular_file();
    // Documents are counted under the id the import returned, comments across the whole project.
    // The check runs after t1, so it costs the import nothing.
    if (*project->conn.count("SELECT COUNT(*) FROM documents WHERE parent_id = ?1", *id) != 35 ||
        *project->conn.count("SELECT COUNT(*) FROM comments") != 20 || pictures != 5) {
      state.SkipWithError("the import is incomplete");
      break;
    }
    // Timed while the benchmark's timer is paused: the library's own time column leaves the
    // yardstick out, and the two clock readings here supply it.
    const auto t2 = clock::now();
    inflate_and_parse(bytes);
    const auto t3 = clock::now();
    // Closes the database and deletes the folder while the timer is still paused.
    project.reset();
    state.ResumeTiming();
    import_s += std::chrono::duration<double>(t1 - t0).count();
    yardstick_s += std::chrono::duration<double>(t3 - t2).count();
  }
  // A quotient of sums over the completed iterations, not of medians. If the first import fails no
  // time has been added, and the counter reads 0 instead of dividing by zero.
  state.counters["x_expat"] = yardstick_s > 0 ? import_s / yardstick_s : 0;
  fs::remove(source);
}
BENCHMARK(BM_ImportDocx)->Unit(benchmark::kMillisecond);

}  // namespace


