// The JSON tokenizer shared by the value parser and the record readers.
//
// A cursor walks the bytes of one document. Every failure records its message
// followed by " at line L column C". Two kinds of position are used, as the
// reader's messages expect them:
//   - fail_here: the column of the byte just consumed (the reading point as a
//     count of bytes into the line);
//   - fail_peek: the column of the byte at the reading point (one further),
//     capped at the end of the text.
// Lines and columns count from 1; columns count bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace parvel::json {

// Parsed number as the reader sees it: unsigned, negative or floating.
struct ParsedNumber {
  enum Kind { U64, I64, F64 } kind = U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool valid_utf8(const char* s, size_t n);

class TextCursor {
 public:
  static constexpr int kDepthBudget = 128;

  explicit TextCursor(std::string_view text, bool check_utf8 = true)
      : p_(text.data()), n_(text.size()), check_utf8_(check_utf8) {}

  // ---- state ----
  size_t index() const { return i_; }
  size_t size() const { return n_; }
  bool at_end() const { return i_ >= n_; }
  const std::string& error() const { return err_; }
  bool failed() const { return !err_.empty(); }
  std::string take_error() { return std::move(err_); }
  bool check_utf8() const { return check_utf8_; }

  // ---- failures (always return false so callers can `return fail...`) ----
  bool fail_at(size_t idx, std::string_view msg);
  bool fail_here(std::string_view msg) { return fail_at(i_, msg); }
  bool fail_peek(std::string_view msg) { return fail_at(i_ + 1 < n_ ? i_ + 1 : n_, msg); }

  // ---- bytes ----
  // Skips white space; returns the next byte, or -1 at the end.
  int peek_ws() {
    while (i_ < n_) {
      unsigned char c = static_cast<unsigned char>(p_[i_]);
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
        ++i_;
      else
        return c;
    }
    return -1;
  }
  int peek() const { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : -1; }
  // The next byte, or 0 at the end (for number scanning).
  int peek_or_null() const { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : 0; }
  void eat() { ++i_; }

  // ---- nesting budget ----
  // Takes one level before entering an array or object (fails at the peek
  // position when none would be left).
  bool enter() {
    if (--depth_ == 0) return fail_peek("recursion limit exceeded");
    return true;
  }
  void leave() { ++depth_; }

  // ---- tokens ----
  // After the first byte of a literal has been consumed: checks the rest.
  bool ident(const char* rest);
  // Reads a string whose opening quote has been consumed. The view points into
  // the text when it holds no escape, else into the scratch buffer; it stays
  // valid until the next string is read.
  bool string(std::string_view& out);
  // Skips a string whose opening quote has been consumed (no UTF-8 check).
  bool skip_string();
  // Reads a number at the reading point (after a leading '-' has been consumed
  // when `positive` is false).
  bool number(bool positive, ParsedNumber& out);
  // Skips any well-formed value without building it. Objects and arrays inside
  // it take no levels of the nesting budget (the walk keeps its own stack).
  bool skip_value();

  // Describes the value at the reading point for an "invalid type" failure and
  // fails with "invalid type: <found>, expected <expected>" (or with the
  // syntax failure met while reading the value).
  bool fail_invalid_type(std::string_view expected);

  // After a whole document's value: only white space may follow.
  bool finish() {
    if (peek_ws() >= 0) return fail_peek("trailing characters");
    return true;
  }

 private:
  bool escape(std::string& out);
  bool unicode_escape(std::string& out);
  bool hex4(uint16_t& out);
  bool skip_number();
  double to_double(size_t start, size_t end, bool& out_of_range);

  const char* p_;
  size_t n_;
  size_t i_ = 0;
  int depth_ = kDepthBudget;
  bool check_utf8_;
  std::string scratch_;
  std::string stack_;  // open brackets of a value being skipped
  std::string err_;
};

}  // namespace parvel::json
