#include "tiptap/copyright_placeholders.hpp"

#include "tiptap/unicode.hpp"
#include "platform/text_replace.hpp"

namespace parvel::tiptap {

namespace {

}  // namespace

void replace_placeholders_in_text_nodes(json::Value& value,
                                        const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (!value.is_object()) return;
  json::Object& object = value.as_object();
  const json::Value* type = object.find("type");
  json::Value* text = object.find("text");
  if (type && type->is_string() && type->as_string() == "text" && text && text->is_string()) {
    for (const auto& [placeholder, replacement] : pairs) platform::replace_all(text->as_string(), placeholder, replacement);
  }
  json::Value* content = object.find("content");
  if (content && content->is_array()) {
    for (json::Value& child : content->as_array()) replace_placeholders_in_text_nodes(child, pairs);
  }
}

std::string fill_copyright_placeholders(std::string_view doc_json, const theme_config::BookMetadata& meta) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {"[ISBN]", uni::trim(meta.isbn)},
      {"[Publisher Name]", uni::trim(meta.publisher)},
  };
  std::vector<std::pair<std::string, std::string>> active;
  for (const auto& [placeholder, replacement] : table) {
    if (!replacement.empty() && doc_json.find(placeholder) != std::string_view::npos)
      active.emplace_back(std::string(placeholder), std::string(replacement));
  }
  if (active.empty()) return std::string(doc_json);
  Result<json::Value> parsed = json::parse(doc_json);
  if (!parsed.ok()) return std::string(doc_json);
  replace_placeholders_in_text_nodes(*parsed, active);
  return json::to_string(*parsed);
}

std::string_view trim_to_first_alphanumeric(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    if (uni::is_alphanumeric(uni::next_cp(text, i))) return text.substr(start);
  }
  return {};
}

}  // namespace parvel::tiptap
