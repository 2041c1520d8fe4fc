// The EPUB validation mode: the book's EPUB for each store, an outside
// conformance checker on every file, each built-in scene-break style swept
// through the XHTML, and the package's accessibility claims, as a report.
#include <cstdio>
#include <cstdlib>

#include "backup/zip.hpp"
#include "compile/compile_document.hpp"
#include "compile/page_estimate.hpp"
#include "db/collections_writers.hpp"
#include "db/style_store.hpp"
#include "json/number_text.hpp"
#include "main/batch/batch_modes.hpp"
#include "main/batch/cli_export.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/unicode.hpp"

namespace parvel::batch {

namespace fs = std::filesystem;

namespace {

void say(const std::string& text) { std::fputs(text.c_str(), stdout); }
void line(const std::string& text = "") { say(text + "\n"); }
void flush() { std::fflush(stdout); }

struct TargetRow {
  std::string_view name;
  compile::ExportTarget target;
};
constexpr TargetRow kTargets[] = {
    {"generic", compile::ExportTarget::Generic},
    {"apple", compile::ExportTarget::Apple},
    {"kindle", compile::ExportTarget::Kindle},
    {"kobo", compile::ExportTarget::Kobo},
};

// The marker is the text that an export with this style must contain. Whitespace is looked up as
// the numeric reference "&#160;", because XML itself predefines no entity called nbsp.
struct SweepRow {
  std::string_view name;
  theme_config::SceneBreakStyle style;
  std::string_view marker;
};
constexpr SweepRow kSweep[] = {
    {"whitespace", theme_config::SceneBreakStyle::Whitespace, "&#160;"},
    {"asterisks", theme_config::SceneBreakStyle::Asterisks, "* * *"},
    {"asterism", theme_config::SceneBreakStyle::Asterism, "\u2042"},
    {"fleuron", theme_config::SceneBreakStyle::Fleuron, "\u2767"},
    {"emdashes", theme_config::SceneBreakStyle::EmDashes, "\u2014 \u2014 \u2014"},
};

constexpr std::string_view kProperties[] = {"schema:accessMode", "schema:accessibilityFeature",
                                            "schema:accessibilityHazard"};

// Flushes standard output first, so the report printed so far comes before the error text when
// both streams go to one terminal. The status is handed back so a caller can end with a single
// return.
int stop(const std::string& text, int status) {
  flush();
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
  return status;
}

}  // namespace

std::string section_rule(std::string_view name) {
  std::string out = "\u2500\u2500 " + std::string(name) + " ";
  // The rule is 46 characters long; "── " and the space take four.
  size_t used = 4;
  // Counts characters rather than bytes: UTF-8 continuation bytes have the top bits 10 and are
  // left out. "Targets" makes used 4 + 7 = 11, so 35 strokes follow and the line is 46 long. A
  // name of 42 characters or more gets no trailing strokes.
  for (unsigned char c : name) used += (c & 0xC0) != 0x80;
  for (size_t i = used; i < 46; ++i) out += "\u2500";
  return out;
}

Result<std::string> epub_package_text(const std::string& path, bool pages) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return Err("cannot open " + path + ": " + platform::os_error_text(ENOENT));
  auto reader = zip::Reader::open(path);
  if (!reader.ok()) {
    // The reader's own "cannot open" message passes unchanged; other failures to open are reported
    // as a bad archive.
    if (reader.error().starts_with("cannot open")) return Err(reader.error());
    return Err("not a readable zip: " + reader.error());
  }
  std::vector<std::string> names;
  for (const auto& e : reader->entries()) names.push_back(e.name);
  const std::vector<std::string> kept = pages ? db::collect_page_entry_names(names) : db::collect_opf_entry_names(names);
  std::string text;
  for (const std::string& name : kept) {
    auto body = reader->read(std::string_view(name));
    if (!body.ok()) return Err("cannot read " + name + ": " + body.error());
    if (!platform::is_valid_utf8(*body)) return Err("cannot decode " + name + ": invalid UTF-8");
    text += *body;
    // The line break keeps a search from matching across the end of one entry and the start of the
    // next. It also means that one kept entry makes the text non-empty, so an empty result tells
    // the caller that no entry matched.
    text += "\n";
  }
  return text;
}

