// Byte arrays of a command request, read straight into bytes.
//
// A request {"cmd": ..., "args": {..., "png": [137, 80, 78, 71, ...]}} can
// carry megabytes as an array of numbers, which as a value tree would be
// millions of values. `parse_request` parses the request as `parse` does,
// except that a member of "args" whose value is an array of at least
// `kTakenBytesMin` integers from 0 to 255 is read into one string of bytes,
// kept in "args" under `taken_bytes_key(name)` (a key that no parsed text can
// hold, as it is not UTF-8), with the member itself null. The command
// dispatcher hands such bytes to a byte argument of that name and puts the
// array back for every other reader.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace parvel::json {

inline constexpr size_t kTakenBytesMin = 1024;

Result<Value> parse_request(std::string_view text);

// The member under which `parse_request` keeps the bytes of `name`.
std::string taken_bytes_key(std::string_view name);
// The name a taken-bytes key stands for; empty for any other key.
std::string_view taken_bytes_name(std::string_view key);
// Puts the array of a taken member of `args` back in its place.
void restore_taken_bytes(Value& args, std::string_view name);

}  // namespace parvel::json
