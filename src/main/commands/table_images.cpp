// Commands of the project's pictures (the assets folder, uploads, names,
// clean-up, backgrounds) and of the document attributes around them (title
// images, linked entries, custom-field values, compile exclusion, heading
// visibility, word counts).
#include "main/bodies/attribute_bodies.hpp"
#include "main/bodies/image_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> image_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("cleanup_orphaned_images", cleanup_orphaned_images, state()),
      sync("clear_document_title_image", clear_document_title_image, state(), arg<text>("documentId")),
      sync("delete_image", delete_image, state(), arg<text>("filename")),
      sync("get_document_custom_field_values", get_document_custom_field_values, state()),
      sync("get_document_word_counts", get_document_word_counts, state()),
      sync("get_image_names", get_image_names, state()),
      sync("get_image_path", get_image_path, state(), arg<text>("filename")),
      sync("get_images_dir_path", get_images_dir_path, state()),
      sync("get_project_bg_image", get_project_bg_image, state()),
      sync("list_images", list_images, state()),
      sync("open_project_image", open_project_image, state(), arg<text>("name"), arg<bool>("reveal")),
      sync("paste_clipboard_image", paste_clipboard_image, state()),
      sync("project_images_exist", project_images_exist, state(), arg<std::vector<text>>("filenames")),
      sync("set_bg_image", set_bg_image, app(), arg<text>("sourcePath")),
      sync("set_document_custom_field_value", set_document_custom_field_value, state(), arg<text>("documentId"),
           arg<text>("fieldDefId"), arg<text>("value")),
      sync("set_document_excluded_from_compile", set_document_excluded_from_compile, state(), arg<text>("id"),
           arg<bool>("excluded")),
      sync("set_document_title_image", set_document_title_image, state(), arg<text>("documentId"),
           arg<text>("filename")),
      sync("set_image_name", set_image_name, state(), arg<text>("filename"), arg<text>("name")),
      sync("set_project_bg_image", set_project_bg_image, state(), opt<text>("sourcePath")),
      sync("update_custom_field_def_type", update_custom_field_def_type, state(), arg<text>("id"),
           arg<text>("fieldType"), arg<text>("options")),
      sync("update_document_heading_visibility", update_document_heading_visibility, state(), arg<text>("id"),
           arg<bool>("showHeading")),
      sync("update_document_linked_entries", update_document_linked_entries, state(), arg<text>("id"),
           arg<text>("linkedEntryIds")),
      sync("upload_document_title_image", upload_document_title_image, state(), arg<text>("documentId"),
           arg<text>("sourcePath")),
      sync("upload_image", upload_image, state(), arg<text>("sourcePath")),
      sync("upload_image_bytes", upload_image_bytes, state(), arg<Bytes>("bytes"), arg<text>("extension"),
           opt<text>("originalFilename")),
  };
}

}  // namespace parvel::commands
