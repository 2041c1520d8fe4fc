// The stored form of a document's content.
//
// The interface marks pasted text with a "pasted" mark on its text runs; the
// project file keeps that marking as a "pastedText" attribute of the block that
// holds the runs. Every content passes one of these two conversions on its way
// out of or into the database. Neither ever fails: whatever does not convert
// is passed through unchanged.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace parvel::db {

// Stored form to the interface's form. A content holding "pastedText" (with its
// quotes) is parsed and rewritten as compact JSON; any other is returned as is.
std::string content_from_storage(std::string_view stored);

// Interface form to the stored form. A content holding "pasted" (with its
// quotes) is parsed; it is rewritten only when a pasted mark was moved into a
// block attribute, otherwise it comes back byte for byte.
std::string content_for_storage(std::string_view content);

// The tree operations, in place: attributes to marks, and marks to attributes
// (true when something changed).
void stored_to_interface_form(json::Value& doc);
bool interface_to_stored_form(json::Value& doc);

}  // namespace parvel::db
