// Number and value texts used by the writers and by reading messages.
#pragma once

#include <string>
#include <string_view>

#include "json/text_cursor.hpp"

namespace parvel::json {

// Shortest texts that read back as the same float ("20.0", "1e+16", "null"
// for NaN and the infinities). The 64-bit form is fixed from 1e-5 to below
// 1e16, the 32-bit form from 1e-6 to below 1e13; outside, exponent form.
void append_f64(std::string& out, double d);
void append_f32(std::string& out, float f);

// A double as reading messages show it: shortest digits, plain decimal
// notation without exponent, ".0" on whole numbers ("50.0", "0.0000001").
std::string float_display(double d);

// "integer `5`", "floating point `2.5`".
std::string describe_number(const ParsedNumber& n);
// "string \"x\"" with quotes, backslashes and control characters escaped.
std::string describe_string(std::string_view s);
// Appends s between double quotes with quotes, backslashes and control
// characters escaped as a diagnostic shows them (\n, \0, \u{1b}).
void append_debug_quoted(std::string& out, std::string_view s);

}  // namespace parvel::json
