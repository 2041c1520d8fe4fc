// A document row made by the program itself (sample books, kit projects):
// a new id, created and updated now, no linked entries, its heading shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/documents.hpp"

namespace parvel::db {

Document new_document(std::optional<std::string> parent_id, std::string name, std::string doc_type,
                      std::string content, int32_t position);

}  // namespace parvel::db
