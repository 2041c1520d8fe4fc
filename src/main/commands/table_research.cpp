// Commands of research material: the research tree, imported files, pages
// saved with a browser, and the web commands that fetch pages and pictures.
#include "main/bodies/research_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> research_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("create_research_folder", create_research_folder, state(), arg<text>("parentId"), arg<text>("name")),
      sync("delete_research_item", delete_research_item, state(), arg<text>("id")),
      async("fetch_and_upload_image", fetch_and_upload_image, state(), arg<text>("url")),
      async("fetch_web_snapshot", fetch_web_snapshot, state(), arg<text>("url"), arg<text>("parentId")),
      sync("get_all_research_items", get_all_research_items, state()),
      sync("get_research_file_url", get_research_file_url, state(), arg<text>("relativePath")),
      sync("get_research_items", get_research_items, state(), arg<text>("parentId")),
      sync("import_research_file", import_research_file, state(), arg<text>("sourcePath")),
      sync("import_research_file_to", import_research_file_to, state(), arg<text>("sourcePath"),
           arg<text>("parentId")),
      sync("import_saved_webpage", import_saved_webpage, state(), arg<text>("sourcePath"), arg<text>("parentId")),
      sync("move_research_item", move_research_item, state(), arg<text>("id"), arg<text>("newParentId"),
           arg<int32_t>("position")),
      async("reload_web_snapshot", reload_web_snapshot, state(), arg<text>("id")),
      sync("rename_research_item", rename_research_item, state(), arg<text>("id"), arg<text>("name")),
  };
}

}  // namespace parvel::commands
