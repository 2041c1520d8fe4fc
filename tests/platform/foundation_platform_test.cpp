#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>

#include <pthread.h>
#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"
#include "platform/thread.hpp"
#include "platform/unicode.hpp"

#include <unicode/utf8.h>

namespace fs = std::filesystem;
using namespace parvel::platform;

namespace {

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FoundationTempDir {
 public:
  FoundationTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "parvel-platform-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~FoundationTempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(KnownFolders, FollowHomeAndXdgVariables) {
  FoundationTempDir t;
  ScopedEnv home("HOME", t.path().string());
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv cfg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv pcd("PARVEL_CONFIG_DIR", std::nullopt);

  EXPECT_EQ(*app_data_dir(), t.path() / ".local/share/com.parvel.app");
  EXPECT_EQ(*settings_dir(), t.path() / ".config/Manuscript");
  EXPECT_EQ(*documents_dir(), t.path() / "Documents");
  EXPECT_EQ(*downloads_dir(), t.path() / "Downloads");
  EXPECT_EQ(*desktop_dir(), t.path() / "Desktop");
  // Resolving creates nothing.
  EXPECT_FALSE(fs::exists(t.path() / ".local"));

  {
    ScopedEnv data2("XDG_DATA_HOME", "/srv/data");
    ScopedEnv cfg2("XDG_CONFIG_HOME", "/srv/cfg");
    EXPECT_EQ(*app_data_dir(), fs::path("/srv/data/com.parvel.app"));
    EXPECT_EQ(*settings_dir(), fs::path("/srv/cfg/Manuscript"));
  }
  {
    // Relative XDG values are ignored, as the base-directory rules say.
    ScopedEnv data2("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(*app_data_dir(), t.path() / ".local/share/com.parvel.app");
  }
  {
    ScopedEnv pcd2("PARVEL_CONFIG_DIR", "/elsewhere/settings");
    EXPECT_EQ(*settings_dir(), fs::path("/elsewhere/settings"));
  }
  {
    // Set but empty still counts: config.json in the working folder.
    ScopedEnv pcd2("PARVEL_CONFIG_DIR", "");
    EXPECT_EQ(*settings_dir(), fs::path(""));
  }
}

TEST(KnownFolders, UserDirsFileNamesDocumentsDownloadsAndDesktop) {
  FoundationTempDir t;
  ScopedEnv home("HOME", t.path().string());
  ScopedEnv cfg("XDG_CONFIG_HOME", (t.path() / "cfg").string());
  fs::create_directories(t.path() / "cfg");
  std::ofstream(t.path() / "cfg/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                    "XDG_DOWNLOAD_DIR=\"/mnt/downloads\"\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(*documents_dir(), t.path() / "Dokumente");
  EXPECT_EQ(*downloads_dir(), fs::path("/mnt/downloads"));
  EXPECT_EQ(*desktop_dir(), t.path() / "Schreibtisch");
}

TEST(KnownFolders, ParseUserDirsCases) {
  const fs::path home = "/home/w";
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", "/home/w/Docs"},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/w/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/w"},
      {"XDG_DOCUMENTS_DIR=\"/abs/docs\"\n", "/abs/docs"},
      {"#XDG_DOCUMENTS_DIR=\"/abs/docs\"", ""},
      {"XDG_DOCUMENTS_DIR=\"relative\"", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"", ""},
      {"XDG_DOCUMENTS_DIRX=\"/abs\"", ""},
      {"XDG_DOCUMENTS_DIR=/abs/unquoted", ""},
      {"XDG_MUSIC_DIR=\"/m\"\nXDG_DOCUMENTS_DIR=\"/d\"", "/d"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_user_dirs(c.text, "DOCUMENTS", home), fs::path(c.expected)) << c.text;
  }
}

TEST(KnownFolders, ExecutableAndTemporaryFolder) {
  auto exe = executable_path();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "test_platform");
  EXPECT_EQ(*resource_dir(), exe->parent_path());
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(temp_dir(), fs::path("/var/tmp"));
  }
  {
    ScopedEnv tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(temp_dir(), fs::path("/tmp"));
  }
}

TEST(OsError, SystemTexts) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied");
  errno = ENOTDIR;
  EXPECT_EQ(last_os_error_text(), "Not a directory");
  EXPECT_EQ(error_code_text(std::make_error_code(std::errc::file_exists)), "File exists");
  std::error_code ec;
  fs::create_directory("/nonexistent-parent/child", ec);
  EXPECT_EQ(error_code_text(ec), "No such file or directory");
}

TEST(Sha256, KnownDigestsAndHex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string out = "x";
  push_hex_bytes(std::string_view("\x00\x0f\xf0\xff", 4), out);
  EXPECT_EQ(out, "x000ff0ff");
}

TEST(Unicode, FullLowerCaseMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/Home/Writer/NOVEL.parvel", "/home/writer/novel.parvel"},
      {"ÀÉÎÕÜ", "àéîõü"},
      // One character becomes two: capital I with dot above.
      {"\u0130stanbul", "i\u0307stanbul"},
      // Final sigma takes its word-final form.
      {"ΟΔΟΣ", "οδος"},
      {"\u1E9E", "\u00DF"},  // capital sharp s
      {"ǅ", "ǆ"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
  // Ill-formed bytes become U+FFFD before lower-casing.
  EXPECT_EQ(to_lower_full("A\xff" "B"), "a\uFFFDb");
}

TEST(Unicode, ValidUtf8AndRepair) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\u201Cq\u201D"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a UTF-16 surrogate
  EXPECT_EQ(to_valid_utf8("ok"), "ok");
  EXPECT_EQ(to_valid_utf8("a\xc3"), "a\uFFFD");
  EXPECT_EQ(to_valid_utf8("\xff\xfe"), "\uFFFD\uFFFD");
  EXPECT_EQ(path_to_text_lossy(fs::path("/tmp/\xe9t\xe9")), "/tmp/\uFFFDt\uFFFD");
}

