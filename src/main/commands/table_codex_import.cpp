// Commands of the codex import from another book of the series.
#include "main/bodies/codex_import_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> codex_import_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("import_codex_entries", import_codex_entries, state(), arg<text>("path"),
           arg<std::vector<text>>("ids")),
      sync("preview_codex_import", preview_codex_import, state(), arg<text>("path")),
  };
}

}  // namespace parvel::commands
