// Commands of the import area: manuscripts from other programs.
#include "main/bodies/import_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> import_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      async_task("import_manuscript", "text", bodies::import_manuscript, state(), arg<text>("path")),
      async_task("import_markdown_manuscript", "text", bodies::import_markdown_manuscript, state(), arg<text>("path")),
      async_task("import_markdown_folder", "text", bodies::import_markdown_folder, state(), arg<text>("path")),
  };
}

}  // namespace parvel::commands
