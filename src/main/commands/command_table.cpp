// The command table. How to add a command: see command_table.hpp.
#include "main/commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "main/commands/command_areas.hpp"
#include "main/commands/wrapper_commands.hpp"

namespace parvel::commands {

namespace {

std::vector<Command> core_commands() {
  using text = std::string;
  return {
      sync("calculate_spine_width_cmd", calculate_spine_width_cmd, arg<uint32_t>("pageCount"),
           opt<float>("paperThickness")),
      sync("count_documents", count_documents, state(), arg<std::vector<text>>("contents")),
      sync("count_words", count_words, arg<text>("text")),
      sync("debug_set_clock_offset", debug_set_clock_offset),
      sync("default_paper_size", default_paper_size),
      sync("get_fonts_dir", get_fonts_dir, state()),
      sync("paste_as_plain_text", paste_as_plain_text, window()),
  };
}

std::vector<Command> all_commands() {
  std::vector<Command> all = core_commands();
  for (auto area : {settings_commands, font_commands, project_commands, style_commands, shell_commands,
                    codex_import_commands, recovery_commands, import_commands, binder_commands,
                    citation_commands, codex_commands, timeline_commands, compile_commands,
                    export_commands, stats_commands, store_commands, image_commands, research_commands}) {
    auto more = area();
    for (auto& c : more) all.push_back(std::move(c));
  }
  return all;
}

}  // namespace

bool changes_book(const Command& c) {
  static constexpr std::array<std::string_view, 18> kVerbs = {
      "add_",    "clear_",  "convert_", "create_", "delete_", "duplicate_", "empty_", "move_",  "remove_",
      "rename_", "reorder_", "resolve_", "restore_", "seed_",   "set_",       "shift_", "trash_", "update_"};
  static constexpr std::array<std::string_view, 16> kElsewhere = {
      "create_project",       "create_project_from_template", "remove_recent_project",  "set_bg_image",
      "set_last_open_doc_id", "update_global_config",         "add_to_dictionary",      "add_words_to_dictionary",
      "remove_words_from_dictionary", "delete_custom_font",   "create_style_preset",    "update_style_preset",
      "delete_style_preset",  "create_template",              "create_template_from_note", "delete_template"};
  if (c.is_async) return false;
  bool on_book = false;
  for (const ParamInfo& p : c.params) {
    if (p.kind == ParamKind::State) on_book = true;
    else if (p.kind != ParamKind::Argument && p.kind != ParamKind::OptionalArgument) return false;
  }
  const std::string_view name = c.name;
  return on_book && std::ranges::any_of(kVerbs, [&](std::string_view verb) { return name.starts_with(verb); }) &&
         std::ranges::find(kElsewhere, name) == kElsewhere.end();
}

const CommandTable& command_table() {
  static const CommandTable table(all_commands());
  return table;
}

}  // namespace parvel::commands
