// Another book of the same series, opened safely: the chosen file is checked,
// opened read-only just long enough to write a compact copy of it into a
// private temporary folder, and everything further is read from that copy,
// first brought to the current schema and codex shape. The copy lives for
// one command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "platform/private_dir.hpp"
#include "platform/result.hpp"

namespace parvel::codex_import {

// The private copy of the other book. Releasing it (the destructor) closes
// the connection first, then deletes the copy, its journal and its folder;
// failures to delete are ignored.
class SeriesBookCopy {
 public:
  SeriesBookCopy(std::string name, std::optional<std::filesystem::path> source_folder,
                 platform::PrivateDir folder, std::filesystem::path copy_path, db::Connection conn);
  SeriesBookCopy(SeriesBookCopy&& o) noexcept;
  SeriesBookCopy& operator=(SeriesBookCopy&&) = delete;
  SeriesBookCopy(const SeriesBookCopy&) = delete;
  SeriesBookCopy& operator=(const SeriesBookCopy&) = delete;
  ~SeriesBookCopy() { release(); }

  // The other book's display name: its stored title, else its file stem.
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  // The folder of the chosen file; its pictures are looked up under it.
  const std::optional<std::filesystem::path>& source_folder() const { return source_folder_; }
  // The copy's path while the copy exists.
  const std::optional<std::filesystem::path>& copy_path() const { return copy_path_; }
  db::Connection& conn() { return conn_; }

  void release();

 private:
  std::string name_;
  std::optional<std::filesystem::path> source_folder_;
  platform::PrivateDir folder_;
  std::optional<std::filesystem::path> copy_path_;
  db::Connection conn_;
};

inline constexpr std::string_view kChooseBookMessage = "Choose a Parvel book (a .parvel file).";
inline constexpr std::string_view kSameBookMessage =
    "That is the book you have open. Choose another book in the series.";
inline constexpr std::string_view kNotABookMessage = "That file isn't a Parvel book.";
inline constexpr std::string_view kCouldNotOpenPrefix = "Could not open that book: ";
inline constexpr std::string_view kCouldNotReadPrefix = "Could not read that book: ";
// The name prefix of the private folder and of the copy inside it.
inline constexpr std::string_view kCopyPrefix = "parvel-codex-import-";

// Whether the file name's extension is "parvel" in any ASCII case.
bool has_book_extension(const std::filesystem::path& path);
// Whether two path texts name the same components ("/" and "\" both separate;
// repeated separators and "." components do not count).
bool same_path_components(std::string_view a, std::string_view b);

// Checks the chosen file and opens its private, migrated copy. `open_book`
// is the file of the project open in the window (none while it lives in
// memory). Fails with the text the user sees.
Result<SeriesBookCopy> open_series_book(std::string_view chosen,
                                        const std::optional<std::filesystem::path>& open_book);

// The codex migrations and seeds of opening a project, in the same order, on
// the copy; the first failure ends them.
Status prepare_series_book_codex(db::Connection& conn);

}  // namespace parvel::codex_import
