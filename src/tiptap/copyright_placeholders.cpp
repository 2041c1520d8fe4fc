#include "tiptap/copyright_placeholders.hpp"

#include "tiptap/unicode.hpp"
#include "platform/text_replace.hpp"

namespace parvel::tiptap {

namespace {

void collect_text(const json::Value& value, std::string& out, int depth) {
  if (!value.is_object() || depth > 512) return;
  const json::Object& object = value.as_object();
  const json::Value* type = object.find("type");
  const json::Value* text = object.find("text");
  if (type && type->is_string() && type->as_string() == "text" && text && text->is_string()) {
    out += text->as_string();
    out += '\n';
  }
  const json::Value* content = object.find("content");
  if (content && content->is_array()) {
    for (const json::Value& child : content->as_array()) collect_text(child, out, depth + 1);
  }
}

}  // namespace

std::vector<std::string> unfilled_placeholders(std::string_view doc_json, const theme_config::BookMetadata& meta) {
  std::vector<std::string> out;
  bool any = false;
  for (std::string_view p : kPagePlaceholders) any = any || doc_json.find(p) != std::string_view::npos;
  if (!any) return out;
  Result<json::Value> parsed = json::parse(fill_copyright_placeholders(doc_json, meta));
  if (!parsed.ok()) return out;
  std::string text;
  collect_text(*parsed, text, 0);
  for (std::string_view p : kPagePlaceholders)
    if (text.find(p) != std::string::npos) out.emplace_back(p);
  return out;
}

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

std::vector<std::string> copyright_notice(const theme_config::CopyrightConfig& page, std::string_view year,
                                          std::string_view author) {
  using theme_config::CopyrightPreset;
  if (page.preset == CopyrightPreset::None) return {};
  std::string first = "Copyright \u00a9 ";
  if (page.include_year && !year.empty()) first += std::string(year) + " ";
  first += author;
  std::vector<std::string> out{std::move(first)};
  if (page.preset == CopyrightPreset::FullLegal) {
    out.emplace_back(
        "All rights reserved. No part of this publication may be reproduced, distributed, or transmitted in any form "
        "or by any means, including photocopying, recording, or other electronic or mechanical methods, without the "
        "prior written permission of the publisher, except in the case of brief quotations embodied in critical "
        "reviews and certain other non-commercial uses permitted by copyright law.");
  } else if (page.preset == CopyrightPreset::CreativeCommons) {
    out.emplace_back(
        "This work is licensed under a Creative Commons Attribution 4.0 International License. You are free to share "
        "and adapt the material for any purpose, even commercially, provided you give appropriate credit.");
  }
  return out;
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
