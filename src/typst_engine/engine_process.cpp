#include "typst_engine/engine_process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace parvel::typst_engine {

namespace {

constexpr uint32_t kMaxHeader = 64u * 1024u * 1024u;

std::string errno_text(int e) { return std::string(strerror(e)); }

bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Moves an fd to a number at or above 10 so that the child's dup2 onto 0 or 3
// never meets the same number (which would keep its close-on-exec flag).
int move_high(int fd) {
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

// Blocks up to this size come from the heap, and the heap keeps up to twice
// as much free at its end (the allocator's settings; the same for the host,
// through the environment). The host's threads share four heaps: each heap
// keeps its own free end, and with one per thread node's and the engine's
// workers held megabytes of them (with a single heap the engine's threads
// wait for each other, and a preview takes a sixth longer).
constexpr size_t kKeptBlock = 16u * 1024u * 1024u;
constexpr size_t kKeptFree = 32u * 1024u * 1024u;

// The child's environment: this process's, with the allocator's settings
// added when asked for.
std::vector<std::string> child_environment(bool keep_freed) {
  std::vector<std::string> env;
  std::string tunables;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (keep_freed && entry.starts_with("GLIBC_TUNABLES=")) {
      tunables = std::string(entry.substr(15)) + ":";
      continue;
    }
    env.emplace_back(entry);
  }
  if (keep_freed) {
    env.push_back("GLIBC_TUNABLES=" + tunables + "glibc.malloc.mmap_threshold=" + std::to_string(kKeptBlock) +
                  ":glibc.malloc.trim_threshold=" + std::to_string(kKeptFree) +
                  ":glibc.malloc.arena_max=4");
  }
  return env;
}

// The program's path as execvp would find it: a name with a slash as it
// stands, else the first executable file of that name in PATH.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return name;
    dirs.remove_prefix(colon + 1);
  }
}

// Starts the host with its input on 0, its replies on 3 and its output on
// this process's standard error. The host ends with this process: it gets
// SIGKILL when the thread that started it ends (on_spawning_thread keeps that
// thread for the life of the program), and it is not started at all when
// this process is gone by the time it runs. Gives 0 or the errno of the
// failed start.
int spawn_host(const std::vector<std::string>& args, const std::vector<std::string>& env, int child_in, int child_out,
               pid_t& pid) {
  const std::string program = program_path(args[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The child reports a failed exec through this pipe; a successful one
  // closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return e;
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(child_in, 0) < 0 || ::dup2(2, 1) < 0 || ::dup2(child_out, 3) < 0) {
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    // Default signal handling and no blocked signal, whatever this process set.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == sizeof child_errno) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return child_errno;
  }
  return 0;
}

// Runs `start` on the one thread that starts every host. It lives as long as
// the program and blocks every signal, so that signals go to the other threads.
int on_spawning_thread(const std::function<int()>& start) {
  struct Spawner {
    std::mutex mu;
    std::condition_variable cv;
    const std::function<int()>* job = nullptr;
    int result = 0;
    bool done = false;
  };
  // Never destroyed: the thread outlives every static of the program. A
  // process forked from this one has no such thread and makes its own.
  static std::mutex made_mu;
  static Spawner* made = nullptr;
  static pid_t made_in = 0;
  Spawner* spawner;
  {
    std::lock_guard<std::mutex> made_lock(made_mu);
    if (made == nullptr || made_in != ::getpid()) {
      auto* sp = new Spawner();
      sigset_t all;
      sigfillset(&all);
      sigset_t before;
      ::pthread_sigmask(SIG_SETMASK, &all, &before);
      std::thread([sp] {
        std::unique_lock<std::mutex> lock(sp->mu);
        for (;;) {
          sp->cv.wait(lock, [sp] { return sp->job != nullptr && !sp->done; });
          sp->result = (*sp->job)();
          sp->done = true;
          sp->cv.notify_all();
        }
      }).detach();
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      made = sp;
      made_in = ::getpid();
    }
    spawner = made;
  }
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> turn(one_at_a_time);
  std::unique_lock<std::mutex> lock(spawner->mu);
  spawner->job = &start;
  spawner->done = false;
  spawner->cv.notify_all();
  spawner->cv.wait(lock, [spawner] { return spawner->done; });
  spawner->job = nullptr;
  return spawner->result;
}

}  // namespace

