// The engine bridge against the real engine host: versions, PDF and PDF/A,
// error texts, a dying host, SVG pages, fonts, and a missing installation.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <thread>

#include "../support/spawned_program.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/svg_size.hpp"
#include "typst_engine/typst_engine.hpp"
#include "typst_engine/warm_up.hpp"

using namespace parvel::typst_engine;
namespace fs = std::filesystem;

namespace {

const char* kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<SimpleFontCache> liberation_cache() {
  return std::make_shared<SimpleFontCache>(std::vector<std::string>{kSerif},
                                           std::vector<std::string>{"Liberation Serif"});
}

// One engine for the whole suite: starting the host once keeps the suite fast.
TypstEngine& engine() {
  static TypstEngine* e = [] {
    EngineOptions o;
    o.name = "test";
    o.compile_timeout = std::chrono::minutes(5);
    return new TypstEngine(o);
  }();
  return *e;
}

BookWorld world(std::string markup, std::shared_ptr<FontCacheView> fonts = liberation_cache()) {
  return BookWorld::make(std::move(markup), std::move(fonts));
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

TEST(Engine, HelloReportsTheEngineVersion) {
  auto info = engine().hello();
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_TRUE(std::regex_match(info->engine_version, std::regex(R"(0\.14\.\d+)"))) << info->engine_version;
  EXPECT_FALSE(info->package_version.empty());
  EXPECT_GT(info->pid, 0);
}

TEST(Engine, PlainPdfIsReproducibleAndUndated) {
  const std::string src = "#set page(width: 2in, height: 2in)\nHello";
  auto a = compile_world_pdf(world(src), kNoPdfStandard, engine());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->pages, 1u);
  EXPECT_EQ(a->pdf.rfind("%PDF-", 0), 0u);
  EXPECT_TRUE(contains(a->pdf, "/MediaBox [0 0 144 144]"));
  EXPECT_FALSE(contains(a->pdf, "/CreationDate"));
  EXPECT_FALSE(contains(a->pdf, "/ModDate"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a second later: still the same bytes
  auto b = run_typst_compile_catching_panics(world(src), engine());
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a->pdf, b->pdf);
}

TEST(Engine, PdfA2bNamesPartAndConformance) {
  auto r = compile_world_pdf(world("#set page(width: 2in, height: 2in)\nHello"), 1, engine(), 1700000000);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(contains(r->pdf, "<pdfaid:part>2</pdfaid:part>"));
  EXPECT_TRUE(contains(r->pdf, "<pdfaid:conformance>B</pdfaid:conformance>"));
  EXPECT_TRUE(contains(r->pdf, "/CreationDate (D:20231114221320Z)"));
  auto a3 = compile_world_pdf(world("Hello"), 2, engine(), 1700000000);
  ASSERT_TRUE(a3.ok()) << a3.error();
  EXPECT_TRUE(contains(a3->pdf, "<pdfaid:part>3</pdfaid:part>"));
}

TEST(Engine, ErrorTexts) {
  auto unclosed = compile_world_pdf(world("#foo("), kNoPdfStandard, engine());
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error(), "unclosed delimiter");

  auto two = run_typst_compile_catching_panics(world("#let x = (\n#undefined-name-a\n#undefined-name-b"), engine());
  ASSERT_FALSE(two.ok());
  EXPECT_TRUE(contains(two.error(), "; ")) << two.error();

  // An attachment is refused by PDF/A-2b at export; without a standard the
  // same source exports fine.
  fs::path attached = fs::temp_directory_path() / ("parvel-engine-attach-" + std::to_string(getpid()) + ".txt");
  std::ofstream(attached) << "x";
  std::string src = "#pdf.attach(\"" + attached.string() + "\")\nHi";
  auto pdfa = compile_world_pdf(world(src), 1, engine(), 0);
  ASSERT_FALSE(pdfa.ok());
  EXPECT_EQ(pdfa.error().rfind("This book cannot be written as PDF/A-2b: ", 0), 0u) << pdfa.error();
  EXPECT_TRUE(contains(pdfa.error(), "attached file")) << pdfa.error();
  auto plain = compile_world_pdf(world(src), kNoPdfStandard, engine());
  EXPECT_TRUE(plain.ok()) << plain.error();
  fs::remove(attached);

  // Characters no font has are named once each, however often they occur.
  auto glyphs = compile_world_pdf(world("\u6f22 \u6f22\u5b57 \u6f22"), 1, engine(), 0);
  ASSERT_FALSE(glyphs.ok());
  EXPECT_EQ(glyphs.error().rfind("This book cannot be written as PDF/A-2b: no font of the book has ", 0), 0u)
      << glyphs.error();
  EXPECT_TRUE(contains(glyphs.error(), "(U+6F22)")) << glyphs.error();
  EXPECT_EQ(glyphs.error().find("(U+6F22)"), glyphs.error().rfind("(U+6F22)")) << glyphs.error();

  auto unknown = compile_world_pdf(world("Hi"), 9, engine());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().rfind("Cannot request standard 9: ", 0), 0u) << unknown.error();

