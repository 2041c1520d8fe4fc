// Commands of the style area.
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> style_commands() {
  return {};
}

}  // namespace parvel::commands
