/*
 * Takes pictures into a project's assets folder, where each new one is named by the hash of its
 * bytes. Asking for the folder first moves over what the older folders still hold, so a caller
 * gets a path that already contains them. New bytes go through check_image_extension, which may
 * change both bytes and extension; its result, not the input, is what store_content_addressed is
 * meant to receive. Files written here appear under their final name by a rename from a hidden
 * temporary file in the same folder.
 */
#include "main/bodies/project_images.hpp"

#include <unistd.h>

#include <array>
#include <atomic>

#include "db/stores.hpp"
#include "fonts/image_dirs.hpp"
#include "platform/app_log.hpp"
#include "platform/ascii.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "platform/sha256.hpp"
#include "platform/unicode.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;

namespace {

// Used in two ways: compared whole with a lower-cased extension by the import checks, and as a
// bare suffix by is_listed_image_name. A new entry widens both.
constexpr std::array<std::string_view, 7> kAccepted = {"jpg", "jpeg", "png", "gif", "webp", "svg", "avif"};
// Wider than kAccepted: bmp and tiff files are carried over from the older folders although
// check_image_extension refuses them as new pictures.
constexpr std::array<std::string_view, 9> kLegacyMoved = {"jpg", "jpeg", "png",  "gif", "webp",
                                                          "svg", "bmp",  "avif", "tiff"};

template <size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& set) {
  for (auto e : set)
    if (s == e) return true;
  return false;
}

// The path's extension without its dot, or none when it has none or it is
// not valid text.
std::optional<std::string> extension_text(const fs::path& p) {
  std::string ext = p.extension().string();
  // A name ending in a bare dot yields the extension ".", which counts as none; so does a file
  // called just ".png", whose leading dot starts no extension.
  if (ext.size() <= 1 || !platform::is_valid_utf8(ext)) return std::nullopt;
  return ext.substr(1);
}

// Replaces `target` with the bytes of `source` through a temporary file in
// the target's folder.
Status replace_with_copy(const fs::path& source, const fs::path& target) {
  PARVEL_TRY(std::string bytes, platform::read_file(source));
  static std::atomic<uint64_t> counter{0};
  // The process id and the counter keep two processes, or two threads of one, off the same
  // temporary file: a.png in process 812 first gives ".a.png.812-0.part". Being in the target's
  // folder keeps the rename within one file system.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                                                "-" + std::to_string(counter++) + ".part");
  if (Status st = platform::write_file(temp, bytes); !st.ok()) {
    std::error_code ec;
    fs::remove(temp, ec);
    return st;
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return Err(platform::error_code_text(ec));
  }
  return {};
}

// Moves the pictures of one older folder into the assets folder; the number
// moved. Every failure leaves that file where it was.
uint64_t move_legacy_folder(const fs::path& legacy, const fs::path& assets, const fs::path& project_dir,
                            bool& stop) {
  std::error_code ec;
  // An older folder that is really the assets folder, through a link for instance, is skipped, as
  // its files would be moved onto themselves. When the assets folder does not exist yet, the
  // comparison gives false and the move goes on.
  if (!fs::is_directory(legacy, ec) || fs::equivalent(legacy, assets, ec)) return 0;
  fs::directory_iterator it(legacy, ec);
  if (ec) return 0;
  uint64_t moved = 0;
  for (; it != fs::directory_iterator() && !stop; it.increment(ec)) {
    if (ec) break;
    const fs::path file = it->path();
    std::error_code fe;
    if (!it->is_regular_file(fe) || fe) continue;
    auto ext = extension_text(file);
    if (!ext || !one_of(platform::ascii_lower(*ext), kLegacyMoved)) continue;
    const fs::path target = assets / file.filename();
    if (!fs::exists(target, fe)) {
      // The folder is made only once there is a picture to put in it. If that fails, `stop` ends
      // this loop and also keeps the caller from trying the second older folder.
      if (!fonts::ensure_assets_dir(project_dir).ok()) {
        stop = true;
        break;
      }
      fs::rename(file, target, fe);
      if (fe) {
        // A rename cannot cross file systems, so the picture is copied instead, and the original
        // is removed only after the copy succeeded.
        fe.clear();
        fs::copy_file(file, target, fe);
        if (fe) continue;
        fs::remove(file, fe);
      }
      ++moved;
    } else if (fonts::sha256_name_mismatch(target) && !fonts::sha256_name_mismatch(file)) {
      // The name is taken. The file in assets gives way only when its content contradicts the hash
      // in its name and the older file's does not; otherwise both stay where they are.
      if (!replace_with_copy(file, target).ok()) continue;
      fs::remove(file, fe);
      ++moved;
    }
  }
  return moved;
}

}  // namespace

Result<fs::path> project_folder_of(const std::optional<fs::path>& project_file) {
  if (!project_file) return Err("No project open");
  if (!project_file->has_parent_path()) return Err("Cannot resolve project folder");
  return project_file->parent_path();
}

