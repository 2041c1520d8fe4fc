#include "main/bodies/held_changes.hpp"

#include <memory>
#include <utility>

#include "db/project_db.hpp"
#include "db/sqlite.hpp"
#include "main/commands/command_table.hpp"
#include "main/commands/dispatch.hpp"
#include "main/commands/headless_app.hpp"
#include "main/state.hpp"

namespace parvel::bodies {

Result<std::vector<RefusedChange>> apply_held_changes(const std::filesystem::path& copy,
                                                      const std::vector<HeldChange>& held) {
  std::vector<RefusedChange> refused;
  if (held.empty()) return refused;
  PARVEL_TRY(db::Connection conn, db::open_project_db_truncate(copy));
  // The copy stands in the open book's place for these commands alone: no
  // settings, window or application data, which no change to a book needs.
  auto state = std::make_unique<AppState>(ProjectDb::adopt(std::move(conn)), copy, std::nullopt, nullptr);
  auto app = std::make_shared<commands::HeadlessApp>(std::move(state), nullptr, std::nullopt, nullptr);
  const commands::CommandTable& table = commands::command_table();
  for (uint32_t i = 0; i < held.size(); ++i) {
    const HeldChange& change = held[i];
    const commands::Command* row = table.find(change.command);
    if (row == nullptr || !commands::changes_book(*row)) {
      refused.push_back({i, change.command, "\"" + change.command + "\" does not change the book, so it is not sent into the copy."});
      continue;
    }
    commands::Reply reply = commands::call_command(table, change.command, change.args, app);
    if (!reply.ok) refused.push_back({i, change.command, std::move(reply.text)});
  }
  return refused;
}

}  // namespace parvel::bodies
