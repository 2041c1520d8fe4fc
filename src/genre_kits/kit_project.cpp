/*
 * Builds a starter project for one kit variant in a new database and packs it as a template
 * archive. write_kit_project makes the folder and opens the database, then fill_kit_project runs
 * the writing steps in a fixed order, since later steps use ids made by earlier ones. KitState
 * carries those ids, and one position counter runs through the front pages, the outline and the
 * back pages so that they follow each other in the draft. Notes come after all pages because pages
 * of kind "note" are collected on the way. A failing step ends the run with its error, and the
 * archive is written last, from the filled database.
 */
#include "genre_kits/kit_project.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include <unistd.h>

#include "db/clock.hpp"
#include "db/codex.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "db/stores.hpp"
#include "db/style_store.hpp"
#include "db/timeline.hpp"
#include "genre_kits/kit_helpers.hpp"
#include "genre_kits/kit_notes.hpp"
#include "genre_kits/kit_style.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "settings/presets.hpp"
#include "settings/templates.hpp"

namespace parvel::genre_kits {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackStatusColour = "#8a8578";
constexpr std::string_view kEveryDay = "0,1,2,3,4,5,6";

// What the earlier steps leave for the draft and the notes.
struct KitState {
  // The ids of the two system folders: pages and chapters go under the draft, the "Kit notes"
  // folder under the research folder.
  std::string draft;
  std::string research;
  std::map<std::string, std::string> labels;   // name -> id
  std::map<std::string, std::string> columns;  // name -> id
  // The id of the first status in setup.md, given to every outline chapter. It stays empty when
  // the input lists no statuses.
  std::optional<std::string> first_status;
};

// The part that beats are being placed in. Its chapters are numbered from 0 by next_chapter, apart
// from the position counter of the draft folder.
struct CurrentPart {
  std::string name;
  std::string id;
  int32_t next_chapter = 0;
};

// Makes the placeholder chapters, beat by beat in outline order. The labels, the first status and
// the columns must be in the state already, since chapters refer to them by id.
Status write_outline_chapters(const KitProjectInput& in, const KitState& state, db::Connection& conn,
                              int32_t& position) {
  std::optional<CurrentPart> current;
  for (const KitBeat& beat : in.outline->beats) {
    std::string parent = state.draft;
    if (beat.part) {
      // Beats in a row that name the same part share one part document. A beat without a part goes
      // straight into the draft and leaves `current` alone, so a later beat of that same part
      // still joins it and its numbering goes on.
      if (!current || current->name != *beat.part) {
        const auto part = new_kit_document(state.draft, *beat.part, "part", empty_paragraph_doc_json(), position++);
        PARVEL_CHECK(db::insert_document(conn, part));
        current = CurrentPart{*beat.part, part.id, 0};
      }
      parent = current->id;
    }
    const auto label = state.labels.find(beat.label);
    // Labels match by exact name. An unknown one stops the build, as the chapter would have no
    // label id to point to.
    if (label == state.labels.end()) {
      return Err("beat " + in_quotes(beat.name) + " has label " + in_quotes(beat.label) + ", which setup.md doesn't define");
    }
    // Made once per beat, so all chapters of a beat carry the same guidance.
    const std::string note = beat_position_note(beat.position, in.word_target) + "\n\n" + unwrap_kit_lines(beat.notes);
    for (uint64_t c = 1; c <= beat.chapters; ++c) {
      // A beat of one chapter keeps its plain name. With 3 chapters, "Trials" becomes "Trials (1
      // of 3)", "Trials (2 of 3)" and "Trials (3 of 3)".
      const std::string name = beat.chapters == 1 ? beat.name
                                                  : beat.name + " (" + std::to_string(c) + " of " +
                                                        std::to_string(beat.chapters) + ")";
      // Inside a part the part's own counter is used, else the draft's. With two front pages at 0
      // and 1, a first part takes 2, its chapters take 0, 1 and so on within it, and a second part
      // takes 3.
      const int32_t at = (current && beat.part) ? current->next_chapter++ : position++;
      auto chapter = new_kit_document(parent, name, "chapter", empty_paragraph_doc_json(), at);
      chapter.synopsis = beat.synopsis;
      chapter.notes = note;
      chapter.label_id = label->second;
      chapter.status_id = state.first_status;
      PARVEL_CHECK(db::insert_document(conn, chapter));
      // The "Beat" and "Target %" columns are optional: a kit whose setup.md does not define one
      // simply gets no value for it. Renaming either in setup.md leaves it unfilled.
      if (auto col = state.columns.find("Beat"); col != state.columns.end())
        PARVEL_CHECK(db::upsert_document_custom_field_value(conn, chapter.id, col->second, beat.name));
      if (auto col = state.columns.find("Target %"); col != state.columns.end())
        PARVEL_CHECK(db::upsert_document_custom_field_value(conn, chapter.id, col->second, beat.position));
    }
  }
  return {};
}

// Gathers every note in memory first, then writes them in one go, so that a note's index in the
// list is its position in the folder. The order of the blocks below is therefore the order the
// writer sees.
Status write_kit_notes(const KitProjectInput& in, const KitState& state, const std::vector<KitNote>& set_aside,
                       db::Connection& conn) {
  std::vector<KitNote> notes;
  if (in.outline && !in.outline->intro.empty())
    notes.emplace_back("Start here", kit_text_to_doc_json(in.outline->intro));
  auto files = kit_note_files(in.kit_folder, in.variant.key);
  if (!files.ok()) return Err(files.error());
  for (const fs::path& file : *files) {
    auto text = read_kit_text(file);
    if (!text.ok()) return Err(text.error());
    // Comments are taken out before the title is looked for, because split_kit_title puts any
    // non-blank line ahead of the title into the body.
    KitTitled titled = split_kit_title(strip_html_comments(*text));
    notes.emplace_back(std::move(titled.title), kit_text_to_doc_json(titled.body));
  }
  notes.insert(notes.end(), set_aside.begin(), set_aside.end());
  KitTitled checklist = split_kit_title(in.launch_checklist);
  notes.emplace_back(std::move(checklist.title), kit_text_to_doc_json(checklist.body));
  notes.emplace_back("Codex sheets: what goes where",
                     kit_text_to_doc_json(codex_sheets_help_text(in.codex_intro, in.codex_templates)));

  // The notes name this folder's id as their parent, so the folder is inserted before them.
  const auto folder = new_kit_document(state.research, "Kit notes", "folder", "", 0);
  PARVEL_CHECK(db::insert_document(conn, folder));
  for (size_t i = 0; i < notes.size(); ++i) {
    PARVEL_CHECK(db::insert_document(
        conn, new_kit_document(folder.id, notes[i].first, "note", notes[i].second, static_cast<int32_t>(i))));
  }
  return {};
}

// Swaps the labels and statuses the database came with for the kit's own, numbered from 0 in
// setup.md order. The new ids are kept in the state for write_outline_chapters.
Status replace_labels_and_statuses(const KitProjectInput& in, KitState& state, db::Connection& conn) {
  auto labels = db::load_labels(conn);
  if (!labels.ok()) return Err(labels.error());
  for (const auto& l : *labels) PARVEL_CHECK(conn.execute("DELETE FROM labels WHERE id=?1", l.id));
  for (size_t i = 0; i < in.labels.size(); ++i) {
    const std::string id = db::new_id();
    PARVEL_CHECK(conn.execute("INSERT INTO labels (id,name,color,position) VALUES (?1,?2,?3,?4)", id,
                              in.labels[i].name, in.labels[i].colour, static_cast<int32_t>(i)));
    state.labels[in.labels[i].name] = id;
  }
  auto statuses = db::load_statuses(conn);
  if (!statuses.ok()) return Err(statuses.error());
  // setup.md gives statuses no colours, so all of them take the colour of the first status the
  // project had, or the fallback when it had none.
  const std::string colour = statuses->empty() ? std::string(kFallbackStatusColour) : statuses->front().color;
  for (const auto& s : *statuses) PARVEL_CHECK(db::delete_status_row(conn, s.id));
  for (size_t i = 0; i < in.statuses.size(); ++i) {
    const std::string id = db::new_id();
    PARVEL_CHECK(db::insert_status(conn, id, in.statuses[i], colour, static_cast<int32_t>(i)));
    if (i == 0) state.first_status = id;
  }
  return {};
}

// Sections and templates follow different rules. Sections are replaced as a set, and only when the
// kit lists some; templates are replaced one by one by name, so built-in templates the kit does
// not name stay.
Status write_codex(const KitProjectInput& in, db::Connection& conn) {
  if (!in.codex_sections.empty()) {
    auto sections = db::load_codex_sections(conn);
    if (!sections.ok()) return Err(sections.error());
    for (const auto& s : *sections) PARVEL_CHECK(db::delete_codex_section_rows(conn, s.id));
    for (const auto& s : in.codex_sections) {
      auto made = db::insert_codex_section(conn, s.name, s.icon);
      if (!made.ok()) return Err(made.error());
    }
  }
  auto existing = db::load_codex_templates(conn);
  if (!existing.ok()) return Err(existing.error());
  // Id and name of the templates present before the loop, in the pair form find_title_by_name
  // takes.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& t : *existing) pairs.emplace_back(t.id, t.name);
  for (const KitCodexTemplate& t : in.codex_templates) {
    if (auto same = find_title_by_name(pairs, t.name)) PARVEL_CHECK(db::delete_codex_template_rows(conn, same->first));
    const std::string template_id = db::new_id();
    PARVEL_CHECK(db::insert_codex_template(conn, template_id, t.name));
    // Counts on through all sections of a template instead of starting again in each: if the first
    // section has 3 fields at 0, 1 and 2, the second section's first field gets 3.
    double field_position = 0;
    for (size_t s = 0; s < t.sections.size(); ++s) {
      const std::string section_id = db::new_id();
      PARVEL_CHECK(db::insert_codex_template_section(conn, section_id, template_id, t.sections[s].title,
                                                     static_cast<double>(s)));
      for (const KitCodexField& f : t.sections[s].fields) {
        PARVEL_CHECK(db::insert_codex_template_field(conn, db::new_id(), template_id, f.label, f.field_type,
                                                     db::string_list_json(f.options), field_position,
                                                     section_id));
        field_position += 1;
      }
    }
  }
  return {};
}

Status fill_kit_project(const KitProjectInput& in, db::Connection& conn) {
  KitState state;
  auto folders = db::ensure_system_folders(conn);
  if (!folders.ok()) return Err(folders.error());
  state.draft = folders->draft;
  state.research = folders->research;
  // The defaults are seeded before write_codex runs, because that step deletes or keeps them
  // depending on what the kit brings.
  PARVEL_CHECK(db::seed_default_codex_sections(conn));
  PARVEL_CHECK(db::seed_builtin_codex_templates(conn));
  PARVEL_CHECK(db::write_project_title(conn, in.variant.title));
  PARVEL_CHECK(replace_labels_and_statuses(in, state, conn));
  // Column ids are recorded by name here, ahead of the outline step that looks up "Beat" and
  // "Target %".
  for (size_t i = 0; i < in.columns.size(); ++i) {
    const std::string id = db::new_id();
    PARVEL_CHECK(db::insert_custom_field_def(conn, id, in.columns[i].name, static_cast<double>(i),
                                             in.columns[i].field_type, db::string_list_json(in.columns[i].options)));
    state.columns[in.columns[i].name] = id;
  }
  PARVEL_CHECK(write_codex(in, conn));
  for (const auto& p : in.plotlines) {
    auto made = db::insert_timeline_plotline(conn, p.name, p.colour, std::nullopt);
    if (!made.ok()) return Err(made.error());
  }
  PARVEL_CHECK(db::write_manuscript_target_settings(conn, db::ManuscriptTarget{in.word_target, std::nullopt,
                                                                               std::string(kEveryDay)}));
  // Passed by reference through the next three calls, each taking up where the one before stopped.
  // Changing the order of the calls changes the order of the book.
  int32_t position = 0;
  // Filled by both write_kit_pages calls, so write_kit_notes has to come after the second one or
  // the notes among the back pages would be missing.
  std::vector<KitNote> set_aside;
  PARVEL_CHECK(write_kit_pages(in.front_pages, set_aside, state.draft, conn, position));
  if (in.outline) PARVEL_CHECK(write_outline_chapters(in, state, conn, position));
  PARVEL_CHECK(write_kit_pages(in.back_pages, set_aside, state.draft, conn, position));
  PARVEL_CHECK(write_kit_notes(in, state, set_aside, conn));

  auto style = load_kit_style(in.kit_folder);
  if (!style.ok()) return Err(style.error());
  PARVEL_CHECK(db::store_project_style(conn, *style));

  settings::TemplateManifest manifest;
  manifest.template_name = in.variant.title;
  manifest.description = in.variant.description;
  manifest.creator_name = "Parvel";
  manifest.schema_version = 1;
  manifest.created_with_version = settings::kAppVersionText;
  // An older archive goes as a file; a folder in its place is an error.
  std::error_code ec;
  // symlink_status looks at the link itself, so a link at the output path is removed even when its
  // target is gone, and the target is left untouched. The error text is read right after unlink,
  // before another call can change it.
  if (fs::exists(fs::symlink_status(in.output_path, ec)) && ::unlink(in.output_path.c_str()) != 0)
    return Err(platform::last_os_error_text());
  return settings::write_template_archive(std::nullopt, conn, in.project_folder, in.output_path, manifest);
}

}  // namespace

