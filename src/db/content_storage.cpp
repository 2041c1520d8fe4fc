#include "db/content_storage.hpp"

namespace parvel::db {

std::string content_from_storage(std::string_view stored) {
  if (stored.find("\"pastedText\"") == std::string_view::npos) return std::string(stored);
  auto parsed = json::parse(stored);
  if (!parsed.ok()) return std::string(stored);
  stored_to_interface_form(*parsed);
  return json::to_string(*parsed);
}

std::string content_for_storage(std::string_view content) {
  if (content.find("\"pasted\"") == std::string_view::npos) return std::string(content);
  auto parsed = json::parse(content);
  if (!parsed.ok()) return std::string(content);
  if (!interface_to_stored_form(*parsed)) return std::string(content);
  return json::to_string(*parsed);
}

}  // namespace parvel::db
