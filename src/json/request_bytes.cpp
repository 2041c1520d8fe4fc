#include "json/request_bytes.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "json/text_cursor.hpp"

namespace parvel::json {

namespace {

constexpr std::string_view kPrefix = "\xff" "bytes:";

struct Taken {
  std::string name;
  size_t begin = 0;  // the array's text
  size_t end = 0;
  std::string bytes;
};

// Walks the text of a request without building it, finding the byte arrays
// among the members of its "args" object. Any text it does not expect ends
// the walk; the ordinary parse then reads (or refuses) the request.
class Walk {
 public:
  explicit Walk(std::string_view text) : t_(text) {}

  std::optional<std::vector<Taken>> run() {
    if (!open('{')) return std::nullopt;
    if (close('}')) return std::move(taken_);
    for (;;) {
      std::string key;
      if (!string(key) || !open(':')) return std::nullopt;
      if (key == "args" && peek() == '{') {
        if (!args()) return std::nullopt;
      } else if (!skip()) {
        return std::nullopt;
      }
      if (close('}')) break;
      if (!open(',')) return std::nullopt;
    }
    return std::move(taken_);
  }

 private:
  bool args() {
    open('{');
    if (close('}')) return true;
    std::vector<std::string> keys;
    for (;;) {
      std::string key;
      if (!string(key) || !open(':')) return false;
      keys.push_back(key);
      Taken taken;
      if (peek() == '[' && bytes(taken)) {
        taken.name = std::move(key);
        taken_.push_back(std::move(taken));
      } else if (!skip()) {
        return false;
      }
      if (close('}')) break;
      if (!open(',')) return false;
    }
    // A repeated key keeps its last value in the parse: such a member is
    // left to it.
    std::erase_if(taken_, [&](const Taken& tk) { return std::count(keys.begin(), keys.end(), tk.name) > 1; });
    return true;
  }

  // An array of integers 0..255 in their plain form, long enough to be worth
  // taking; anything else leaves the reading point where it was.
  bool bytes(Taken& out) {
    const size_t start = ws();
    size_t i = start + 1;
    std::string b;
    auto skip_ws = [&] {
      while (i < t_.size() && (t_[i] == ' ' || t_[i] == '\n' || t_[i] == '\t' || t_[i] == '\r')) ++i;
    };
    skip_ws();
    if (i < t_.size() && t_[i] == ']') return false;
    for (;;) {
      skip_ws();
      unsigned v = 0;
      size_t digits = 0;
      while (i < t_.size() && t_[i] >= '0' && t_[i] <= '9' && digits < 4) {
        v = v * 10 + unsigned(t_[i] - '0');
        ++i;
        ++digits;
      }
      if (digits == 0 || digits > 3 || v > 255 || (digits > 1 && t_[i - digits] == '0')) return false;
      if (i < t_.size() && (t_[i] == '.' || t_[i] == 'e' || t_[i] == 'E')) return false;
      b.push_back(static_cast<char>(v));
      skip_ws();
      if (i >= t_.size()) return false;
      if (t_[i] == ']') break;
      if (t_[i] != ',') return false;
      ++i;
    }
    if (b.size() < kTakenBytesMin) return false;
    out.begin = start;
    out.end = i + 1;
    out.bytes = std::move(b);
    pos_ = i + 1;
    return true;
  }

  size_t ws() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\n' || t_[pos_] == '\t' || t_[pos_] == '\r')) ++pos_;
    return pos_;
  }
  int peek() { return ws() < t_.size() ? static_cast<unsigned char>(t_[pos_]) : -1; }
  bool open(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool close(char c) { return open(c); }
  bool string(std::string& out) {
    if (peek() != '"') return false;
    TextCursor c(t_.substr(pos_ + 1));
    std::string_view s;
    if (!c.string(s)) return false;
    out.assign(s);
    pos_ += 1 + c.index();
    return true;
  }
  bool skip() {
    ws();
    TextCursor c(t_.substr(pos_));
    if (!c.skip_value()) return false;
    pos_ += c.index();
    return true;
  }

  std::string_view t_;
  size_t pos_ = 0;
  std::vector<Taken> taken_;
};

}  // namespace

std::string taken_bytes_key(std::string_view name) {
  std::string k(kPrefix);
  k += name;
  return k;
}

std::string_view taken_bytes_name(std::string_view key) {
  if (key.substr(0, kPrefix.size()) != kPrefix) return {};
  return key.substr(kPrefix.size());
}

Result<Value> parse_request(std::string_view text) {
  // Every request passes here: one that cannot hold an array long enough
  // (its numbers need a comma each) is parsed at once, without the walk.
  if (text.size() < 2 * kTakenBytesMin - 1 ||
      static_cast<size_t>(std::count(text.begin(), text.end(), ',')) < kTakenBytesMin - 1)
    return parse(text);
  auto taken = Walk(text).run();
  if (!taken || taken->empty()) return parse(text);
  std::string reduced;
  reduced.reserve(text.size());
  size_t at = 0;
  for (const Taken& tk : *taken) {
    reduced.append(text.substr(at, tk.begin - at));
    reduced += "null";
    at = tk.end;
  }
  reduced.append(text.substr(at));
  auto v = parse(reduced);
  if (!v.ok()) return parse(text);  // its own failure, with positions in the sent text
  Value* args = v->find("args");
  if (args == nullptr || !args->is_object()) return parse(text);
  for (Taken& tk : *taken) args->as_object().push_unique(taken_bytes_key(tk.name), Value(std::move(tk.bytes)));
  return v;
}

void restore_taken_bytes(Value& args, std::string_view name) {
  if (!args.is_object()) return;
  const std::string key = taken_bytes_key(name);
  Value* taken = args.find(key);
  if (taken == nullptr) return;
  Array items;
  if (taken->is_string()) {
    items.reserve(taken->as_string().size());
    for (unsigned char b : taken->as_string()) items.emplace_back(static_cast<unsigned>(b));
  }
  args.as_object().set(std::string(name), Value(std::move(items)));
  args.as_object().erase(key);
}

}  // namespace parvel::json
