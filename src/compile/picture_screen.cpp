#include "compile/picture_screen.hpp"

#include <map>
#include <optional>
#include <string>

#include "fonts/image_dirs.hpp"
#include "json/value.hpp"
#include "platform/app_log.hpp"
#include "platform/ascii.hpp"
#include "platform/file_io.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"

namespace parvel::compile {
namespace fs = std::filesystem;
namespace {

// Pictures are read up to this size for the check; larger files are left to
// the writers, which refuse them by their own limits.
constexpr uint64_t kMaxCheckedBytes = uint64_t{64} << 20;

class Screen {
 public:
  explicit Screen(fs::path project_dir) : project_dir_(std::move(project_dir)) {}

  // Why the picture the reference names cannot be used, or none (also when
  // it cannot be found: the writers report missing pictures themselves).
  std::optional<std::string> refusal(const std::string& reference) {
    auto cached = seen_.find(reference);
    if (cached != seen_.end()) return cached->second;
    std::optional<std::string> why;
    if (auto file = fonts::resolve_project_image_path(project_dir_, reference)) {
      auto bytes = platform::read_file_at_most(*file, kMaxCheckedBytes);
      if (bytes.ok() && *bytes) {
        const std::string ext = platform::ascii_lower(file->extension().string());
        const bool svg = ext == ".svg" || (**bytes).find("<svg") != std::string::npos;
        if (svg) {
          // A drawing goes to the writers as the rewrite keeps it whole, as
          // every drawing that comes in is kept; one it would draw less of
          // (kept from before, unread) is left out.
          auto rewritten = platform::rewrite_svg(**bytes);
          if (!rewritten.ok()) why = rewritten.error();
          else if (!rewritten->lost.empty()) why = "it draws what a book cannot carry: " + rewritten->lost;
        } else if (auto big = platform::oversized_picture_refusal(**bytes)) {
          why = "it is too large to open";
        }
      }
    }
    seen_.emplace(reference, why);
    return why;
  }

 private:
  fs::path project_dir_;
  std::map<std::string, std::optional<std::string>> seen_;
};

std::string last_part(const std::string& reference) {
  const size_t cut = reference.find_last_of("/\\");
  return cut == std::string::npos ? reference : reference.substr(cut + 1);
}

std::string warning_text(const std::string& title, const std::string& reference, const std::string& why) {
  return "In \"" + title + "\": the picture \"" + last_part(reference) + "\" cannot be used (" + why +
         ") and is left out. Replace it with a PNG or JPG.";
}

// Removes the unusable image nodes below `node`; their warnings are added.
bool prune(json::Value& node, Screen& screen, const CompileDocument& doc, std::vector<shared::ExportWarning>& out) {
  bool changed = false;
  json::Value* content = node.find("content");
  if (!content || !content->is_array()) return false;
  json::Array& kids = content->as_array();
  for (size_t i = 0; i < kids.size();) {
    json::Value& kid = kids[i];
    const json::Value* type = kid.find("type");
    const json::Value* attrs = kid.find("attrs");
    const json::Value* src = attrs ? attrs->find("src") : nullptr;
    if (type && type->is_string() && type->as_string() == "image" && src && src->is_string() &&
        src->as_string().find("://") == std::string::npos) {
      if (auto why = screen.refusal(src->as_string())) {
        out.push_back({"image", warning_text(doc.title, src->as_string(), *why), doc.id});
        kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        continue;
      }
    }
    if (prune(kid, screen, doc, out)) changed = true;
    ++i;
  }
  return changed;
}

}  // namespace

std::vector<shared::ExportWarning> leave_out_unusable_pictures(std::vector<CompileDocument>& docs,
                                                               const fs::path& project_dir) {
  std::vector<shared::ExportWarning> warnings;
  Screen screen(project_dir);
  for (auto& doc : docs) {
    if (doc.title_image_path && !doc.title_image_path->empty()) {
      if (auto why = screen.refusal(*doc.title_image_path)) {
        warnings.push_back({"image", warning_text(doc.title, *doc.title_image_path, *why), doc.id});
        doc.title_image_path.reset();
      }
    }
    if (doc.content.find("\"image\"") == std::string::npos) continue;
    auto parsed = json::parse(doc.content);
    if (!parsed.ok()) continue;
    if (prune(*parsed, screen, doc, warnings)) doc.content = json::to_string(*parsed);
  }
  for (const auto& w : warnings) write_app_log("compile", w.message);
  return warnings;
}

}  // namespace parvel::compile
