// Changes to the book that the open book refused, sent again into a copy of
// it through the same command bodies, as if the copy were the open book.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// One change as the interface sent it: the command and its arguments.
struct HeldChange {
  std::string command;
  json::Value args;
};
PARVEL_JSON_RECORD(HeldChange, "HeldChange", field("command", &HeldChange::command), field("args", &HeldChange::args))

// A held change the copy did not take, and the copy's reason.
struct RefusedChange {
  uint32_t index = 0;  // its place in the list sent
  std::string command;
  std::string error;
};
PARVEL_JSON_RECORD(RefusedChange, "RefusedChange", field("index", &RefusedChange::index),
                   field("command", &RefusedChange::command), field("error", &RefusedChange::error))

// Runs each change, in order, through its row of the command table against
// the book at `copy` (which nothing else has open). Only a command that
// changes the book is run; any other is refused unrun. Every change the copy
// does not take is answered, in order; the rest are in the copy.
Result<std::vector<RefusedChange>> apply_held_changes(const std::filesystem::path& copy,
                                                      const std::vector<HeldChange>& held);

}  // namespace parvel::bodies
