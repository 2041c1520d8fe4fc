#include "ingest/research_items.hpp"

namespace parvel::ingest {

Status import_research_bytes(db::Connection&, const std::filesystem::path&, std::string_view, std::string_view,
                             std::string_view, std::string_view) {
  return {};
}

}  // namespace parvel::ingest
