// Commands of the codex area: entries, sections, templates and their
// sections and fields, the sections and fields of entries, type options.
#include "main/bodies/codex_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> codex_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("create_codex_entry", create_codex_entry, state(), arg<text>("entryType"), arg<text>("name")),
      sync("create_codex_entry_field", create_codex_entry_field, state(), arg<text>("sectionId"), arg<text>("label"),
           arg<text>("fieldType"), arg<text>("options"), arg<double>("position"), opt<text>("templateFieldId")),
      sync("create_codex_entry_section", create_codex_entry_section, state(), arg<text>("entryId"), arg<text>("title"),
           arg<double>("position"), opt<text>("templateSectionId")),
      sync("create_codex_section", create_codex_section, state(), arg<text>("name"), arg<text>("icon")),
      sync("create_codex_template", create_codex_template, state(), arg<text>("name")),
      sync("create_codex_template_field", create_codex_template_field, state(), arg<text>("templateId"),
           arg<text>("label"), arg<text>("fieldType"), arg<double>("position"), opt<text>("sectionId"),
           opt<text>("options")),
      sync("create_codex_template_section", create_codex_template_section, state(), arg<text>("templateId"),
           arg<text>("title"), arg<double>("position")),
      sync("create_codex_type_option", create_codex_type_option, state(), arg<text>("category"), arg<text>("name"),
           arg<text>("color")),
      sync("delete_codex_entry", delete_codex_entry, state(), arg<text>("id")),
      sync("delete_codex_entry_field", delete_codex_entry_field, state(), arg<text>("id")),
      sync("delete_codex_entry_section", delete_codex_entry_section, state(), arg<text>("id")),
      sync("delete_codex_section", delete_codex_section, state(), arg<text>("id")),
      sync("delete_codex_template", delete_codex_template, state(), arg<text>("id")),
      sync("delete_codex_template_field", delete_codex_template_field, state(), arg<text>("id")),
      sync("delete_codex_template_section", delete_codex_template_section, state(), arg<text>("id")),
      sync("delete_codex_type_option", delete_codex_type_option, state(), arg<text>("id")),
      sync("get_codex_entries", get_codex_entries, state()),
      sync("get_codex_entry_fields", get_codex_entry_fields, state()),
      sync("get_codex_entry_sections", get_codex_entry_sections, state()),
      sync("get_codex_sections", get_codex_sections, state()),
      sync("get_codex_template_fields", get_codex_template_fields, state()),
      sync("get_codex_template_sections", get_codex_template_sections, state()),
      sync("get_codex_templates", get_codex_templates, state()),
      sync("get_codex_type_options", get_codex_type_options, state()),
      sync("move_codex_entry", move_codex_entry, state(), arg<text>("id"), arg<text>("entryType"),
           arg<int64_t>("newIndex")),
      sync("move_codex_entry_field", move_codex_entry_field, state(), arg<text>("id"), arg<double>("newPosition")),
      sync("move_codex_entry_section", move_codex_entry_section, state(), arg<text>("id"), arg<double>("newPosition")),
      sync("move_codex_template_field", move_codex_template_field, state(), arg<text>("id"),
           arg<double>("newPosition")),
      sync("move_codex_template_section", move_codex_template_section, state(), arg<text>("id"),
           arg<double>("newPosition")),
      sync("rename_codex_entry_section", rename_codex_entry_section, state(), arg<text>("id"), arg<text>("title")),
      sync("rename_codex_section", rename_codex_section, state(), arg<text>("id"), arg<text>("name")),
      sync("rename_codex_template", rename_codex_template, state(), arg<text>("id"), arg<text>("name")),
      sync("rename_codex_template_section", rename_codex_template_section, state(), arg<text>("id"),
           arg<text>("title")),
      sync("reorder_codex_section", reorder_codex_section, state(), arg<text>("id"), arg<double>("newPosition")),
      sync("update_codex_entry", update_codex_entry, state(), arg<text>("id"), arg<text>("name"), arg<text>("aliases"),
           opt<text>("portraitPath"), arg<text>("fields"), opt<text>("templateId")),
      sync("update_codex_entry_field", update_codex_entry_field, state(), arg<text>("id"), arg<text>("label"),
           arg<text>("fieldType"), arg<text>("options")),
      sync("update_codex_section_icon", update_codex_section_icon, state(), arg<text>("id"), arg<text>("icon")),
      sync("update_codex_template_field", update_codex_template_field, state(), arg<text>("id"), arg<text>("label"),
           arg<text>("fieldType"), arg<text>("options")),
      sync("update_codex_type_option_color", update_codex_type_option_color, state(), arg<text>("id"),
           arg<text>("color")),
  };
}

}  // namespace parvel::commands
