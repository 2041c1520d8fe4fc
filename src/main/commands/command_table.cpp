// The command table. How to add a command: see command_table.hpp.
#include "main/commands/command_table.hpp"

#include <string>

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

const CommandTable& command_table() {
  static const CommandTable table(all_commands());
  return table;
}

}  // namespace parvel::commands
