// The batch modes' command lines: which switch starts which mode, and each
// mode's arguments with their defaults and argument errors. A mode's runner
// reads its arguments here first; an argument error ends the mode with the
// message and exit status given.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parvel::batch {

using Args = std::vector<std::string>;

// How a mode ends before its work: text for the two streams and the status.
struct BatchExit {
  int status = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Prints the texts of an exit and returns its status.
int finish(const BatchExit& e);

// ---- --export-project <project.parvel> <out_dir> [target ...] ----

inline constexpr std::string_view kExportProjectUsage =
    "usage: --export-project <project.parvel> <out_dir> [target ...]";

enum class EpubTarget { Generic, Apple, Kindle, Kobo };
// The EPUB targets in the order their files are made, with their words.
struct EpubTargetWord {
  EpubTarget target;
  std::string_view word;
};
inline constexpr EpubTargetWord kEpubTargetWords[] = {
    {EpubTarget::Generic, "generic"},
    {EpubTarget::Apple, "apple"},
    {EpubTarget::Kindle, "kindle"},
    {EpubTarget::Kobo, "kobo"},
};

struct ExportProjectArgs {
  std::string project_path;
  std::string out_dir;                  // "." when not given
  std::vector<EpubTarget> epub_targets;  // in table order
  bool docx = false;
  bool pdf = false;
  bool scenes_on_new_page = false;
};
std::variant<ExportProjectArgs, BatchExit> parse_export_project_args(const Args& args);

// Words as a list in square brackets, each in double quotes with quotes,
// backslashes and control characters escaped: ["Kindle", "a\"b"].
std::string debug_word_list(const Args& words);

// ---- --validate-epub [project] [out_dir] [title] [author] ----

struct ValidateEpubArgs {
  std::string project_path;
  std::string out_dir;  // the Downloads folder, else "/tmp"
  std::string title;    // the project file's stem, else "Untitled"
  std::string author;   // "Validation Export"
};
// Asks the user for a project file; returns its path or how the mode ends.
using ProjectPicker = std::function<std::variant<std::string, BatchExit>()>;
// The picker of the real program: the outside program zenity.
std::variant<std::string, BatchExit> pick_project_with_zenity();
std::variant<ValidateEpubArgs, BatchExit> parse_validate_epub_args(
    const Args& args, const ProjectPicker& picker = pick_project_with_zenity);

// ---- --page-estimate-check <project.db> [out_dir] ----

inline constexpr std::string_view kPageEstimateUsage = "Usage: --page-estimate-check <project.db> [out_dir]";

struct PageEstimateArgs {
  std::string project_path;
  std::string out_dir;  // the system's temporary folder
  std::string title;    // the project file's stem, else "Untitled"
};
std::variant<PageEstimateArgs, BatchExit> parse_page_estimate_args(const Args& args);

// ---- --seed-demo-project [path] ----

inline constexpr std::string_view kDemoProjectName = "Parvel Demo - The Cartographer's Daughter";

struct SeedDemoArgs {
  std::filesystem::path base;
  std::filesystem::path project_folder;
  std::filesystem::path project_file;
};
SeedDemoArgs parse_seed_demo_args(const Args& args);

// ---- --seed-heading-fixture [base] ----

inline constexpr std::string_view kHeadingFixtureName = "Heading Levels Fixture";

struct HeadingFixtureArgs {
  std::filesystem::path base;
  std::filesystem::path project_folder;
  std::filesystem::path project_file;
};
HeadingFixtureArgs parse_heading_fixture_args(const Args& args);

// ---- --build-genre-kits [kits_root] [out_dir] ----

struct GenreKitsArgs {
  std::filesystem::path kits_root;
  std::filesystem::path out_dir;
};
GenreKitsArgs parse_genre_kits_args(const Args& args);

// ---- --build-kit-ebook [source] [out_dir] ----

struct KitEbookArgs {
  std::filesystem::path source_dir;
  std::filesystem::path out_dir;
};
KitEbookArgs parse_kit_ebook_args(const Args& args);

// The file name of a path without its last extension, as valid text; none
// when the path has no file name or the name is not valid UTF-8.
std::optional<std::string> file_stem_text(std::string_view path);

}  // namespace parvel::batch
