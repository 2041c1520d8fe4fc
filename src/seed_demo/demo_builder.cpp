/*
 * Fills a project database with demo content and reports progress and failures through a SeedLog.
 * seed_demo_project creates the project and its connection, then build_demo_project makes the
 * system folders, whose ids the folder-based seeders need as parents, and runs the seeders in
 * turn. Failing to create the project or the system folders ends the run; other failures reported
 * here go to log.err and the work goes on. The seeders therefore return nothing, and a finished
 * run may still lack single items.
 */
#include "seed_demo/demo_builder.hpp"

#include "db/codex.hpp"
#include "db/settings.hpp"
#include "platform/paths.hpp"

namespace parvel::seed_demo {

namespace fs = std::filesystem;

// Here rule is the number of line characters to append, not a total width: the Notes heading has
// 17 characters and gets 43 more, 60 in all. Zero or less appends none.
std::string heading_line(std::string_view text, int rule) {
  std::string line(text);
  for (int i = 0; i < rule; ++i) line += "\u2500";
  return line;
}

namespace {

// Stores one binder item; a failure is reported with `what` and skipped.
void store(db::Connection& conn, const db::Document& d, std::string_view what, const SeedLog& log) {
  // The caller is not told of a failure and carries on with the id the document already had before
  // it was stored.
  if (auto st = db::insert_document(conn, d); !st.ok()) log.err << what << st.error() << '\n';
}

}  // namespace

void seed_draft(db::Connection& conn, const db::SystemFolderIds& folders, const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Seeding Draft (parts/chapters/scenes) ", 18) << '\n';
  const auto& parts = demo_draft();
  // Three nested levels, each using the id of the document one level up as its parent. The index
  // passed last restarts at 0 under every parent, so it gives the order among siblings only.
  for (size_t p = 0; p < parts.size(); ++p) {
    // A part that fails to store still gets its chapters under its id.
    auto part = new_seed_document(folders.draft, std::string(parts[p].title), "part",
                                  std::string(kEmptyParagraphDoc), static_cast<int32_t>(p));
    store(conn, part, "create part failed: ", log);
    for (size_t c = 0; c < parts[p].chapters.size(); ++c) {
      const DemoChapter& ch = parts[p].chapters[c];
      // Prose sits either in the chapter or in its scenes. With scenes present the chapter body is
      // an empty string and the chapter's own paragraphs are not read.
      const bool has_scenes = !ch.scenes.empty();
      auto chapter = new_seed_document(part.id, std::string(ch.title), "chapter",
                                       has_scenes ? std::string() : paragraphs_to_doc_json(ch.paragraphs),
                                       static_cast<int32_t>(c));
      store(conn, chapter, "create chapter failed: ", log);
      for (size_t s = 0; s < ch.scenes.size(); ++s) {
        auto scene = new_seed_document(chapter.id, std::string(ch.scenes[s].title), "scene",
                                       paragraphs_to_doc_json(ch.scenes[s].paragraphs), static_cast<int32_t>(s));
        store(conn, scene, "create scene failed: ", log);
      }
    }
  }
  // Only the word total is computed from the data. The other counts are fixed text and must be
  // edited along with demo_draft(); the same holds for the summary lines of the notes and the
  // trash.
  log.out << "  3 parts, 12 chapters, 12 scenes, ~" << sum_word_counts(parts) << " words of draft prose\n";
}

// Notes are flat: each goes directly under the notes folder, in the order of demo_notes().
void seed_notes(db::Connection& conn, const db::SystemFolderIds& folders, const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Seeding Notes ", 43) << '\n';
  const auto& notes = demo_notes();
  for (size_t n = 0; n < notes.size(); ++n) {
    auto note = new_seed_document(folders.notes, std::string(notes[n].title), "note",
                                  paragraphs_to_doc_json(notes[n].paragraphs), static_cast<int32_t>(n));
    store(conn, note, "create note failed: ", log);
  }
  log.out << "  4 notes\n";
}

void seed_trash(db::Connection& conn, const db::SystemFolderIds& folders, const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Seeding Trash ", 44) << '\n';
  const auto& items = demo_trash();
  for (size_t i = 0; i < items.size(); ++i) {
    // Stored in the Draft first, so the Trash remembers where each came from.
    auto d = new_seed_document(folders.draft, std::string(items[i].note.title), std::string(items[i].doc_type),
                               paragraphs_to_doc_json(items[i].note.paragraphs), static_cast<int32_t>(i));
    // Not done through store(), because the outcome matters here: an item that was not inserted
    // must not go on to the move below.
    if (auto st = db::insert_document(conn, d); !st.ok()) {
      log.err << "create trash-bound doc failed: " << st.error() << '\n';
      continue;
    }
    // A failed move is only logged, and the loop goes on to the next item.
    if (auto st = db::move_document_to_trash(conn, d.id, folders.trash); !st.ok()) {
      log.err << "trash_document failed for '" << d.name << "': " << st.error() << '\n';
    }
  }
  log.out << "  3 items in Trash\n";
}

Result<db::SystemFolderIds> build_demo_project(db::Connection& conn, const fs::path& project_folder,
                                               std::string_view title, const DemoBuildOptions& options,
                                               const SeedLog& log) {
  // Comes first, since the draft, notes, research and trash seeders all take these ids. It is also
  // the one failure in this function that the caller gets back.
  auto folders = db::ensure_system_folders(conn);
  if (!folders.ok()) return Err("seed_system_folders failed: " + folders.error());
  if (auto st = db::seed_default_codex_sections(conn); !st.ok()) {
    log.err << "seed_default_codex_sections failed: " << st.error() << '\n';
  }
  if (auto st = db::seed_builtin_codex_templates(conn); !st.ok()) {
    log.err << "seed_builtin_codex_templates failed: " << st.error() << '\n';
  }
  if (auto st = db::write_project_title(conn, title); !st.ok()) {
    log.err << "set_project_title failed: " << st.error() << '\n';
  }
  seed_draft(conn, *folders, log);
  seed_notes(conn, *folders, log);
  seed_research(conn, *folders, project_folder, options.fonts_dir, log);
  seed_trash(conn, *folders, log);
  seed_codex(conn, log);
  seed_timeline(conn, log);
  seed_writing_history(conn, log);
  // Optional, and the only seeder here that is given no connection, just the log.
  if (options.write_presets) seed_style_presets(log);
  log.out << std::flush;
  log.err << std::flush;
  // Moved out last, after the seeders that borrow the ids have finished.
  return std::move(folders).value();
}

// Returns 0 or 1 in the manner of a process exit status. 0 means that the project and its system
// folders exist; items that failed to store do not change it and show only in log.err.
int seed_demo_project(const fs::path& project_folder, const fs::path& project_file, std::string_view name,
                      const SeedLog& log) {
  auto conn = create_seed_project(project_folder, project_file);
  if (!conn.ok()) {
    log.err << conn.error() << '\n' << std::flush;
    return 1;
  }
  DemoBuildOptions options;
  options.write_presets = true;
  // The project name becomes the stored title. The connection stays owned by conn in this
  // function, and the seeders only borrow it.
  auto built = build_demo_project(*conn, project_folder, name, options, log);
  if (!built.ok()) {
    log.err << built.error() << '\n' << std::flush;
    return 1;
  }
  log.out << "\nDemo project ready:\n  " << platform::path_to_text_lossy(project_file)
          << "\nOpen it from Parvel's home screen (Open Project) or double-click the .parvel file.\n"
          << std::flush;
  return 0;
}

}  // namespace parvel::seed_demo
