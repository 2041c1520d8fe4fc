// Commands of damaged-project repair and of the recent books' covers.
#include "main/bodies/recent_covers_bodies.hpp"
#include "main/bodies/recovery_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> recovery_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      async_task("get_recent_books", "list of `RecentBookInfo`", get_recent_books,
                 arg<std::vector<text>>("paths")),
      sync("repair_and_open_project", repair_and_open_project, app(), state(), config_state(), arg<text>("path")),
  };
}

}  // namespace parvel::commands