void keep_freed_memory() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptBlock));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFree));
  });
}

std::string encode_frame_head(const Frame& frame) {
  json::Value header = frame.header;
  json::Array sizes;
  sizes.reserve(frame.blobs.size());
  for (const auto& b : frame.blobs) sizes.emplace_back(static_cast<uint64_t>(b ? b->size() : 0));
  header.as_object().set("blobs", json::Value(std::move(sizes)));
  std::string text = json::to_string(header);
  std::string out;
  out.reserve(4 + text.size());
  uint32_t n = static_cast<uint32_t>(text.size());
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out += text;
  return out;
}

size_t FrameReader::take_head(std::string_view bytes) {
  size_t taken = 0;
  if (head_.size() < 4) {
    taken = std::min(bytes.size(), 4 - head_.size());
    head_.append(bytes.substr(0, taken));
    if (head_.size() < 4) return taken;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(head_.data());
  uint32_t n = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  if (n > kMaxHeader) {
    error_ = "reply header too large";
    return bytes.size();
  }
  const size_t more = std::min(bytes.size() - taken, 4 + size_t(n) - head_.size());
  head_.append(bytes.substr(taken, more));
  taken += more;
  if (head_.size() < 4 + size_t(n)) return taken;

  auto parsed = json::parse(std::string_view(head_).substr(4));
  if (!parsed.ok()) error_ = "reply header is not JSON: " + parsed.error();
  Frame frame;
  if (error_.empty()) {
    frame.header = std::move(parsed).value();
    if (!frame.header.is_object()) error_ = "reply header is not an object";
  }
  const auto* blobs = error_.empty() ? frame.header.find("blobs") : nullptr;
  if (blobs && !blobs->if_array()) error_ = "reply blobs are not a list";
  if (blobs && error_.empty()) {
    for (const auto& v : *blobs->if_array()) {
      uint64_t size = 0;
      if (!v.get_u64(size)) {
        error_ = "reply blob size is not a number";
        break;
      }
      // Not const inside, so the receiver may take the bytes over.
      auto blob = std::make_shared<std::string>();
      try {
        blob->resize(static_cast<size_t>(size));
      } catch (const std::exception&) {
        error_ = "reply blob too large";
        break;
      }
      blobs_.push_back(blob.get());
      frame.blobs.push_back(std::move(blob));
    }
  }
  head_.clear();
  if (!error_.empty()) {
    blobs_.clear();
    return bytes.size();
  }
  frame_ = std::move(frame);
  blob_ = 0;
  filled_ = 0;
  settle();
  return taken;
}

void FrameReader::settle() {
  while (frame_ && blob_ < blobs_.size() && filled_ == blobs_[blob_]->size()) {
    ++blob_;
    filled_ = 0;
  }
  if (frame_ && blob_ == blobs_.size()) {
    ready_.push_back(std::move(*frame_));
    frame_.reset();
    blobs_.clear();
  }
}

void FrameReader::feed(std::string_view bytes) {
  while (!bytes.empty() && error_.empty()) {
    if (!frame_) {
      bytes.remove_prefix(take_head(bytes));
      continue;
    }
    std::string& blob = *blobs_[blob_];
    const size_t n = std::min(bytes.size(), blob.size() - filled_);
    std::memcpy(blob.data() + filled_, bytes.data(), n);
    filled_ += n;
    bytes.remove_prefix(n);
    settle();
  }
}

std::span<char> FrameReader::space() {
  if (frame_) {
    std::string& blob = *blobs_[blob_];
    return {blob.data() + filled_, blob.size() - filled_};
  }
  if (staging_.empty()) staging_.resize(64 * 1024);
  return {staging_.data(), staging_.size()};
}

void FrameReader::commit(size_t n) {
  if (!frame_) {
    feed(std::string_view(staging_.data(), n));
    return;
  }
  filled_ += n;
  settle();
}

Result<std::optional<Frame>> FrameReader::next() {
  if (!error_.empty()) return Err(error_);
  if (ready_.empty()) return std::optional<Frame>();
  Frame frame = std::move(ready_.front());
  ready_.erase(ready_.begin());
  return std::optional<Frame>(std::move(frame));
}

Result<std::unique_ptr<EngineProcess>> EngineProcess::start(const ProcessOptions& options) {
  int req[2];
  int rep[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, req) != 0) return Err(errno_text(errno));
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rep) != 0) {
    int e = errno;
    ::close(req[0]);
    ::close(req[1]);
    return Err(errno_text(e));
  }
  int child_in = move_high(req[1]);
  int child_out = move_high(rep[1]);
  // A reply of preview pages runs to megabytes: a large send buffer lets the
  // host write it in a few steps instead of waiting for the program to take
  // every 200 KB (the system caps the size at its own maximum).
  int reply_buffer = 4 * 1024 * 1024;
  ::setsockopt(child_out, SOL_SOCKET, SO_SNDBUF, &reply_buffer, sizeof reply_buffer);
  int parent_out = req[0];
  int parent_in = rep[0];

  // --expose-gc lets the host collect engine results right after a book.
  std::vector<std::string> args = {options.node, "--expose-gc", options.host_script};
  std::vector<std::string> env = child_environment(options.keep_freed_memory);
  pid_t pid = -1;
  int rc = on_spawning_thread([&] { return spawn_host(args, env, child_in, child_out, pid); });
  ::close(child_in);
  ::close(child_out);
  if (rc != 0) {
    ::close(parent_out);
    ::close(parent_in);
    return Err("cannot run " + options.node + ": " + errno_text(rc));
  }
  // A host that stops reading cannot block the program for good: a send that
  // makes no progress for a minute fails, and the exchange reports it.
  struct timeval send_limit = {60, 0};
  ::setsockopt(parent_out, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  std::unique_ptr<EngineProcess> proc(new EngineProcess());
  proc->pid_ = pid;
  proc->to_child_ = parent_out;
  proc->from_child_ = parent_in;
  proc->alive_ = true;
  return proc;
}