int validate_epub_cli(const Args& args) {
  auto parsed = parse_validate_epub_args(args);
  if (auto* exit = std::get_if<BatchExit>(&parsed)) return finish(*exit);
  const ValidateEpubArgs& a = std::get<ValidateEpubArgs>(parsed);

  auto conn = open_cli_project(a.project_path);
  if (!conn.ok()) return stop("Failed to open " + a.project_path + ": " + conn.error(), 1);
  fs::path folder = fs::path(a.project_path).parent_path();
  // A bare file name such as "book.db" has an empty parent path, so the current folder stands in
  // for it.
  if (folder.empty()) folder = ".";
  shared::CompileMeta meta;
  meta.title = a.title;
  meta.author = a.author;
  meta.language = "en";
  meta.is_fiction = true;

  std::vector<TargetRow> targets;
  // An unset variable selects all rows. A set one must equal a row's name exactly, so "Kobo" or an
  // empty value selects none and ends the run below.
  const char* only = std::getenv("PARVEL_VALIDATE_ONLY");
  for (const TargetRow& t : kTargets)
    if (!only || t.name == only) targets.push_back(t);
  // The list can be empty only when the variable is set, so only is not null in the message.
  // Stopping here also guarantees the targets.front() used for the metadata check.
  if (targets.empty())
    return stop(std::string("PARVEL_VALIDATE_ONLY=") + only + " matches no target (generic, apple, kindle, kobo)", 1);

  install_cli_writers();
  const compile::FontCachePtr fonts = cli_font_set();
  line("Project : " + a.title);
  line("DB      : " + a.project_path);
  line("Output  : " + a.out_dir);

  auto documents = compile::collect_compile_documents(*conn);
  if (!documents.ok()) return stop("Failed to walk draft: " + documents.error(), 1);
  // Horizontal rules and scene breaks are counted together; a total of zero skips the style sweep,
  // since no marker could then be expected.
  uint64_t breaks = 0;
  for (const auto& d : *documents) breaks += compile::count_doc_nodes_of_types(d.content, {"horizontalRule", "sceneBreak"});
  line("Scene breaks in draft: " + std::to_string(breaks));
  line();

  std::optional<std::string> jar;
  if (const char* j = std::getenv("EPUBCHECK_JAR")) jar = j;
  if (!jar) {
    line("EPUBCHECK_JAR not set \u2014 skipping epubcheck, exporting only.");
    line();
  }

  // Failures are collected here instead of ending the run, so one report covers all the checks. An
  // export that fails skips only the checker for its own file.
  bool failed = false;
  line(section_rule("Targets"));
  for (const TargetRow& t : targets) {
    const std::string path = a.out_dir + "/" + std::string(t.name) + ".epub";
    const auto request = cli_compile_request(compile::ExportFormat::Epub, path, t.target, meta, folder, std::nullopt);
    if (!run_cli_export(t.name, request, *conn, fonts)) {
      failed = true;
      continue;
    }
    if (!run_epubcheck(t.name, path, jar)) failed = true;
  }
  line();

  line(section_rule("Scene-break styles"));
  if (only) {
    line("Skipped \u2014 PARVEL_VALIDATE_ONLY narrows the run to one target.");
  } else if (breaks == 0) {
    line("No scene breaks in this manuscript \u2014 sweep skipped.");
    line("Point --validate-epub at a project that has some to check this.");
  } else {
    // A project style that cannot be loaded is replaced by the default one and does not count as a
    // failure.
    auto loaded = db::load_project_style(*conn);
    const theme_config::ProjectStyleConfig base = loaded.ok() ? *loaded : theme_config::default_project_style();
    for (const SweepRow& row : kSweep) {
      // Each row starts from a fresh copy of base, so nothing set for one style reaches the next.
      // The project's own glyphs are blanked, leaving row.style as the only scene-break choice
      // made here.
      theme_config::ProjectStyleConfig style = base;
      style.scene_break.style = row.style;
      style.scene_break.custom_glyph.clear();
      style.scene_break.break_glyph.clear();
      // The "scene-" prefix keeps these files apart from the target exports, one of which is read
      // again for the metadata check.
      const std::string path = a.out_dir + "/scene-" + std::string(row.name) + ".epub";
      const auto request = cli_compile_request(compile::ExportFormat::Epub, path, compile::ExportTarget::Generic,
                                               meta, folder, std::move(style));
      if (!run_cli_export(row.name, request, *conn, fonts)) {
        failed = true;
        continue;
      }
      say(progress_prefix(row.name, "markup"));
      flush();
      auto text = epub_package_text(path, true);
      if (!text.ok()) {
        line("FAIL");
        line("            " + text.error());
        // The tests run from general to specific and only the first failure is printed. For the
        // asterism row the div must exist, then U+2042 must occur, and finally no "&nbsp;" may be
        // present, as an XML parser rejects an undeclared entity.
        failed = true;
      } else if (text->find("class=\"scene-break\"") == std::string::npos) {
        line("FAIL");
        line("            no scene-break div in any XHTML file");
        failed = true;
      } else if (text->find(row.marker) == std::string::npos) {
        line("FAIL");
        std::string quoted;
        json::append_debug_quoted(quoted, row.marker);
        line("            expected marker " + quoted + " not found");
        failed = true;
      } else if (text->find("&nbsp;") != std::string::npos) {
        line("FAIL");
        line("            named entity &nbsp; leaked into XHTML");
        failed = true;
      } else {
        line("ok");
      }
      // Runs even after a failed markup test, so both results for the file are reported.
      if (!run_epubcheck(row.name, path, jar)) failed = true;
    }
  }

  line();
  line(section_rule("Accessibility metadata"));
  // The first selected target supplies the package document: generic.epub in a full run, kobo.epub
  // when the variable is "kobo".
  const std::string first = a.out_dir + "/" + std::string(targets.front().name) + ".epub";
  auto opf = epub_package_text(first, false);
  if (opf.ok() && opf->empty()) opf = Err(std::string("no .opf package document in the archive"));
  if (!opf.ok()) {
    line("FAIL reading content.opf: " + opf.error());
    failed = true;
  } else {
    for (std::string_view property : kProperties) {
      // Only the printed label loses its prefix, so "schema:accessMode" shows as "accessMode"; the
      // search below uses the full property name.
      say(progress_prefix(property.substr(std::string_view("schema:").size()), ""));
      flush();
      if (opf->find(property) != std::string::npos) {
        line("present");
      } else {
        line("MISSING");
        failed = true;
      }
    }
    // This line is information only: a missing claim leaves failed as it is, unlike the three
    // properties above.
    line(std::string("[alternativeText]  ") +
         (opf->find("alternativeText") != std::string::npos
              ? "claimed (every body image has alt text)"
              : "not claimed (at least one image lacks alt text, or there are no images)"));
  }

  line();
  if (failed) {
    line("One or more checks failed.");
    flush();
    return 1;
  }
  line("All checks passed.");
  flush();
  return 0;
}

}  // namespace parvel::batch
