// Placeholder until the document model's pasted-text operations land.
#include "db/content_storage.hpp"

namespace parvel::db {
void stored_to_interface_form(json::Value&) {}
bool interface_to_stored_form(json::Value&) { return false; }
}  // namespace parvel::db
