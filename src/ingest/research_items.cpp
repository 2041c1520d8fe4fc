#include "ingest/research_items.hpp"

#include <string>

namespace parvel::ingest {

Status import_research_bytes(db::Connection&, const std::filesystem::path&, std::string_view title, std::string_view,
                             std::string_view, std::string_view) {
  return Err("Research files cannot be stored yet: " + std::string(title));
}

}  // namespace parvel::ingest
