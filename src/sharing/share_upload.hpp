// Handing a reader's copy of the book to the sharing service ("Parvel World")
// and reading its answer: the reading-page address, or a sentence for the
// writer that says why the book was not taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::sharing {

// The largest reader's copy the service takes (15 MB).
inline constexpr uint64_t kMaxReaderCopyBytes = 15ull * 1024 * 1024;

// Where the service lives, as this program sees it.
struct ShareService {
  std::string base_url;        // the upload goes to base_url + "/world/handoff"
  std::string reading_prefix;  // every address handed back must begin with it
  long timeout_ms = 90'000;
};

// The build's addresses, each replaced by the environment variable
// PARVEL_WORLD_URL or PARVEL_WORLD_READING_PREFIX when that is set.
ShareService share_service();

// The book title as the `X-Title` header carries it: the UTF-8 bytes of
// A-Z, a-z, 0-9 and ! ' ( ) * - . _ ~ as they are, every other byte as "%XX".
std::string percent_encode_title(std::string_view title);

// The writer's message for a reply that did not hand back a reading page:
// the service's own non-blank `error` text, else the message of the status.
std::string share_error_message(long status, std::string_view body);

// Sends the reader's copy in one POST and returns the reading-page address,
// or the message for the writer.
Result<std::string> upload_reader_copy(const ShareService& service, std::string_view bytes, std::string_view title);

}  // namespace parvel::sharing
