// Project template archives: a whole project without its writing history,
// packed so that new books can start from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "platform/result.hpp"
#include "settings/presets.hpp"

namespace parvel::settings {

struct TemplateManifest {
  std::string template_name;
  std::string description;
  std::string creator_name;
  std::string created_with_version;
  uint32_t schema_version = 1;
};
PARVEL_JSON_RECORD(TemplateManifest, "TemplateManifest",
                   field("template_name", &TemplateManifest::template_name),
                   field("description", &TemplateManifest::description),
                   field("creator_name", &TemplateManifest::creator_name),
                   field("created_with_version", &TemplateManifest::created_with_version),
                   field("schema_version", &TemplateManifest::schema_version))

// Writes the archive from the open project's connection; with places (the
// application's folders) the custom fonts of its book style go along.
Status write_template_archive(const std::optional<PresetPlaces>& places, db::Connection& conn,
                              const std::filesystem::path& project_dir, const std::filesystem::path& dest,
                              const TemplateManifest& manifest);

struct UnpackedTemplate {
  std::filesystem::path project_file;
  TemplateManifest manifest;
};
// Unpacks into a new project folder named after the project.
Result<UnpackedTemplate> unpack_template_archive(const std::optional<PresetPlaces>& places,
                                                 const std::filesystem::path& archive,
                                                 const std::filesystem::path& project_dir, const std::string& name);

}  // namespace parvel::settings