TEST(Unicode, OffsetOfTheFirstIllFormedSequence) {
  const std::pair<std::string, std::optional<size_t>> cases[] = {
      {"", std::nullopt},          {"plain \u0639", std::nullopt}, {"ab\xc3", 2},
      {"\xff", 0},                 {"a\xc3\x28" "b", 1},             {"ok\xed\xa0\x80", 2},
      {"\xf0\x9f\x98\x80x\x80", 5},
      // Long ASCII stretches around the fault, and a sequence cut by a word's end.
      {"0123456789abcdef\xc3\x28", 16}, {"0123456\xe2\x82", 7}, {"\u0639" "0123456789abcdef\x80" "01234567", 18},
      {"01234567\u0639" "89abcdef\u0639", std::nullopt},
      // Two-byte forms: the smallest and largest, an overlong one, a missing
      // or wrong continuation byte.
      {"\xc2\x80\xdf\xbf", std::nullopt}, {"a\xc1\xbf", 1}, {"\xd8\xa7\xd8", 2}, {"\xd8\xc0", 0}};
  for (const auto& [text, want] : cases) EXPECT_EQ(invalid_utf8_offset(text), want) << text;
  EXPECT_EQ(invalid_utf8_message(12), "invalid utf-8 sequence from index 12");
}

// The offset agrees with a plain walk of ICU's decoder over texts of many
// kinds: ASCII, two-, three- and four-byte characters and ill-formed bytes,
// in stretches that fall across the checker's sixteen-byte blocks.
TEST(Unicode, OffsetAgreesWithAPlainWalk) {
  auto plain_walk = [](std::string_view s) -> std::optional<size_t> {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
      const int32_t start = i;
      UChar32 c;
      U8_NEXT(p, i, n, c);
      if (c < 0) return static_cast<size_t>(start);
    }
    return std::nullopt;
  };
  const char* pieces[] = {"a", "abcdefgh", " ", "\u0639", "\u0645\u0631\u062D\u0628\u0627", "\u00e9", "\u20ac",
                          "\U0001F600", "\x80", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xff", "\xdf\xbf"};
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const uint32_t length = next() % 60;
    const bool clean = round % 3 != 0;  // most texts are well-formed
    for (uint32_t k = 0; k < length; ++k) text += pieces[next() % (clean ? 8 : 15)];
    EXPECT_EQ(invalid_utf8_offset(text), plain_walk(text)) << round;
  }
}

TEST(Clock, LocalTimeWithMilliseconds) {
  ScopedEnv tz("TZ", "UTC");
  ::tzset();
  using namespace std::chrono;
  const system_clock::time_point t = system_clock::time_point(seconds(1714572187)) + milliseconds(250);
  EXPECT_EQ(format_local_time(t, "%Y-%m-%d %H:%M:%S%.3f"), "2024-05-01 14:03:07.250");
  EXPECT_EQ(format_local_time(t, "%Y%m%d-%H%M%S"), "20240501-140307");
  const system_clock::time_point t2 = system_clock::time_point(seconds(1714572187)) + milliseconds(7);
  EXPECT_EQ(format_local_time(t2, "%S%.3f!"), "07.007!");
  {
    ScopedEnv tz2("TZ", "Europe/Berlin");
    ::tzset();
    EXPECT_EQ(format_local_time(t, "%H:%M"), "16:03");
  }
  ::tzset();
}

TEST(Process, CapturesStatusAndBothStreams) {
  auto r = run_process({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 3);
  EXPECT_TRUE(r->exited_normally);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");

  // Large output on both streams does not dead-lock.
  auto big = run_process({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->out.size(), 300000u);
  EXPECT_EQ(big->err.size(), 300000u);

  auto killed = run_process({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok());
  EXPECT_FALSE(killed->exited_normally);
  EXPECT_EQ(killed->status, 128 + 9);
}

TEST(Process, MissingProgramIsAnError) {
  auto r = run_process({"parvel-no-such-program-here"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(Process, StartsWithDefaultSignalHandling) {
  // This process ignores SIGPIPE (as the program does); the started program
  // must not inherit that, or a pipeline inside it would fail noisily.
  auto old = std::signal(SIGPIPE, SIG_IGN);
  auto r = run_process({"sh", "-c", "yes | head -n 1"});
  std::signal(SIGPIPE, old);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "y\n");
  EXPECT_EQ(r->err, "");
}

TEST(Thread, RunsWithTheAskedStackAndName) {
  size_t stack = 0;
  char name[32] = {};
  bool faulted = true;
  auto st = run_on_thread_and_wait(
      "context-creation-thread", 8u * 1024 * 1024,
      [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
      },
      &faulted);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "context-creatio");
  EXPECT_FALSE(faulted);

  ASSERT_TRUE(run_on_thread_and_wait("f", 1 << 20, [] { throw std::runtime_error("x"); }, &faulted).ok());
  EXPECT_TRUE(faulted);

  // A stack size the system refuses.
  auto bad = run_on_thread_and_wait("tiny", 1, [] {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid argument");

  std::promise<std::string> got;
  auto fut = got.get_future();
  ASSERT_TRUE(start_detached_thread("warm-up", [&] { got.set_value("ran"); }).ok());
  EXPECT_EQ(fut.get(), "ran");
}
