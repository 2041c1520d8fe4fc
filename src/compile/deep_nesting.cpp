#include "compile/deep_nesting.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "json/value.hpp"

namespace parvel::compile {
namespace {

// A reader for documents past the common reader's nesting budget, used only
// for them: strings and numbers are handed to the common reader one by one.
class DeepReader {
 public:
  explicit DeepReader(std::string_view text) : t_(text) {}

  bool read(json::Value& out) { return value(out, 0) && (ws(), i_ == t_.size()); }

 private:
  static constexpr int kMaxDepth = 4096;

  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
  }

  bool scalar(size_t start, json::Value& out) {
    auto v = json::parse(t_.substr(start, i_ - start));
    if (!v.ok()) return false;
    out = std::move(*v);
    return true;
  }

  bool string_token(json::Value& out) {
    const size_t start = i_++;
    while (i_ < t_.size() && t_[i_] != '"') i_ += t_[i_] == '\\' ? 2 : 1;
    if (i_ >= t_.size()) return false;
    ++i_;
    return scalar(start, out);
  }

  bool value(json::Value& out, int depth) {
    if (depth > kMaxDepth) return false;
    ws();
    if (i_ >= t_.size()) return false;
    const char c = t_[i_];
    if (c == '"') return string_token(out);
    if (c == '[') {
      ++i_;
      json::Array items;
      ws();
      if (i_ < t_.size() && t_[i_] == ']') {
        ++i_;
        out = json::Value(std::move(items));
        return true;
      }
      for (;;) {
        json::Value item;
        if (!value(item, depth + 1)) return false;
        items.push_back(std::move(item));
        ws();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == ']') {
          ++i_;
          out = json::Value(std::move(items));
          return true;
        }
        return false;
      }
    }
    if (c == '{') {
      ++i_;
      json::Value obj = json::Value::object();
      ws();
      if (i_ < t_.size() && t_[i_] == '}') {
        ++i_;
        out = std::move(obj);
        return true;
      }
      for (;;) {
        ws();
        json::Value key;
        if (i_ >= t_.size() || t_[i_] != '"' || !string_token(key) || !key.is_string()) return false;
        ws();
        if (i_ >= t_.size() || t_[i_] != ':') return false;
        ++i_;
        json::Value member;
        if (!value(member, depth + 1)) return false;
        obj.as_object().set(key.as_string(), std::move(member));
        ws();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == '}') {
          ++i_;
          out = std::move(obj);
          return true;
        }
        return false;
      }
    }
    const size_t start = i_;
    while (i_ < t_.size() && std::strchr(",]} \n\r\t", t_[i_]) == nullptr) ++i_;
    return i_ > start && scalar(start, out);
  }

  std::string_view t_;
  size_t i_ = 0;
};

bool holds_blocks(const json::Value& node) {
  const json::Value* type = node.find("type");
  if (!type || !type->is_string()) return false;
  const std::string& t = type->as_string();
  return t == "blockquote" || t == "listItem" || t == "taskItem";
}

bool is_wrapper(const json::Value& node) {
  const json::Value* type = node.find("type");
  if (!type || !type->is_string()) return false;
  const std::string& t = type->as_string();
  return t == "blockquote" || t == "bulletList" || t == "orderedList" || t == "taskList" || t == "listItem" ||
         t == "taskItem";
}

// The blocks below the node with every quote and list wrapper taken away.
void collect_flat(const json::Value& node, json::Array& out) {
  const json::Value* content = node.find("content");
  if (!content || !content->is_array()) return;
  for (const json::Value& kid : content->as_array()) {
    if (is_wrapper(kid)) collect_flat(kid, out);
    else out.push_back(kid);
  }
}

bool flatten_below(json::Value& node, int depth) {
  json::Value* content = node.find("content");
  if (!content || !content->is_array()) return false;
  if (depth >= kMaxWrittenNesting && holds_blocks(node)) {
    bool nested = false;
    for (const json::Value& kid : content->as_array()) nested = nested || is_wrapper(kid);
    if (!nested) return false;
    json::Array flat;
    collect_flat(node, flat);
    *content = json::Value(std::move(flat));
    return true;
  }
  bool changed = false;
  for (json::Value& kid : content->as_array())
    if (flatten_below(kid, depth + (is_wrapper(kid) ? 1 : 0))) changed = true;
  return changed;
}

}  // namespace

bool flatten_deep_nesting(std::string& content) {
  // The common reader takes the document: it is within the limits.
  if (content.find("\"blockquote\"") == std::string::npos && content.find("List\"") == std::string::npos &&
      content.find("Item\"") == std::string::npos)
    return false;
  if (json::parse(content).ok()) {
    // Readable, but it may still nest past the written limit.
    int depth = 0, deepest = 0;
    for (char c : content) {
      if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
      else if (c == '}' || c == ']') --depth;
    }
    if (deepest < 2 * kMaxWrittenNesting) return false;
  }
  json::Value doc;
  if (!DeepReader(content).read(doc) || !doc.is_object()) return false;
  if (!flatten_below(doc, 0)) return false;
  content = json::to_string(doc);
  return true;
}

std::vector<shared::ExportWarning> flatten_deep_documents(std::vector<CompileDocument>& docs) {
  std::vector<shared::ExportWarning> warnings;
  for (auto& doc : docs) {
    if (!flatten_deep_nesting(doc.content)) continue;
    warnings.push_back({"structure",
                        "In \"" + doc.title + "\": block quotes or lists nested more than " +
                            std::to_string(kMaxWrittenNesting) + " levels deep are written at that level.",
                        doc.id});
  }
  return warnings;
}

}  // namespace parvel::compile
