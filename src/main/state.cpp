#include "main/state.hpp"

#include "db/session_journal.hpp"
#include "db/write_refusals.hpp"

namespace parvel {

Result<FileAndDb> lock_file_and_db(AppState& state) {
  PARVEL_TRY(auto file, state.current_file.lock());
  PARVEL_TRY(auto db, state.db.lock());
  return FileAndDb{std::move(file), std::move(db)};
}

Result<std::optional<std::string>> take_pending_file(AppState& state) {
  PARVEL_TRY(auto pending, state.pending_file.lock());
  std::optional<std::string> out = std::move(*pending);
  pending->reset();
  return out;
}

Result<std::optional<std::filesystem::path>> read_current_file(AppState& state) {
  PARVEL_TRY(auto file, state.current_file.lock());
  return std::optional<std::filesystem::path>(*file);
}

Status refuse_when_held_read_only(AppState& state) {
  PARVEL_TRY(auto db, state.db.lock());
  if (db::held_read_only(db->conn())) return Err(db::kHeldReadOnly);
  return {};
}

}  // namespace parvel
