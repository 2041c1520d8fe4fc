#include "fonts/image_dirs.hpp"

#include <fstream>
#include <sstream>

#include "platform/sha256.hpp"

namespace parvel::fonts {
namespace fs = std::filesystem;

std::array<fs::path, 3> project_image_dirs(const fs::path& project_dir) {
  return {project_dir / std::string(kAssetsDirName), project_dir / "Images", project_dir / "images"};
}

Result<fs::path> ensure_assets_dir(const fs::path& project_dir) {
  fs::path dir = project_dir / std::string(kAssetsDirName);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err(ec.message());
  // On Linux the leading dot of the name is what hides the folder.
  return dir;
}

std::optional<fs::path> resolve_project_image_path(const fs::path& project_dir, std::string_view reference) {
  size_t cut = reference.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? reference : reference.substr(cut + 1);
  if (last.empty() || last == ".." || last == ".") return std::nullopt;
  // The folders as they stand in the project folder itself: a folder that is
  // a link elsewhere, or a file linking out of them, is not the project's.
  std::error_code ec;
  const fs::path root = fs::canonical(project_dir, ec);
  if (ec) return std::nullopt;
  for (const auto& dir : project_image_dirs(root)) {
    fs::path candidate = dir / std::string(last);
    if (!fs::is_regular_file(candidate, ec)) continue;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) continue;
    for (const auto& allowed : project_image_dirs(root))
      if (real.parent_path() == allowed) return real;
  }
  return std::nullopt;
}

bool sha256_name_mismatch(const fs::path& file) {
  std::string stem = file.stem().string();
  if (stem.size() != 64) return false;
  for (char c : stem)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  std::string lowered = stem;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return platform::sha256_hex(ss.str()) != lowered;
}

}  // namespace parvel::fonts