Result<fs::path> resolve_project_assets_dir(const std::optional<fs::path>& project_file) {
  PARVEL_TRY(fs::path project_dir, project_folder_of(project_file));
  const fs::path assets = project_dir / std::string(fonts::kAssetsDirName);
  bool stop = false;
  uint64_t moved = 0;
  for (const char* name : {"Images", "images"}) {
    if (stop) break;
    moved += move_legacy_folder(project_dir / name, assets, project_dir, stop);
  }
  if (moved > 0)
    write_app_log("assets", "migrated " + std::to_string(moved) + " image(s) into " + std::string(fonts::kAssetsDirName));
  // Runs even when nothing was moved, and after a stop it is this call that reports to the caller
  // why the folder cannot be made.
  return fonts::ensure_assets_dir(project_dir);
}

Result<CheckedImage> check_image_extension(std::string_view extension, std::string bytes) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  std::string ext = platform::ascii_lower(extension);
  if (ext == "heic" || ext == "heif") return Err(kHeicRefused);
  if (!one_of(ext, kAccepted)) return Err("Unsupported image format: ." + ext);
  // Pictures are checked on the way in: a drawing is kept as the rewrite
  // writes it anew (drawn as a PNG when that would draw less of it), as
  // every import keeps one, and no picture may need more than the decoder
  // allows.
  if (ext == "svg") {
    auto kept = platform::kept_drawing(bytes);
    if (!kept.ok())
      return Err("This SVG picture cannot be used: " + kept.error() + ". Save it as PNG or JPG and add it again.");
    // The extension can change here: a drawing kept as a PNG comes back as "png", so the stored
    // name must be built from the result.
    return CheckedImage{kept->drawn ? std::string("png") : ext, std::move(kept->bytes)};
  } else if (auto too_large = platform::oversized_picture_refusal(bytes)) {
    return Err(*too_large);
  }
  return CheckedImage{std::move(ext), std::move(bytes)};
}

Result<std::string> upload_source_extension(const fs::path& source) {
  // An extension that is not valid text counts as missing and so passes as "png".
  std::string ext = platform::ascii_lower(extension_text(source).value_or("png"));
  if (!one_of(ext, kAccepted) && ext != "heic" && ext != "heif") return Err("Unsupported image format: ." + ext);
  return ext;
}

Result<std::string> title_image_source_extension(const fs::path& source) {
  std::string ext = platform::ascii_lower(extension_text(source).value_or("jpg"));
  if (!one_of(ext, kAccepted) && ext != "heic" && ext != "heif") return Err("Unsupported image type: " + ext);
  return ext;
}

// Only the bytes are hashed, so the same bytes under two extensions make two files.
std::string content_addressed_name(std::string_view bytes, std::string_view extension) {
  return platform::sha256_hex(bytes) + "." + std::string(extension);
}

// Storing the same bytes twice writes once and gives the same name both times. `dir` is not
// created here.
Result<std::string> store_content_addressed(const fs::path& dir, std::string_view bytes, std::string_view extension) {
  std::string name = content_addressed_name(bytes, extension);
  const fs::path target = dir / name;
  std::error_code ec;
  // A file left shortened by an older version does not count as stored.
  if (fs::exists(target, ec) && !fonts::sha256_name_mismatch(target)) return name;
  static std::atomic<uint64_t> counter{0};
  const fs::path temp =
      dir / ("." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part");
  if (Status st = platform::write_file(temp, bytes); !st.ok()) {
    fs::remove(temp, ec);
    return Err(st.error());
  }
  fs::rename(temp, target, ec);
  if (ec) {
    // A separate code, so that the clean-up does not overwrite the rename's error before it is
    // returned.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Err(platform::error_code_text(ec));
  }
  return name;
}

// No dot is needed before the suffix: "coverjpg" counts, "cover.JPG" does not. Temporary files end
// in ".part" and stay out.
bool is_listed_image_name(std::string_view name) {
  for (auto suffix : kAccepted)
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
  return false;
}

std::optional<std::string> display_name_from_file_name(std::string_view path) {
  const fs::path p{std::string(path)};
  if (!p.has_filename()) return std::nullopt;
  std::string stem = p.stem().string();
  if (!platform::is_valid_utf8(stem)) return std::nullopt;
  std::string out;
  bool gap = false;
  for (char c : stem) {
    if (c == '-' || c == '_') c = ' ';
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // A gap is only noted here and written as one space before the next kept character, so
      // leading and trailing gaps vanish: "_my-cover__v2-.png" gives "my cover v2".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void remember_image_display_name(db::Connection& conn, std::string_view file_name, std::string_view display_name) {
  auto stored = db::read_image_display_name(conn, file_name);
  // Equal bytes share one file name, so the first display name wins over later uploads. When the
  // read fails, the write is still tried.
  if (stored.ok() && stored->has_value()) return;
  (void)db::write_image_display_name(conn, file_name, display_name);
}

}  // namespace parvel::bodies
