// Commands of the small stores: snapshots, comments, labels and statuses,
// and the custom field definitions.
#include "main/bodies/store_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> store_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("create_comment", create_comment, state(), arg<text>("docId"), arg<text>("anchorId"),
           arg<text>("content")),
      sync("create_custom_field_def", create_custom_field_def, state(), arg<text>("name"), arg<text>("fieldType"),
           arg<text>("options")),
      sync("create_label", create_label, state(), arg<text>("name"), arg<text>("color")),
      sync("create_snapshot", create_snapshot, state(), arg<text>("documentId"), arg<text>("content"),
           arg<text>("message")),
      sync("create_status", create_status, state(), arg<text>("name"), arg<text>("color")),
      sync("delete_comment", delete_comment, state(), arg<text>("id")),
      sync("delete_custom_field_def", delete_custom_field_def, state(), arg<text>("id")),
      sync("delete_label", delete_label, state(), arg<text>("id")),
      sync("delete_snapshot", delete_snapshot, state(), arg<text>("snapshotId")),
      sync("delete_status", delete_status, state(), arg<text>("id")),
      sync("get_all_comments", get_all_comments, state()),
      sync("get_custom_field_defs", get_custom_field_defs, state()),
      sync("get_document_comments", get_document_comments, state(), arg<text>("docId")),
      sync("get_labels", get_labels, state()),
      sync("get_snapshots", get_snapshots, state(), arg<text>("documentId")),
      sync("get_statuses", get_statuses, state()),
      sync("move_custom_field_def", move_custom_field_def, state(), arg<text>("id"), arg<double>("position")),
      sync("rename_custom_field_def", rename_custom_field_def, state(), arg<text>("id"), arg<text>("name")),
      sync("rename_label", rename_label, state(), arg<text>("id"), arg<text>("name")),
      sync("rename_snapshot", rename_snapshot, state(), arg<text>("snapshotId"), arg<text>("message")),
      sync("rename_status", rename_status, state(), arg<text>("id"), arg<text>("name")),
      sync("resolve_comment", resolve_comment, state(), arg<text>("id")),
      sync("restore_snapshot", restore_snapshot, state(), arg<text>("snapshotId")),
      sync("update_comment", update_comment, state(), arg<text>("id"), arg<text>("content")),
      sync("update_label_color", update_label_color, state(), arg<text>("id"), arg<text>("color")),
      sync("update_status_color", update_status_color, state(), arg<text>("id"), arg<text>("color")),
  };
}

}  // namespace parvel::commands
