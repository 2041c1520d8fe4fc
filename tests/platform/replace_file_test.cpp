// Files replaced through a new file beside them: the rename that lands the
// new file is itself flushed to the disk, by a flush of the folder after it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"

namespace fs = std::filesystem;
using namespace parvel;
using parvel::test_support::TempDir;

namespace {

// What was flushed, in order: "file NAME" or "folder PATH".
std::mutex flushes_mutex;
std::vector<std::string>& flushes() {
  static std::vector<std::string> list;
  return list;
}

void note_flush(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  char target[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  if (n <= 0) return;
  const std::string path(target, static_cast<size_t>(n));
  std::lock_guard<std::mutex> g(flushes_mutex);
  flushes().push_back(S_ISDIR(st.st_mode) ? "folder " + path : "file " + fs::path(path).filename().string());
}

}  // namespace

// The program's flushes pass through here on their way to the system, so
// that a test can see which were made.
extern "C" int fsync(int fd) {
  note_flush(fd);
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
extern "C" int fdatasync(int fd) {
  note_flush(fd);
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  return real(fd);
}

namespace {

std::vector<std::string> take_flushes() {
  std::lock_guard<std::mutex> g(flushes_mutex);
  std::vector<std::string> out;
  out.swap(flushes());
  return out;
}

}  // namespace

// Each way a file is landed by a rename flushes the new file and then the
// folder it landed in, so that a crash after the answer cannot bring back
// the old file or no file.
TEST(ReplaceFile, TheFolderIsFlushedAfterTheRenameThatLandsTheFile) {
  TempDir d;
  const fs::path book = d.path / "book.parvel";
  ASSERT_TRUE(platform::write_file(book, "old").ok());
  const std::string folder = "folder " + fs::canonical(d.path).string();
  struct Way {
    const char* what;
    std::function<Status()> run;
  };
  const std::vector<Way> ways = {
      {"bytes", [&] { return platform::replace_file(book, "new"); }},
      {"a writer that makes the file",
       [&] {
         return platform::replace_file_with(book, [](const fs::path& tmp) { return platform::write_file(tmp, "made"); });
       }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    take_flushes();
    ASSERT_TRUE(w.run().ok());
    const std::vector<std::string> seen = take_flushes();
    ASSERT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[0].rfind("file .book.parvel.", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], folder);
  }
  // A writer that fails lands nothing, and the old file stays.
  take_flushes();
  EXPECT_FALSE(platform::replace_file_with(book, [](const fs::path&) -> Status { return Err("no"); }).ok());
  EXPECT_TRUE(take_flushes().empty());
  EXPECT_EQ(*platform::read_file(book), "made");
}