// Only pages that are really inserted advance `position`, so a set-aside note leaves no gap: a
// page, a note and a page starting from 4 take 4 and 5.
Status write_kit_pages(const std::vector<KitPage>& pages, std::vector<KitNote>& set_aside, const std::string& draft,
                       db::Connection& conn, int32_t& position) {
  for (const KitPage& page : pages) {
    if (page.kind == "note") {
      set_aside.emplace_back(page.title, page.content);
      continue;
    }
    auto d = new_kit_document(draft, page.title, page.kind, page.content, position);
    d.notes = unwrap_kit_lines(page.guidance);
    PARVEL_CHECK(db::insert_document(conn, d));
    ++position;
  }
  return {};
}

Result<std::vector<fs::path>> kit_note_files(const fs::path& kit_folder, std::string_view variant_key) {
  std::error_code ec;
  fs::directory_iterator it(kit_folder / "notes", ec);
  // A kit without a "notes" folder fails here; it is not treated as a kit with no notes.
  if (ec) return Err(platform::error_code_text(ec));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".md") files.push_back(it->path());
  }
  // A directory is listed in no particular order, so the sort is what makes the notes come out in
  // the same order on each build.
  std::stable_sort(files.begin(), files.end(), kit_note_file_less);
  std::vector<fs::path> kept;
  for (const fs::path& f : files) {
    const std::string stem = kit_note_file_key(f).second;
    const size_t dash = stem.rfind('-');
    // The text after the last dash, or the whole stem when it has no dash: "query-letter-memoir"
    // gives "memoir". It views into `stem`, which lives as long as this turn of the loop.
    const std::string_view genre = dash == std::string::npos ? std::string_view(stem) : std::string_view(stem).substr(dash + 1);
    // Files for a genre go only to the variant with that key and to the bring variant, which keeps
    // both sorts. A variant with the key "outline" gets neither.
    if ((genre == "literary" || genre == "memoir") && variant_key != kBringVariantKey && variant_key != genre) continue;
    kept.push_back(f);
  }
  return kept;
}

// The folders are made first because the database file is created inside the project folder.
Status write_kit_project(const KitProjectInput& in) {
  std::error_code ec;
  const fs::path images = in.project_folder / "research" / "images";
  fs::create_directories(images, ec);
  // Makes a non-directory at this path an error even when create_directories reported none.
  if (!ec && !fs::is_directory(images, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return Err(platform::error_code_text(ec));
  auto conn = db::open_project_db_truncate(in.project_folder / "Kit.parvel");
  if (!conn.ok()) return Err(conn.error());
  return fill_kit_project(in, *conn);
}

}  // namespace parvel::genre_kits
