#include "platform/private_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.hpp"

namespace parvel::platform {

PrivateDir& PrivateDir::operator=(PrivateDir&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

void PrivateDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

Result<PrivateDir> make_private_dir(std::string_view prefix) {
  std::string pattern = (temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr)
    return Err(std::error_code(errno, std::generic_category()).message());
  return PrivateDir(std::filesystem::path(buf.data()));
}

}  // namespace parvel::platform
