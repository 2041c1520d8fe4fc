#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace parvel::platform {
namespace {
std::string sys_text(int e) { return std::error_code(e, std::generic_category()).message(); }
}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) { return read_file(path, SIZE_MAX); }

Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Err(sys_text(errno));
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (n > max_bytes - data.size()) {
      std::fclose(f);
      return Err("the file is larger than " + std::to_string(max_bytes >> 20) + " MB");
    }
    data.append(buf, n);
  }
  bool failed = std::ferror(f) != 0;
  int err = errno;
  std::fclose(f);
  if (failed) return Err(sys_text(err ? err : EIO));
  return data;
}

Status write_file(const std::filesystem::path& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Err(sys_text(errno));
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return Err(sys_text(err ? err : EIO));
  return {};
}

}  // namespace parvel::platform
