// The engine host as a child process and the framed protocol spoken with it.
//
// A frame is a 4-byte big-endian header length, a JSON object (the header),
// then binary blobs whose byte lengths the header lists under "blobs". The
// parent writes requests to the child's standard input and reads replies from
// the child's file descriptor 3; the child's standard output goes to standard
// error, so nothing the engine prints can corrupt a reply.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::typst_engine {

// One blob of a frame: shared bytes, so font files are never copied.
using Blob = std::shared_ptr<const std::string>;

struct Frame {
  json::Value header = json::Value::object();
  std::vector<Blob> blobs;
};

// Encodes the frame's prefix (length and header, with "blobs" filled in).
std::string encode_frame_head(const Frame& frame);

// Reads frames out of a byte stream that arrives in pieces. A frame's blobs
// are filled in place: once its header is read, the bytes that follow can be
// read straight into the blob they belong to (space() and commit()), so a
// reply of megabytes is not copied on its way.
class FrameReader {
 public:
  // Adds bytes; complete frames become available through next().
  void feed(std::string_view bytes);
  // Where the next bytes of the stream go: within the blob being filled, or
  // a staging area while a header is read. Fill some of it, then commit.
  std::span<char> space();
  void commit(size_t n);
  // The next complete frame, or none; an error when the stream is malformed.
  Result<std::optional<Frame>> next();
  bool empty() const { return head_.empty() && !frame_ && ready_.empty() && error_.empty(); }

 private:
  // Takes what the header needs from the bytes; returns how many it took.
  size_t take_head(std::string_view bytes);
  // Moves on past blobs that are full; completes the frame after the last.
  void settle();

  std::string head_;                 // length and header of the frame being read
  std::optional<Frame> frame_;       // its header read, its blobs being filled
  std::vector<std::string*> blobs_;  // the frame's blobs, writable
  size_t blob_ = 0;                  // the blob being filled
  size_t filled_ = 0;                // bytes of it filled
  std::vector<Frame> ready_;         // complete frames, oldest first
  std::string error_;
  std::string staging_;
};

// Why an exchange with the child failed.
enum class ExchangeFailure {
  None,
  Died,     // the child ended (crashed, was killed, or closed its channel)
  TimedOut, // no complete reply in time; the child was killed
  Protocol, // the reply was malformed; the child was killed
};

struct ExchangeResult {
  ExchangeFailure failure = ExchangeFailure::None;
  std::string detail;
  Frame reply;
};

struct ProcessOptions {
  std::string node = "node";   // program that runs the host (looked up in PATH)
  std::string host_script;     // absolute path of host.js
  // The host's memory allocator keeps what it frees (see keep_freed_memory).
  bool keep_freed_memory = false;
};

// Lets the memory allocator of this process keep what it frees, up to a few
// tens of megabytes, instead of handing large blocks back to the system: a
// preview's reply of megabytes then reuses the memory of the last one rather
// than faulting in fresh pages (which costs more than the copying itself).
// Once per process; later calls do nothing.
void keep_freed_memory();

// The running host. Not thread-safe: the owner serialises exchanges.
class EngineProcess {
 public:
  static Result<std::unique_ptr<EngineProcess>> start(const ProcessOptions& options);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Sends one request and waits for its reply.
  ExchangeResult exchange(const Frame& request, std::chrono::milliseconds timeout);

  pid_t pid() const { return pid_; }
  bool alive() const { return alive_; }
  // Ends the child at once and reaps it.
  void kill_now();
  // Asks the child to end (closes its input), waits a little, then kills it.
  void stop(std::chrono::milliseconds grace);

 private:
  EngineProcess() = default;
  void reap(bool block);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool alive_ = false;
  FrameReader reader_;
};

}  // namespace parvel::typst_engine
