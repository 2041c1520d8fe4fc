#include "platform/shell/core/window_layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "json/value.hpp"

namespace parvel::shell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool parse_i64(std::string_view s, int64_t& out) {
  s = trim(s);
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) return false;
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool number_of(const json::Value* v, double& out) {
  if (!v || !v->is_number()) return false;
  out = v->number();
  return true;
}

int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

std::optional<WindowFrame> parse_window_frame_arg(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--window-frame");
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  std::string_view text = *(it + 1);
  std::vector<int64_t> nums;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    int64_t v = 0;
    if (!parse_i64(piece, v)) return std::nullopt;
    nums.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (nums.size() != 4 || nums[2] < 1 || nums[3] < 1) return std::nullopt;
  WindowFrame f;
  f.x = static_cast<int32_t>(static_cast<uint32_t>(nums[0]));
  f.y = static_cast<int32_t>(static_cast<uint32_t>(nums[1]));
  f.width = static_cast<uint32_t>(nums[2]);
  f.height = static_cast<uint32_t>(nums[3]);
  return f;
}

RestorePlan plan_main_window_restore(const std::optional<std::string>& file_text) {
  RestorePlan plan;
  if (!file_text) {
    plan.center = true;
    return plan;
  }
  auto parsed = json::parse(*file_text);
  const json::Value* entry = parsed.ok() ? parsed->find("main") : nullptr;
  if (!entry || !entry->is_object()) {
    plan.center = true;
    return plan;
  }
  SavedWindowState& s = plan.saved;
  double w = 0, h = 0, x = 0, y = 0;
  bool has_w = number_of(entry->find("width"), w), has_h = number_of(entry->find("height"), h);
  s.has_size = has_w && has_h;
  if (s.has_size) {
    s.width = static_cast<uint32_t>(std::max(0.0, w));
    s.height = static_cast<uint32_t>(std::max(0.0, h));
  }
  if (number_of(entry->find("x"), x) && number_of(entry->find("y"), y)) {
    s.has_position = true;
    s.x = saturate(x);
    s.y = saturate(y);
  }
  const json::Value* max = entry->find("maximized");
  const json::Value* full = entry->find("fullscreen");
  if (const json::Value* d = entry->find("decorated"); d && d->is_bool()) s.decorated = d->as_bool();
  bool usable = has_w && has_h && w >= 200 && h >= 200;
  if (full && full->is_bool() && full->as_bool()) {
    plan.flags = kStatePosition;
    plan.maximize = true;
    return plan;
  }
  if (max && max->is_bool()) {
    s.maximized = max->as_bool();
    if (usable) {
      plan.flags = kStateSize | kStatePosition | kStateMaximized | kStateDecorations;
      plan.maximize = s.maximized;
    } else if (s.maximized) {
      plan.flags = kStatePosition;
      plan.maximize = true;
    } else {
      plan.center = true;
    }
    return plan;
  }
  if (usable)
    plan.flags = kStateSize | kStatePosition | kStateMaximized | kStateDecorations;
  else
    plan.center = true;
  return plan;
}

std::string update_window_state_text(const std::optional<std::string>& old_text, std::string_view label,
                                     const SavedWindowState& state) {
  json::Value root = json::Value::object();
  if (old_text) {
    auto parsed = json::parse(*old_text);
    if (parsed.ok() && parsed->is_object()) root = std::move(*parsed);
  }
  json::Object entry;
  entry.push_unique("width", json::Value(static_cast<uint64_t>(state.width)));
  entry.push_unique("height", json::Value(static_cast<uint64_t>(state.height)));
  entry.push_unique("x", json::Value(static_cast<int64_t>(state.x)));
  entry.push_unique("y", json::Value(static_cast<int64_t>(state.y)));
  entry.push_unique("prev_x", json::Value(static_cast<int64_t>(state.x)));
  entry.push_unique("prev_y", json::Value(static_cast<int64_t>(state.y)));
  entry.push_unique("maximized", json::Value(state.maximized));
  entry.push_unique("visible", json::Value(state.visible));
  entry.push_unique("decorated", json::Value(state.decorated));
  entry.push_unique("fullscreen", json::Value(state.fullscreen));
  root.as_object().set(std::string(label), json::Value(std::move(entry)));
  return json::to_string(root);
}

bool has_new_window_arg(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--new-window") != args.end();
}

std::optional<NewWindowPlacement> plan_new_window_placement(const NewWindowInputs& in) {
  bool determined = in.outer.has_value();
  int64_t x = 0, y = 0, w = 0, h = 0;
  if (in.outer) {
    x = in.outer->x;
    y = in.outer->y;
    w = in.outer->width;
    h = in.outer->height;
  }
  int64_t dw = 0, dh = 0;
  if (in.outer && in.inner_size) {
    dw = std::max<int64_t>(0, in.outer->width - in.inner_size->first);
    dh = std::max<int64_t>(0, in.outer->height - in.inner_size->second);
  }
  if (in.frame) {
    x = in.frame->x;
    y = in.frame->y;
    w = in.frame->width;
    h = in.frame->height;
    determined = true;
  }
  if (!in.scale || !determined) return std::nullopt;
  double scaled = *in.scale * 32.0;
  int32_t off = std::isnan(scaled) ? 0 : saturate(std::round(scaled));
  if (in.monitor) {
    w = std::min<int64_t>(w, static_cast<int64_t>(in.monitor->x) + in.monitor->width - (x + off));
    h = std::min<int64_t>(h, static_cast<int64_t>(in.monitor->y) + in.monitor->height - (y + off));
  }
  NewWindowPlacement p;
  p.inner_width = saturate(static_cast<double>(std::max<int64_t>(w - dw, 400)));
  p.inner_height = saturate(static_cast<double>(std::max<int64_t>(h - dh, 300)));
  p.x = saturate(static_cast<double>(x + off));
  p.y = saturate(static_cast<double>(y + off));
  return p;
}

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dri_folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

}  // namespace parvel::shell
