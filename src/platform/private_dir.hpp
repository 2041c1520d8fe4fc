// Private working folders: made fresh (never over an existing one) with mode
// 0700 inside the system's temporary folder, so that copies of the user's files
// kept there for a moment are readable by no other user of the machine.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

namespace parvel::platform {

// Owns a private folder and removes it, with everything in it, when it goes
// away. Moving hands the folder on; a moved-from guard removes nothing.
class PrivateDir {
 public:
  PrivateDir() = default;
  PrivateDir(PrivateDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  PrivateDir& operator=(PrivateDir&& o) noexcept;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder now (errors are ignored).
  void remove();
  // Hands the folder to the caller, who removes it; the guard then owns none.
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  friend Result<PrivateDir> make_private_dir(std::string_view prefix);
  explicit PrivateDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

// A new folder named `prefix` followed by six random characters under
// `temp_dir()`, made atomically with mode 0700 (mkdtemp).
Result<PrivateDir> make_private_dir(std::string_view prefix);

}  // namespace parvel::platform
