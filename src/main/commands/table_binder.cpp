// Commands of the binder area: the documents and folders of the open project,
// their fields and content, and the binder state kept between sessions.
#include "main/bodies/binder_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> binder_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("clear_recovery_note", clear_recovery_note, state(), arg<text>("id")),
      sync("create_document", create_document, state(), opt<text>("parentId"), arg<text>("name"),
           arg<text>("docType"), arg<int32_t>("position")),
      sync("create_special_page", create_special_page, state(), arg<text>("parentId"), arg<text>("docType"),
           arg<int32_t>("position")),
      sync("delete_document", delete_document, state(), arg<text>("id")),
      sync("duplicate_documents", duplicate_documents, state(), arg<std::vector<text>>("ids")),
      sync("empty_trash", empty_trash, state()),
      sync("get_all_documents", get_all_documents, state()),
      sync("get_binder_expansion", get_binder_expansion, state()),
      sync("get_document_content", get_document_content, state(), arg<text>("id")),
      sync("get_last_open_doc_id", get_last_open_doc_id, state()),
      sync("get_system_folder_ids", get_system_folder_ids, state()),
      sync("move_document", move_document, state(), arg<text>("id"), opt<text>("parentId"),
           arg<int32_t>("position")),
      sync("restore_document", restore_document, state(), arg<text>("id")),
      sync("restore_snapshot_safely", restore_snapshot_safely, state(), arg<text>("snapshotId"),
           arg<text>("safetyMessage")),
      sync("seed_document_content", seed_document_content, state(), arg<text>("id"), arg<text>("content")),
      sync("set_binder_expansion", set_binder_expansion, state(), arg<text>("expansion")),
      sync("set_chapter_kind", set_chapter_kind, state(), arg<text>("id"), opt<text>("kind")),
      sync("set_document_is_book", set_document_is_book, state(), arg<text>("id"), arg<bool>("isBook")),
      sync("set_last_open_doc_id", set_last_open_doc_id, state(), arg<text>("docId")),
      sync("trash_document", trash_document, state(), arg<text>("id")),
      sync("update_document_color", update_document_color, state(), arg<text>("id"), opt<text>("color")),
      sync("update_document_content", update_document_content, state(), arg<text>("id"), arg<text>("content"),
           opt<int64_t>("wordCount"), opt<int64_t>("charCount"), opt<int64_t>("pastedWords")),
      sync("update_document_meta", update_document_meta, state(), arg<text>("id"), arg<text>("synopsis"),
           arg<text>("notes"), opt<text>("labelId"), opt<text>("statusId")),
      sync("update_document_name", update_document_name, state(), arg<text>("id"), arg<text>("name")),
      sync("update_document_type", update_document_type, state(), arg<text>("id"), arg<text>("docType")),
  };
}

}  // namespace parvel::commands
