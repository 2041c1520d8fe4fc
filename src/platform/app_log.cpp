#include "platform/app_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/clock.hpp"

namespace parvel {

namespace {

// Set once, then only read: a plain pointer published with release/acquire.
std::atomic<const std::filesystem::path*> g_log_path{nullptr};
std::once_flag g_init_once;

}  // namespace

void init_app_log(const std::filesystem::path& app_data_dir) {
  std::call_once(g_init_once, [&] {
    // Lives for the rest of the process: writers may run until exit.
    auto* p = new std::filesystem::path(app_data_dir / "logs" / "app.log");
    g_log_path.store(p, std::memory_order_release);
  });
}

void write_app_log(std::string_view tag, std::string_view message) {
  const std::filesystem::path* path = g_log_path.load(std::memory_order_acquire);
  if (path == nullptr) return;

  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return;

  std::string line = platform::local_time_now("%Y-%m-%d %H:%M:%S%.3f");
  line.reserve(line.size() + tag.size() + message.size() + 5);
  line += " [";
  line += tag;
  line += "] ";
  line += message;
  line += '\n';

  // O_APPEND makes every write land at the current end of the file, so whole
  // lines from several threads or processes never interleave.
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace parvel
