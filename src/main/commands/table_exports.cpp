// Commands of the text exports (Markdown and plain text).
#include "main/bodies/export_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> export_commands() {
  using namespace bodies;
  using text = std::string;
  return {
      sync("export_plain", export_plain, state(), arg<text>("format"), arg<text>("outputPath"),
           opt<std::vector<text>>("includeIds"), opt<bool>("omitStruckText")),
      sync("export_project_markdown", export_project_markdown, state(), arg<text>("destDir")),
  };
}

}  // namespace parvel::commands
