// The tree operations of the stored content form come from the document model.
#include "db/content_storage.hpp"
#include "pasted_text/pasted_text.hpp"

namespace parvel::db {

void stored_to_interface_form(json::Value& doc) { pasted_text::expand_pasted_ranges(doc); }

bool interface_to_stored_form(json::Value& doc) { return pasted_text::collapse_pasted_marks(doc); }

}  // namespace parvel::db
