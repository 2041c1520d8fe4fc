// The start's sweep of what an earlier run left half-written. It needs only
// the platform layer, so the entry point's own tests link it alone.
#include "main/commands/startup_project.hpp"

#include "platform/app_log.hpp"
#include "platform/unfinished.hpp"

namespace parvel::commands {

void remove_unfinished_work(const std::optional<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir) return;
  platform::set_unfinished_folder(*app_data_dir / "unfinished");
  if (const int removed = platform::sweep_unfinished(); removed > 0)
    write_app_log("startup", "removed " + std::to_string(removed) + " unfinished file(s) of an earlier run");
}

}  // namespace parvel::commands