  // A standard the engine does not know is refused by the engine itself.
  EngineCompileRequest req = world("Hi").into_request();
  req.want_pdf = true;
  req.pdf_standard = "z-9";
  auto refused = engine().compile(req);
  EXPECT_EQ(refused.outcome, EngineOutcome::StandardRefused);
  EXPECT_TRUE(contains(refused.detail, "z-9")) << refused.detail;
}

TEST(Engine, DyingHostGivesLayoutPanicAndRecovers) {
  // Host started and fonts loaded, so the kill below lands in the compile.
  ASSERT_TRUE(engine().prepare(liberation_cache()->startup_fonts()).ok());
  // A long document; the host is killed as soon as the compile is under way.
  std::string big = "#set page(width: 4in, height: 4in)\n#for i in range(4000) [#lorem(120) ]\n";
  std::atomic<bool> done{false};
  std::thread killer([&] {
    while (!done) {
      if (engine().busy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (auto pid = engine().process_id()) ::kill(*pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto r = run_typst_compile_catching_panics(world(big), engine());
  done = true;
  killer.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Typst layout panic.");

  auto next = run_typst_compile_catching_panics(world("#set page(width: 2in, height: 2in)\nHello"), engine());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->pages, 1u);
}

namespace {

// The processor time the process has used, in clock ticks; none once it is
// gone or has ended (a zombie waiting for its new parent counts as ended).
std::optional<long> cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(paren + 2));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skip;
  for (int i = 0; i < 10; ++i) fields >> skip;  // ppid ... cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return utime + stime;
}

}  // namespace

// The host ends with the program even in the middle of a compile, when it
// cannot see its input close; and it is not tied to the thread that started
// it, which may end long before the program. The program is one of its own
// (tests/typst_engine/host_owner), killed with SIGKILL once its host is at
// work.
TEST(Engine, TheHostEndsWithinASecondOfAKilledProgram) {
  parvel::test_support::SpawnedProgram program({PARVEL_HOST_OWNER});
  ASSERT_TRUE(program.started());
  const std::string said = program.line();
  const pid_t host = said.empty() ? 0 : static_cast<pid_t>(std::stol(said));
  ASSERT_GT(host, 0) << "the program did not start its host, or the host ended with the thread that started it";
  const long before = cpu_ticks(host).value_or(0);
  // The kill comes once the host is at work on the compile.
  const auto asked = std::chrono::steady_clock::now();
  auto at_work = [&] { return cpu_ticks(host).value_or(0) >= before + 20; };
  while (!at_work() && cpu_ticks(host) && std::chrono::steady_clock::now() - asked < std::chrono::minutes(1))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(at_work()) << (cpu_ticks(host) ? "the host did not get to work on the compile"
                                             : "the host ended before its program was killed");
  ASSERT_TRUE(program.kill());
  const auto killed = std::chrono::steady_clock::now();
  while (cpu_ticks(host) && std::chrono::steady_clock::now() - killed < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto lived = std::chrono::steady_clock::now() - killed;
  if (cpu_ticks(host)) ::kill(host, SIGKILL);
  EXPECT_LT(lived, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(lived).count() << " ms";
}

TEST(Engine, SvgPagesAreWholeDocumentsWithTheirOwnViewBox) {
  const std::string src =
      "#set page(width: 2in, height: 2in)\nFirst\n#pagebreak()\nSecond\n#pagebreak()\n"
      "#set page(width: 3in, height: 1in)\nThird";
  auto r = compile_world_svg(world(src), engine());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  const char* boxes[] = {"0 0 144 144", "0 0 144 144", "0 0 216 72"};
  for (size_t i = 0; i < 3; ++i) {
    const std::string& svg = (*r)[i];
    xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "page.svg", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << "page " << i + 1 << " is not well-formed";
    xmlNodePtr root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
    xmlChar* vb = xmlGetProp(root, BAD_CAST "viewBox");
    ASSERT_NE(vb, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(vb), boxes[i]);
    xmlFree(vb);
    xmlFreeDoc(doc);
    EXPECT_TRUE(contains(svg, "width=\"")) << svg.substr(0, 200);
  }
  // Each page carries only the glyphs it uses: every reference resolves
  // within the page, and pages with different text differ in definitions.
  std::regex ref(R"(href="#([^"]+)\")");
  for (const auto& svg : *r) {
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), ref); it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(contains(svg, "id=\"" + (*it)[1].str() + "\"")) << (*it)[1].str();
    }
  }
  EXPECT_NE((*r)[0], (*r)[1]);
}

// The engine's own SVG rounds page sizes up to whole points; each page must
// keep its exact size, filled or not, so that its pixel size comes out right.
TEST(Engine, SvgPagesKeepTheirExactSizeInPoints) {
  const std::string src =
      "#set page(width: 419.5296pt, height: 595.2744pt)\nA\n#pagebreak()\n"
      "#set page(width: 3in, height: 100.25pt, fill: none)\nB\n#pagebreak()\n"
      "#set page(width: 419.5296pt, height: 4.1in, fill: none)\nC";
  auto r = compile_world_svg(world(src), engine());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  const char* heads[] = {
      "viewBox=\"0 0 419.5296 595.2744\" width=\"419.5296pt\" height=\"595.2744pt\"",
      "viewBox=\"0 0 216 100.25\" width=\"216pt\" height=\"100.25pt\"",
      "viewBox=\"0 0 419.5296 295.2\" width=\"419.5296pt\" height=\"295.2pt\"",
  };
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(contains((*r)[i], heads[i])) << (*r)[i].substr(0, 200);
  const std::string sized = svg_pixel_size((*r)[0], 1.0f);
  EXPECT_TRUE(contains(sized, "width=\"559\" height=\"794\"")) << sized.substr(0, 200);
}

TEST(Engine, SeesOnlyTheFontsItIsGiven) {
  // DejaVu Sans is installed on the system but not in the set: the engine
  // must not find it.
  auto without = run_typst_compile_catching_panics(world("#set text(font: \"DejaVu Sans\")\nHello"), engine());
  ASSERT_TRUE(without.ok()) << without.error();
  EXPECT_FALSE(contains(without->pdf, "DejaVuSans"));

  auto with_sans = std::make_shared<SimpleFontCache>(std::vector<std::string>{kSerif, kSans},
                                                     std::vector<std::string>{"Liberation Serif", "DejaVu Sans"});
  // A different key: the host keeps one compiler per set key.
  auto set = std::make_shared<EngineFontSet>(*with_sans->startup_fonts());
  set->key = "test:serif+sans";
  auto r = compile_world_pdf(BookWorld::with_custom_fonts("#set text(font: \"DejaVu Sans\")\nHello", with_sans, set),
                             kNoPdfStandard, engine());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(contains(r->pdf, "DejaVuSans"));

  // Fonts can also arrive as bytes.
  auto bytes = std::make_shared<std::string>();
  {
    std::ifstream in(kSans, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), {});
  }
  auto blob_set = std::make_shared<EngineFontSet>();
  blob_set->key = "test:blob";
  blob_set->blobs.push_back(bytes);
  auto b = compile_world_pdf(BookWorld::with_custom_fonts("#set text(font: \"DejaVu Sans\")\nHello", with_sans, blob_set),
                             kNoPdfStandard, engine());
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_TRUE(contains(b->pdf, "DejaVuSans"));
}

TEST(Engine, ReadsImagesUnderTheWorldRoot) {
  // A 1x1 PNG written to a temporary file, named by its absolute path.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
      0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
      0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  fs::path img = fs::temp_directory_path() / ("parvel-engine-img-" + std::to_string(getpid()) + ".png");
  std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  file_root_cell().reset();
  auto ok = run_typst_compile_catching_panics(world("#image(\"" + img.string() + "\", width: 1cm)"), engine());
  EXPECT_TRUE(ok.ok()) << ok.error();
  fs::remove(img);
  auto missing = run_typst_compile_catching_panics(world("#image(\"" + img.string() + "\", width: 1cm)"), engine());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(contains(missing.error(), "not found") || contains(missing.error(), "No such file")) << missing.error();
}

TEST(Engine, MissingInstallationFailsAtOnce) {
  EngineOptions o;
  o.host_dir = "/nonexistent/parvel-typst-host";
  TypstEngine absent(o);
  auto r = run_typst_compile_catching_panics(world("Hello"), absent);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("The typesetting engine is not installed", 0), 0u) << r.error();
  EXPECT_FALSE(absent.hello().ok());
  EXPECT_FALSE(absent.process_id().has_value());

  // A host folder without its packages.
  fs::path dir = fs::temp_directory_path() / ("parvel-engine-nohost-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "host.js") << "process.exit(1)\n";
  EngineOptions o2;
  o2.host_dir = dir.string();
  TypstEngine no_packages(o2);
  auto r2 = no_packages.hello();
  ASSERT_FALSE(r2.ok());
  EXPECT_TRUE(contains(r2.error(), "not installed")) << r2.error();
  fs::remove_all(dir);

  // No program to run the host.
  EngineOptions o3;
  o3.node = "/nonexistent/bin/node";
  TypstEngine no_node(o3);
  auto r3 = no_node.hello();
  ASSERT_FALSE(r3.ok());
  EXPECT_TRUE(contains(r3.error(), "could not be started")) << r3.error();
}

TEST(Engine, HostThatDiesAtStartIsReportedNotAwaited) {
  // A host folder whose script ends at once, with a package manifest present.
  fs::path dir = fs::temp_directory_path() / ("parvel-engine-deadhost-" + std::to_string(getpid()));
  fs::create_directories(dir / "node_modules/@myriaddreamin/typst-ts-node-compiler");
  std::ofstream(dir / "node_modules/@myriaddreamin/typst-ts-node-compiler/package.json") << "{}";
  std::ofstream(dir / "host.js") << "process.exit(3)\n";
  EngineOptions o;
  o.host_dir = dir.string();
  TypstEngine dead(o);
  auto r = run_typst_compile_catching_panics(world("Hello"), dead);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(contains(r.error(), "could not be started")) << r.error();
  fs::remove_all(dir);
}

TEST(Engine, CustomFontSetsAddFilesFromTheFolder) {
  fs::path dir = fs::temp_directory_path() / ("parvel-engine-custom-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(kSans, dir / "mysans-regular.ttf", fs::copy_options::overwrite_existing);
  auto cache = liberation_cache();
  StyleFontUse use;
  use.body = CustomFontRef{"mysans", "DejaVu Sans"};
  use.in_use = {CustomFontRef{"absent", "Absent"}};
  testing::internal::CaptureStderr();
  BookWorld w = choose_book_world("#set text(font: \"DejaVu Sans\")\nHello", use, cache, dir.string());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(err, "[preview] path=custom_world (mid-session font, not in startup book)")) << err;
  EXPECT_TRUE(contains(err, "[custom_fonts] No font files for absent in " + dir.string())) << err;
  ASSERT_TRUE(w.has_custom_fonts());
  EXPECT_EQ(w.fonts()->key, "custom:absent,mysans");
  auto r = run_typst_compile_catching_panics(std::move(w), engine());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(contains(r->pdf, "DejaVuSans"));
  // The same stems give the same cached set.
  auto again = cache->load_custom_fonts_cached(use.body, use.heading, use.in_use, dir.string());
  EXPECT_EQ(again.get(), cache->load_custom_fonts_cached(use.body, use.heading, use.in_use, dir.string()).get());
  fs::remove_all(dir);
}

TEST(Engine, KeepsFewExtraFontSetsOpen) {
  EngineOptions o;
  o.max_extra_font_sets = 1;
  TypstEngine small(o);
  auto cache = liberation_cache();
  auto keyed = [&](const char* key) {
    auto set = std::make_shared<EngineFontSet>(*cache->startup_fonts());
    set->key = key;
    return std::shared_ptr<const EngineFontSet>(set);
  };
  auto a = keyed("custom:a");
  auto b = keyed("custom:b");
  ASSERT_TRUE(small.prepare(cache->startup_fonts()).ok());
  ASSERT_TRUE(small.prepare(a).ok());
  ASSERT_TRUE(small.prepare(b).ok());
  EXPECT_EQ(small.open_font_sets(), (std::vector<std::string>{"builtin", "custom:b"}));
  // A dropped set opens again when it is needed.
  auto r = run_typst_compile_catching_panics(BookWorld::with_custom_fonts("Hello", cache, a), small);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(small.open_font_sets(), (std::vector<std::string>{"builtin", "custom:a"}));
  small.drop_font_set("custom:a");
  EXPECT_EQ(small.open_font_sets(), (std::vector<std::string>{"builtin"}));
}

TEST(Engine, WarningsOfASuccessfulCompileAreReported) {
  auto quiet = run_typst_compile_catching_panics(world("#set page(width: 2in, height: 2in)\nHello"), engine());
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  EXPECT_TRUE(quiet->warnings.empty());
  auto r = run_typst_compile_catching_panics(
      world("#set page(width: 2in, height: 2in)\n#set text(font: \"No Such Family\")\nHello"), engine());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_TRUE(contains(r->warnings[0], "unknown font family")) << r->warnings[0];
}

// An engine that keeps freed memory gives its host the allocator's settings
// after those the program was started with, and its pages are the same.
TEST(Engine, KeepingFreedMemoryChangesNoPage) {
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string kept = before ? before : "";
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2", 1);
  EngineOptions o;
  o.keep_freed_memory = true;
  TypstEngine keeping(o);
  auto info = keeping.hello();
  if (before) ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
  ASSERT_TRUE(info.ok()) << info.error();

  std::ifstream environ_file("/proc/" + std::to_string(info->pid) + "/environ", std::ios::binary);
  std::string env((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
  // (The host's allocator cuts the value at each colon as it reads it.)
  EXPECT_TRUE(contains(env, "GLIBC_TUNABLES=glibc.malloc.arena_max=2")) << env;
  EXPECT_TRUE(contains(env, "glibc.malloc.mmap_threshold=" + std::to_string(16 << 20))) << env;
  EXPECT_TRUE(contains(env, "glibc.malloc.trim_threshold=" + std::to_string(32 << 20))) << env;
  EXPECT_TRUE(contains(env, "glibc.malloc.arena_max=4")) << env;

  std::string src = "#set page(width: 3in, height: 3in)\n";
  for (int i = 0; i < 300; ++i) src += "Harbour lights over the water, page after page. ";
  auto plain = compile_world_svg(world(src), engine());
  auto from_keeping = compile_world_svg(world(src), keeping);
  ASSERT_TRUE(plain.ok()) << plain.error();
  ASSERT_TRUE(from_keeping.ok()) << from_keeping.error();
  ASSERT_GT(plain->size(), 2u);
  ASSERT_EQ(plain->size(), from_keeping->size());
  // The engines name their groups differently; everything else is equal.
  const std::regex tid(R"(data-tid="[^"]*")");
  for (size_t i = 0; i < plain->size(); ++i) {
    EXPECT_EQ(std::regex_replace((*plain)[i], tid, ""), std::regex_replace((*from_keeping)[i], tid, "")) << i;
  }
}
