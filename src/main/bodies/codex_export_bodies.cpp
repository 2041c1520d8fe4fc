/*
 * Writes the codex and the timeline to files the user chose, as Word, Markdown, PDF or PNG. The
 * codex exports first complete the book with the current project file, then render it, and the
 * timeline exports work from the data passed in alone. Finished bytes go through save, which adds
 * the command's own sentence to an error. The codex PDF is compiled as a blocking job and answers
 * through its task; the others return a status.
 */
#include "main/bodies/codex_export_bodies.hpp"

#include <filesystem>
#include <string_view>

#include "codex_export/codex_docx.hpp"
#include "codex_export/codex_markdown.hpp"
#include "codex_export/codex_pdf.hpp"
#include "main/commands/runtime.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"
#include "platform/unicode.hpp"
#include "timeline_export/timeline_export.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;

namespace {

// A view, not a copy: it stays valid as long as the Bytes it was made from is alive and unchanged.
std::string_view bytes_view(const commands::Bytes& b) {
  return {reinterpret_cast<const char*>(b.data.data()), b.data.size()};
}

// The failure text is put straight before the platform's error, so it has to end with its own
// separator, as in "Could not save the PDF: ".
Status save(const std::string& path, std::string_view bytes, std::string_view failure) {
  auto st = platform::replace_file(fs::path(path), bytes);
  if (!st.ok()) return Err(std::string(failure) + st.error());
  return {};
}

// The file may be absent when no project is open; that is passed on as it is and is not an error
// here.
Result<shared::CodexBook> with_project_root(AppState& state, shared::CodexBook book) {
  PARVEL_TRY(auto file, read_current_file(state));
  return codex_export::codex_book_with_project_root(std::move(book), file);
}

}  // namespace

Status export_codex_docx(AppState& state, std::string output_path, shared::CodexBook book) {
  // The parameter is moved out and assigned again, so the code below sees the completed book.
  PARVEL_TRY(book, with_project_root(state, std::move(book)));
  PARVEL_TRY(std::string bytes, codex_export::write_codex_docx(book));
  return save(output_path, bytes, "Could not save the document: ");
}

Status export_codex_markdown(AppState& state, std::string output_path, shared::CodexBook book) {
  PARVEL_TRY(book, with_project_root(state, std::move(book)));
  const fs::path out(output_path);
  // For out/World.md the stem is World and the folder "World images". The name also goes to the
  // Markdown writer, so it is made valid UTF-8 first. A path ending in a separator has no file
  // name and uses "Codex".
  std::string stem = out.has_filename() ? platform::to_valid_utf8(out.stem().string()) : std::string();
  if (!out.has_filename()) stem = "Codex";
  const std::string folder_name = stem + " images";
  codex_export::CodexMarkdown md = codex_export::write_codex_markdown(book, folder_name);
  // Pictures are copied before the text is saved, so a failed copy leaves an earlier Markdown file
  // as it was, though pictures already copied stay. Without pictures no folder is made.
  if (!md.pictures.empty()) {
    const fs::path folder = fs::path(out).replace_filename(folder_name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err("Could not make the images folder: " + ec.message());
    for (const auto& pic : md.pictures) {
      // Overwriting lets a second export to the same place succeed.
      fs::copy_file(pic.source, folder / pic.file_name, fs::copy_options::overwrite_existing, ec);
      if (ec) return Err("Could not copy the picture " + pic.file_name + ": " + ec.message());
    }
  }
  return save(output_path, md.text, "Could not save the Markdown file: ");
}

void export_codex_pdf(commands::AsyncTask task, AppState& state, std::string output_path, shared::CodexBook book) {
  // State is read here, before the job starts; the job owns its book and fonts and keeps no
  // reference to state.
  auto ready = with_project_root(state, std::move(book));
  if (!ready.ok()) return task.reply(commands::Reply::failure(ready.error()));
  auto fonts = typst_engine::shared_font_view_of(state.fonts);
  // The outer task is given up here, so the completion answers through the task it receives.
  std::move(task).blocking(
      [book = std::move(*ready), fonts = std::move(fonts)]() mutable {
        // Moving the captured fonts out is why the lambda is mutable.
        return codex_export::compile_codex_pdf(book, std::move(fonts));
      },
      [path = std::move(output_path)](commands::AsyncTask task, commands::Joined<Result<std::string>> done) {
        // The outer result tells whether the job ran and must be tested first; the inner one tells
        // whether the compile worked. Each way out answers the task once.
        if (!done.ok()) return task.reply(commands::Reply::failure(commands::export_not_started(done.failure())));
        if (!done->ok()) return task.reply(commands::Reply::failure(done->error()));
        task.finish(save(path, **done, "Could not save the PDF: "));
      });
}

Status export_timeline_png(std::string output_path, commands::Bytes png) {
  return save(output_path, bytes_view(png), "Could not save the image: ");
}

Status export_timeline_pdf(std::string output_path, commands::Bytes png, shared::TimelinePageSpec spec) {
  // The page is built in memory first, so a failure there leaves the output path untouched.
  PARVEL_TRY(std::string pdf, timeline_export::write_timeline_pdf(bytes_view(png), spec));
  return save(output_path, pdf, "Could not save the PDF: ");
}

Status export_timeline_outline_docx(std::string output_path, shared::TimelineOutline outline) {
  PARVEL_TRY(std::string bytes, timeline_export::write_timeline_outline_docx(outline));
  return save(output_path, bytes, "Could not save the document: ");
}

}  // namespace parvel::bodies
