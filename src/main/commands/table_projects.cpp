// Commands of the project area.
#include "main/bodies/backup_triggers.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> project_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      async_task("backup_project_now", "none", bodies::backup_project_now, app(), state(), config_state()),
      sync("check_wordcount_backup", check_wordcount_backup, app(), state(), config_state()),
      sync("close_project", close_project, state()),
      sync("create_project", create_project, app(), state(), config_state(), arg<text>("name"), arg<text>("parentDir")),
      sync("create_template", create_template, state(), arg<text>("name"), arg<text>("category"), arg<text>("content")),
      sync("create_template_from_note", create_template_from_note, state(), arg<text>("noteId"), arg<text>("name"),
           arg<text>("category")),
      sync("delete_template", delete_template, state(), arg<text>("id")),
      sync("discard_new_project", discard_new_project, state(), config_state(), arg<text>("dbPath")),
      sync("get_current_file", get_current_file, state()),
      sync("get_pending_file_to_open", get_pending_file_to_open, state()),
      sync("get_templates", get_templates, state()),
      sync("mark_project_closed_cleanly", mark_project_closed_cleanly, state()),
      sync("new_project", new_project, state()),
      sync("open_project", open_project, app(), state(), config_state(), arg<text>("path")),
      sync("save_project_as", save_project_as, state(), arg<text>("name"), arg<text>("parentDir"),
           opt<std::vector<KeptText>>("kept"), opt<std::vector<HeldChange>>("held")),
      sync("save_project_copy", save_project_copy, state(), arg<text>("path")),
      sync("show_kept_copy", show_kept_copy, state()),
  };
}

}  // namespace parvel::commands
