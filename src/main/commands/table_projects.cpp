// Commands of the project area.
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> project_commands() {
  return {};
}

}  // namespace parvel::commands
