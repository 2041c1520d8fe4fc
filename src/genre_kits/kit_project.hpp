// The kit project writer: everything read for one kit variant made into a
// starter project in a scratch folder and packed as a project template.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "genre_kits/kit_codex.hpp"
#include "genre_kits/kit_pages.hpp"
#include "genre_kits/kit_setup.hpp"
#include "genre_kits/kit_text.hpp"
#include "platform/result.hpp"

namespace parvel::genre_kits {

struct KitProjectInput {
  const std::filesystem::path& project_folder;  // does not exist yet
  const KitVariant& variant;
  const std::vector<KitLabel>& labels;
  const std::vector<std::string>& statuses;
  const std::vector<KitColumn>& columns;
  const std::vector<KitPlotline>& plotlines;
  const std::vector<KitCodexSection>& codex_sections;
  int64_t word_target;
  const std::vector<KitCodexTemplate>& codex_templates;
  const std::vector<KitPage>& front_pages;
  const std::optional<KitOutline>& outline;  // none for the bring variant
  const std::vector<KitPage>& back_pages;
  const std::filesystem::path& kit_folder;  // holds "notes" and maybe "style.json"
  const std::string& launch_checklist;
  const std::string& codex_intro;
  const std::filesystem::path& output_path;
};

// Writes "Kit.parvel" in the project folder and the template archive at the
// output path (an older file there is replaced only when the project is
// complete).
Status write_kit_project(const KitProjectInput& in);

// A (title, document JSON) pair of a note.
using KitNote = std::pair<std::string, std::string>;

// Places pages in the draft folder from `position` on; pages of kind "note"
// are set aside instead.
Status write_kit_pages(const std::vector<KitPage>& pages, std::vector<KitNote>& set_aside, const std::string& draft,
                       db::Connection& conn, int32_t& position);

// The ".md" files of a kit's "notes" folder in note order, without those
// meant for another variant ("-literary", "-memoir").
Result<std::vector<std::filesystem::path>> kit_note_files(const std::filesystem::path& kit_folder,
                                                          std::string_view variant_key);

}  // namespace parvel::genre_kits
