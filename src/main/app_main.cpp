#include "main/app_main.hpp"

#include <csignal>
#include <cstdlib>

#include "main/batch/batch_modes.hpp"
#include "main/commands/startup_project.hpp"
#include "platform/paths.hpp"
#include "main/desktop.hpp"

namespace parvel {

int app_main(std::vector<std::string> args) {
  // Output to a stream that nobody reads any more (a closed pipe, a helper
  // process that ended) is dropped with an error result instead of ending
  // the program.
  std::signal(SIGPIPE, SIG_IGN);

  // Only the first argument can be a switch, and only as the exact bytes;
  // anywhere else a switch is an ordinary argument.
  if (args.size() >= 2) {
    if (const batch::BatchSwitch* mode = batch::find_batch_switch(args[1])) {
      const batch::Args rest(args.begin() + 2, args.end());
      if (auto data = platform::app_data_dir(); data.ok()) commands::remove_unfinished_work(*data);
      args.clear();
      return mode->run(rest);
    }
  }
  const bool fixed_window = std::getenv("PARVEL_FIXED_WINDOW") != nullptr;
  return run_desktop(std::move(args), fixed_window);
}

}  // namespace parvel
