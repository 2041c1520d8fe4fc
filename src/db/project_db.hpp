// Opening a project database, the schema and its evolution, and the
// whole-file operations (copy, integrity check).
//
// Every project file is opened with `open_project_db_truncate`; an empty
// untitled project lives in memory (`open_project_db`). Both bring the schema up
// to date (`migrate_schema`) before the connection is handed out, so a
// half-migrated connection is never seen by anyone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::db {

// Open flags of every project connection: read-write, create, URI names, no
// engine-side mutex (the owner serialises access).
inline constexpr int kProjectOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
inline constexpr int kBusyTimeoutMs = 5000;

// A new empty project in memory (":memory:").
Result<Connection> open_project_db();
// Opens (or creates) the project file at `path`. A relative path is made
// absolute first, so it is never taken for a "file:" URI. The connection
// joins this process's session on the book when it has the book open
// already; else it begins one, whose journals carry the program's proof when
// `data_dir` (the application data folder) is given.
Result<Connection> open_project_db_truncate(const std::filesystem::path& path,
                                            const std::optional<std::filesystem::path>& data_dir = std::nullopt);

// Runs COMMIT on the transaction's connection and ends it.
Status commit_transaction(Transaction& tx);

// Writes a compact copy of the whole database to `target` ("VACUUM INTO ?1");
// the target must not exist or must be empty.
Status copy_database_to(Connection& conn, const std::filesystem::path& target);

// "ok" for a sound database, else the first problem the engine reports.
Result<std::string> run_integrity_check(Connection& conn);

// Which steps of the schema's table run: all in order, all but the ones
// that put in built-in rows (templates, labels, statuses), or those alone. A
// book from elsewhere gets its rows once its tables are the program's, so
// that a rule of its own never refuses them.
enum class SchemaSteps { All, WithoutSeeds, SeedsOnly };

// Brings the connection's database to the current schema and puts in the
// built-in rows; reads the count-footnotes setting into the connection and
// recounts the stored document counts. Safe to run on every open. Run
// inside a transaction, it stops at the first step that loses it (a full
// disk rolls the whole transaction back), so no later step writes on its own.
Status migrate_schema(Connection& conn, SchemaSteps which = SchemaSteps::All);

// ---- The migration table (exposed for tests and tools) ----

struct MigrationStep {
  enum class Kind { MustSucceed, MayFail, Custom };
  Kind kind;
  const char* sql;                     // MustSucceed / MayFail
  Status (*run)(Connection&) = nullptr;  // Custom
  const char* name = "";               // Custom: what it does
  bool seed = false;                   // puts in built-in rows
};
const std::vector<MigrationStep>& migration_steps();

// The names of the 29 tables, in creation order.
const std::vector<std::string>& project_table_names();

// ---- Built-in rows ----

struct BuiltinTemplate {
  const char* name;
  const char* category;
  std::string content;  // HTML, lines joined by CR LF
};
const std::vector<BuiltinTemplate>& builtin_templates();

}  // namespace parvel::db
