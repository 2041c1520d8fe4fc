// The scope of the asset protocol: which local files the page may read by
// path. Paths are made canonical (".." and links resolved) before they are
// matched, so no spelling of a path reaches outside the allowed folders.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::manifest {

// The folders the scope's variables stand for.
struct ScopeBases {
  std::string appdata;   // $APPDATA: the application's data folder
  std::string document;  // $DOCUMENT: the user's Documents folder
  std::string home;      // $HOME
  std::string resource;  // $RESOURCE: the folder of the executable's resources

  // Resolved like the rest of the program's folders (platform/paths.hpp).
  static ScopeBases from_environment();
};

// The scope's pattern texts before expansion, in order.
const std::vector<std::string>& asset_scope_patterns();

// Glob match of an absolute path against a pattern: "*" is one component,
// "**" any number of components; neither matches a component that begins
// with "." (such names must be spelt out, as ".parvel-assets" is).
bool scope_glob_match(std::string_view pattern, std::string_view path);

class AssetScope {
 public:
  explicit AssetScope(const ScopeBases& bases);

  // The canonical path when `path` names an existing file inside the scope,
  // else an error.
  Result<std::string> resolve(std::string_view path) const;
  bool allows(std::string_view path) const { return resolve(path).ok(); }

  // Widens the scope by a folder (canonical form): its direct entries, or
  // everything below it when recursive.
  Status allow_directory(std::string_view dir, bool recursive);
  // Widens the scope to the folder of a project file, with everything below
  // it, and the project's ".parvel-assets" folder (its direct entries). A
  // path without a parent folder changes nothing.
  Status allow_project_folder(std::string_view project_file);

  // The expanded patterns in force now.
  std::vector<std::string> patterns() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> patterns_;
};

// The process's scope, built from the environment on first use.
AssetScope& asset_scope();

}  // namespace parvel::manifest
