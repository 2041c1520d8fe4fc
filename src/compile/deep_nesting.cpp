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

const std::string* type_of(const json::Value& node) {
  const json::Value* type = node.find("type");
  return type && type->is_string() ? &type->as_string() : nullptr;
}

// A block holding blocks of its own (a quote holding paragraphs, a list its
// items, an item its paragraphs, verse, a written note, an inset, a
// conversation holding what an import put in it, or any block a later version
// or an import adds): each takes one level, so a list and its items take two,
// as the document reader's budget counts them. A paragraph holds text, and a
// conversation's message its line: neither takes a level.
bool holds_blocks(const json::Value& node) {
  const json::Value* content = node.find("content");
  if (!content || !content->is_array()) return false;
  for (const json::Value& kid : content->as_array()) {
    const json::Value* inner = kid.find("content");
    if (inner && inner->is_array()) return true;
  }
  return false;
}

// The item type a list holds its blocks in; none for blocks that hold blocks
// directly (a conversation holds its messages and paragraphs so).
const char* item_type(const json::Value& node) {
  const std::string* t = type_of(node);
  if (!t) return nullptr;
  if (*t == "bulletList" || *t == "orderedList") return "listItem";
  if (*t == "taskList") return "taskItem";
  return nullptr;
}

// The blocks below the node with every block that holds blocks taken away.
void collect_flat(const json::Value& node, json::Array& out) {
  const json::Value* content = node.find("content");
  if (!content || !content->is_array()) return;
  for (const json::Value& kid : content->as_array()) {
    if (holds_blocks(kid)) collect_flat(kid, out);
    else out.push_back(kid);
  }
}

bool flatten_below(json::Value& node, int depth, int limit) {
  json::Value* content = node.find("content");
  if (!content || !content->is_array()) return false;
  if (depth >= limit) {
    if (const char* item = item_type(node)) {
      // A list keeps its items, each holding its blocks flat; anything else
      // in it becomes one such item.
      bool changed = false;
      for (json::Value& kid : content->as_array()) {
        const std::string* t = type_of(kid);
        if (t && *t == item) {
          changed = flatten_below(kid, depth + 1, limit) || changed;
        } else if (holds_blocks(kid)) {
          json::Array flat;
          collect_flat(kid, flat);
          json::Value wrapped = json::Value::object();
          wrapped.as_object().set("type", json::Value(std::string(item)));
          wrapped.as_object().set("content", json::Value(std::move(flat)));
          kid = std::move(wrapped);
          changed = true;
        }
      }
      return changed;
    }
    bool nested = false;
    for (const json::Value& kid : content->as_array()) nested = nested || holds_blocks(kid);
    if (!nested) return false;
    json::Array flat;
    collect_flat(node, flat);
    *content = json::Value(std::move(flat));
    return true;
  }
  bool changed = false;
  for (json::Value& kid : content->as_array())
    if (flatten_below(kid, depth + (holds_blocks(kid) ? 1 : 0), limit)) changed = true;
  return changed;
}

}  // namespace

bool flatten_deep_nesting(std::string& content, int limit) {
  // Each level of blocks takes two levels of the text (an object and its
  // content array): a text that never goes that deep is within the limit.
  int depth = 0, deepest = 0;
  for (char c : content) {
    if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
    else if (c == '}' || c == ']') --depth;
  }
  if (deepest < 2 * limit) return false;
  json::Value doc;
  if (!DeepReader(content).read(doc) || !doc.is_object()) return false;
  if (!flatten_below(doc, 0, limit)) return false;
  std::string flat = json::to_string(doc);
  // Deep attributes or marks (no block holds them) leave the text past what
  // the writers read: such a text is no document of the editor's.
  if (!json::parse(flat).ok()) return false;
  content = std::move(flat);
  return true;
}

std::vector<shared::ExportWarning> flatten_deep_documents(std::vector<CompileDocument>& docs, int limit) {
  std::vector<shared::ExportWarning> warnings;
  for (auto& doc : docs) {
    if (!flatten_deep_nesting(doc.content, limit)) continue;
    warnings.push_back({"structure",
                        "In \"" + doc.title + "\": quotes, lists and other blocks nested more than " +
                            std::to_string(limit) + " levels deep are written at that level.",
                        doc.id});
  }
  return warnings;
}

}  // namespace parvel::compile