EngineProcess::~EngineProcess() { stop(std::chrono::milliseconds(500)); }

void EngineProcess::reap(bool block) {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_ || (r < 0 && errno == ECHILD)) pid_ = -1;
}

void EngineProcess::kill_now() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  alive_ = false;
  close_fd(to_child_);
  close_fd(from_child_);
}

void EngineProcess::stop(std::chrono::milliseconds grace) {
  close_fd(to_child_);  // the host ends when its input closes
  if (pid_ > 0) {
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      reap(false);
      if (pid_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap(true);
    }
  }
  alive_ = false;
  close_fd(from_child_);
}

ExchangeResult EngineProcess::exchange(const Frame& request, std::chrono::milliseconds timeout) {
  ExchangeResult result;
  if (!alive_) {
    result.failure = ExchangeFailure::Died;
    result.detail = "the engine process is not running";
    return result;
  }
  std::string head = encode_frame_head(request);
  bool sent = send_all(to_child_, head.data(), head.size());
  for (const auto& b : request.blobs) {
    if (!sent) break;
    if (b && !b->empty()) sent = send_all(to_child_, b->data(), b->size());
  }
  if (!sent && errno == EAGAIN) {
    kill_now();
    result.failure = ExchangeFailure::TimedOut;
    result.detail = "the engine did not take the request";
    return result;
  }
  // A failed send means the child is gone; reading below confirms it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto frame = reader_.next();
    if (!frame.ok()) {
      kill_now();
      result.failure = ExchangeFailure::Protocol;
      result.detail = frame.error();
      return result;
    }
    if (frame->has_value()) {
      result.reply = std::move(**frame);
      return result;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      kill_now();
      result.failure = ExchangeFailure::TimedOut;
      result.detail = "the engine did not answer in time";
      return result;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    struct pollfd pfd = {from_child_, POLLIN, 0};
    int pr = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (pr < 0) {
      if (errno == EINTR) continue;
      kill_now();
      result.failure = ExchangeFailure::Died;
      result.detail = errno_text(errno);
      return result;
    }
    if (pr == 0) continue;
    // Straight into the blob being read (a staging area for headers).
    const std::span<char> into = reader_.space();
    ssize_t n = ::read(from_child_, into.data(), into.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int e = errno;
      kill_now();
      result.failure = ExchangeFailure::Died;
      result.detail = errno_text(e);
      return result;
    }
    if (n == 0) {
      kill_now();
      result.failure = ExchangeFailure::Died;
      result.detail = sent ? "the engine process ended" : "the engine process ended before the request was sent";
      return result;
    }
    reader_.commit(static_cast<size_t>(n));
  }
}

}  // namespace parvel::typst_engine
