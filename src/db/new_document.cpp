/*
 * Fills a Document in memory from the caller's values and fresh defaults; writing it to a database
 * is left to the caller.
 */
#include "db/new_document.hpp"

#include "db/clock.hpp"

namespace parvel::db {

Document new_document(std::optional<std::string> parent_id, std::string name, std::string doc_type,
                      std::string content, int32_t position) {
  Document d;
  d.id = new_id();
  d.parent_id = std::move(parent_id);
  d.name = std::move(name);
  d.content = std::move(content);
  d.doc_type = std::move(doc_type);
  d.position = position;
  d.created_at = now_rfc3339();
  // Copied, since a second clock reading could differ and make a new row look edited.
  d.updated_at = d.created_at;
  d.linked_entry_ids = "[]";
  d.show_heading = true;
  return d;
}

}  // namespace parvel::db
