// Shell-service commands that need no window toolkit: paths, the
// application's identity, the opener and the update check. The desktop shell
// and the loopback test bridge both answer these through here.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::shell {

// Answers "plugin:path|...", "plugin:app|...", "plugin:shell|open" and
// "plugin:updater|..."; nullopt for any other key.
std::optional<Result<json::Value>> answer_portable_service(std::string_view key, const json::Value& args);

// The folder a base-directory number of the path service stands for (6 is
// the Documents folder).
Result<std::string> resolve_base_directory(int64_t number);

// Path helpers of the path service, on "/"-separated paths.
Result<std::string> path_dirname(std::string_view path);
Result<std::string> path_basename(std::string_view path, std::string_view ext);
Result<std::string> path_extname(std::string_view path);
std::string path_normalize(std::string_view path);
std::string path_join(const std::vector<std::string>& parts);

}  // namespace parvel::shell
