// The research step: two folders, three saved web pages written to
// research/pages and two notes typeset into PDFs in research/files, each
// with a binder item that points to its file.
#include <system_error>

#include "compile/batch_request.hpp"
#include "db/clock.hpp"
#include "fonts/builtin.hpp"
#include "fonts/font_cache.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "seed_demo/demo_builder.hpp"
#include "typst_engine/book/pdf_book.hpp"
#include "typst_engine/pdf_compile.hpp"

namespace parvel::seed_demo {

namespace fs = std::filesystem;

namespace {

// The path below the project folder with "/" between its names; a path
// elsewhere is kept whole.
std::string project_relative_path(const fs::path& file, const fs::path& project_folder) {
  const std::string whole = platform::path_to_text_lossy(file);
  // Drops trailing slashes so that "/books/demo/" and "/books/demo" give the same base; the size
  // test keeps a lone "/" whole.
  std::string base = platform::path_to_text_lossy(project_folder);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The character after the base must be a slash, or a sibling folder would pass as the project.
  // With base "/books/demo" (11 characters), "/books/demo/research/files/x.pdf" becomes
  // "research/files/x.pdf", while "/books/demo2/x.pdf" has a "2" at index 11 and is kept whole.
  if (whole.size() > base.size() + 1 && whole.compare(0, base.size(), base) == 0 && whole[base.size()] == '/') {
    std::string rel = whole.substr(base.size() + 1);
    for (char& c : rel)
      if (c == '\\') c = '/';
    return rel;
  }
  return whole;
}

// Typesets one note as a book with a single chapter and writes it to `out`. It starts from the
// default style, so the style stored in the project has no effect on these PDFs.
Status compile_research_pdf(const DemoResearchPdf& note, const fs::path& out, const fs::path& fonts_dir) {
  theme_config::ProjectStyleConfig style = theme_config::default_project_style();
  style.print_specs.running_headers = false;
  style.print_specs.page_numbers = false;

  compile::CompileDocument doc;
  // A fixed id is enough because each compile holds just this one document.
  doc.id = "research-note";
  doc.title = std::string(note.title);
  doc.content = paragraphs_to_doc_json(note.paragraphs);
  doc.doc_type = "chapter";
  doc.word_count = count_paragraph_words(note.paragraphs);
  doc.starts_chapter = true;
  doc.kind = compile::CompileItemKind::Chapter;

  compile::CompileRequest request = compile::batch_print_pdf_request(
      platform::path_to_text_lossy(out), std::string(note.title), "Research Notes", style);

  // Each note loads the built-in fonts for itself: a one-off batch run keeps
  // no font cache between compiles.
  auto fonts = fonts::build_shared_font_cache(fonts_dir.empty() ? fonts::builtin_fonts_dir() : fonts_dir, std::nullopt);
  // A compile error returns from here as the status; the caller logs it with the note's title and
  // goes on to the next note.
  PARVEL_CHECK(typst_book::compile_pdf(request, {doc}, style, fonts, typst_engine::kNoPdfStandard));
  return {};
}

}  // namespace

void seed_research(db::Connection& conn, const db::SystemFolderIds& folders, const fs::path& project_folder,
                   const fs::path& fonts_dir, const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Seeding Research (PDFs + web pages) ", 21) << '\n';
  const fs::path files_dir = project_folder / "research" / "files";
  const fs::path pages_dir = project_folder / "research" / "pages";

  // Both folders get their ids in memory before they are inserted, which is why the items below
  // can name their parent at once.
  auto history = new_seed_document(folders.research, "Historical Reference", "folder", "", 0);
  auto world = new_seed_document(folders.research, "World Notes", "folder", "", 1);
  for (const auto* folder : {&history, &world}) {
    // The folder's id is still used for what follows.
    if (auto st = db::insert_document(conn, *folder); !st.ok()) {
      log.err << "create research folder failed: " << st.error() << '\n';
    }
  }

  const auto& pages = demo_web_pages();
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string id = db::new_id();
    const std::string file_name = id + ".html";
    // The file is written before the binder item, so no item is made for a snapshot that could not
    // be saved. If the insert then fails, the file stays on disk.
    if (auto st = platform::write_file(pages_dir / file_name, pages[i].html); !st.ok()) {
      log.err << "write webpage snapshot failed: " << st.error() << '\n';
      continue;
    }
    // The folder is chosen by index: pages 0 and 1 go to Historical Reference and page 2 to World
    // Notes, so the order of demo_web_pages() matters.
    auto d = new_seed_document(i < 2 ? history.id : world.id, std::string(pages[i].title), "imported", "",
                               static_cast<int32_t>(i));
    // Replaces the id the new item came with, so that the item and its snapshot file share one id.
    d.id = id;
    d.file_path = "research/pages/" + file_name;
    d.file_type = "webpage";
    d.mime_type = "text/html";
    d.source_url = std::string(pages[i].url);
    if (auto st = db::insert_document(conn, d); !st.ok())
      log.err << "create webpage doc failed: " << st.error() << '\n';
  }

  for (const auto& note : demo_research_pdfs()) {
    // This id names the file only; the binder item made below keeps its own.
    const fs::path pdf = files_dir / (db::new_id() + ".pdf");
    if (auto st = compile_research_pdf(note, pdf, fonts_dir); !st.ok()) {
      log.err << "PDF research doc compile failed for '" << note.title << "': " << st.error() << '\n';
      continue;
    }
    const std::string& parent = note.folder == ResearchFolder::History ? history.id : world.id;
    // Counting the children puts the PDF after what the folder already holds: with two pages
    // stored in Historical Reference it gets position 2. If the count fails the position is 0.
    const int32_t position = db::count_child_documents(conn, parent).value_or(0);
    auto d = new_seed_document(parent, std::string(note.title), "imported", "", position);
    d.file_path = project_relative_path(pdf, project_folder);
    d.file_type = "pdf";
    d.mime_type = "application/pdf";
    if (auto st = db::insert_document(conn, d); !st.ok()) log.err << "create pdf doc failed: " << st.error() << '\n';
  }
  log.out << "  2 research folders, 3 web page snapshots, 2 compiled research PDFs\n";
}

}  // namespace parvel::seed_demo
