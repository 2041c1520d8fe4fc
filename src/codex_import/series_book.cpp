#include "codex_import/series_book.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "db/clock.hpp"
#include "db/codex.hpp"
#include "db/collections.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "platform/paths.hpp"

namespace parvel::codex_import {

namespace fs = std::filesystem;

SeriesBookCopy::SeriesBookCopy(std::string name, std::optional<fs::path> source_folder,
                               platform::PrivateDir folder, fs::path copy_path, db::Connection conn)
    : name_(std::move(name)),
      source_folder_(std::move(source_folder)),
      folder_(std::move(folder)),
      copy_path_(std::move(copy_path)),
      conn_(std::move(conn)) {}

SeriesBookCopy::SeriesBookCopy(SeriesBookCopy&& o) noexcept
    : name_(std::move(o.name_)),
      source_folder_(std::move(o.source_folder_)),
      folder_(std::move(o.folder_)),
      copy_path_(std::exchange(o.copy_path_, std::nullopt)),
      conn_(std::move(o.conn_)) {}

void SeriesBookCopy::release() {
  // The connection goes first: no handle on the copy may remain when it is
  // deleted.
  conn_ = db::Connection();
  if (copy_path_) {
    fs::path copy = *std::exchange(copy_path_, std::nullopt);
    std::error_code ec;
    fs::remove(copy, ec);
    fs::path journal = copy;
    journal += "-journal";
    fs::remove(journal, ec);
  }
  folder_.remove();
}

bool has_book_extension(const fs::path& path) {
  // std::filesystem gives no extension to "..", to a name that begins with
  // its only dot, or to a name without a dot.
  const std::string ext = path.filename().extension().string();
  if (ext.size() != 7) return false;
  static constexpr std::string_view kWant = "parvel";
  for (size_t i = 0; i < kWant.size(); ++i) {
    char c = ext[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWant[i]) return false;
  }
  return true;
}

namespace {

std::vector<std::string_view> path_components(std::string_view p) {
  std::vector<std::string_view> out;
  // A leading separator stands for the root, which is a component of its own.
  if (!p.empty() && (p.front() == '/' || p.front() == '\\')) out.push_back("/");
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  return out;
}

std::string book_error(std::string_view prefix, std::string_view error) {
  return std::string(prefix) + std::string(error);
}

// Copies `from` to the new file `to` byte for byte, reading `from` only.
Status copy_book_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) return Err(ec.message());
  return {};
}

}  // namespace

bool same_path_components(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

Status prepare_series_book_codex(db::Connection& conn) {
  PARVEL_CHECK(db::migrate_codex_entries_to_sections(conn));
  PARVEL_CHECK(db::migrate_sectionless_template_fields(conn));
  PARVEL_CHECK(db::seed_default_codex_sections(conn));
  PARVEL_CHECK(db::seed_builtin_codex_templates(conn));
  PARVEL_CHECK(db::migrate_codex_categories_per_section(conn));
  PARVEL_CHECK(db::migrate_builtin_codex_fields(conn));
  return {};
}

Result<SeriesBookCopy> open_series_book(std::string_view chosen_text,
                                        const std::optional<fs::path>& open_book) {
  const fs::path chosen{std::string(chosen_text)};
  // 1. The extension.
  if (!has_book_extension(chosen)) return Err(std::string(kChooseBookMessage));

  // 2. Not the book that is open in this window.
  if (open_book) {
    std::error_code ec1, ec2;
    fs::path a = fs::canonical(chosen, ec1);
    fs::path b = fs::canonical(*open_book, ec2);
    const bool same = (!ec1 && !ec2) ? same_path_components(a.string(), b.string())
                                     : same_path_components(chosen.string(), open_book->string());
    if (same) return Err(std::string(kSameBookMessage));
  }

  // 3. Read-only, without the engine's own mutex: one thread uses it. The
  // open reads nothing yet; it only says whether the file can be reached.
  if (chosen_text.find('\0') != std::string_view::npos)
    return Err(book_error(kCouldNotOpenPrefix, "path contains a NUL byte"));
  {
    auto source = db::Connection::open(std::string(chosen_text), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!source.ok()) return Err(book_error(kCouldNotOpenPrefix, source.error()));
  }

  // 4. The chosen file, byte for byte, into a private folder; the chosen
  // file and the logs beside it are only ever read.
  auto folder = platform::make_private_dir(kCopyPrefix);
  if (!folder.ok()) return Err(book_error(kCouldNotReadPrefix, folder.error()));
  const fs::path copy_path = folder->path() / (std::string(kCopyPrefix) + db::new_id() + ".parvel");
  if (Status copied = copy_book_file(chosen, copy_path); !copied.ok())
    return Err(book_error(kCouldNotOpenPrefix, copied.error()));

  // 5. A project file has a documents table (looked at on the copy, with
  // no log beside it yet).
  {
    auto copy = db::Connection::open(copy_path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!copy.ok()) return Err(std::string(kNotABookMessage));
    auto tables = copy->count(
        "SELECT COUNT(*) FROM sqlite_master WHERE type='table' COLLATE NOCASE AND name='documents' COLLATE NOCASE");
    if (!tables.ok() || *tables <= 0) return Err(std::string(kNotABookMessage));
  }

  // 6. The logs the engine would replay or follow (a journal a writer of
  // that book left when it was killed, say) go beside the copy, and the
  // copy is opened as a book of the writer's is: what the open does not
  // prove the book's own is set aside there and never handed to the engine
  // (no version with it replayed is made: nobody would open it), and a book
  // from elsewhere is read into a new file of the program's schema in its
  // place.
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    const fs::path log = fs::path(chosen.string() + side);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(log, ec))) continue;
    if (Status copied = copy_book_file(log, fs::path(copy_path.string() + side)); !copied.ok())
      return Err(book_error(kCouldNotReadPrefix, copied.error()));
  }
  db::OutsideOpenOptions options;
  options.make_log_version = false;
  auto opened = db::open_outside_book(copy_path, options);
  if (!opened.ok()) return Err(book_error(kCouldNotReadPrefix, opened.error()));
  auto conn = std::move(opened->conn);

  // 7. From here on a failure releases the copy.
  std::optional<fs::path> source_folder;
  if (chosen.has_parent_path()) source_folder = chosen.parent_path();
  SeriesBookCopy book("", std::move(source_folder), std::move(*folder), copy_path,
                      std::move(conn));

  // 8. The codex shape of a current book.
  PARVEL_CHECK(prepare_series_book_codex(book.conn()));

  // 9. The name: the stored title as stored, else the file stem.
  auto title = db::read_project_title(book.conn());
  if (title.ok() && *title && !db::trim_unicode(**title).empty()) {
    book.set_name(**title);
  } else {
    book.set_name(chosen.has_filename() ? platform::path_to_text_lossy(chosen.stem()) : "");
  }
  return book;
}

}  // namespace parvel::codex_import
