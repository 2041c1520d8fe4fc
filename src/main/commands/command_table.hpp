// The program's command table: every command the interface can invoke, in one
// declarative list (command_table.cpp and the area lists it joins). A name
// that is not in the list answers "Command {name} not found".
//
// ADDING A COMMAND
//
// 1. Write the body as a plain function in the module that does the work. It
//    takes the table's parameters in order and returns Result<T>, Status
//    (answers null), a plain value, or nothing (answers null). The managed
//    state and handles come first, as the table's Uses column orders them:
//
//      Result<std::vector<Snapshot>> get_snapshots(AppState& state, std::string document_id);
//
//    Parameter declarations and what the body receives:
//      state()            AppState&                 (key `state`)
//      config_state()     ConfigState&              (key `configState`)
//      app()              const std::shared_ptr<AppHandle>&  (key `app`)
//      window()           WindowHandle&             (key `window`)
//      arg<T>("camelKey")  T                        required argument
//      opt<T>("camelKey")  std::optional<T>         absent and null both give none
//    T is the C++ form of the type word (arg_types.hpp: std::string for text,
//    int32_t, uint32_t, int64_t, uint64_t, float for float32, double for
//    float64, bool, Bytes, json::Value, std::vector<X>, std::map<std::string, X>,
//    or a record or enumeration declared with the record engine, json/record.hpp).
//
// 2. Add one line to the list of the command's area, keeping it sorted by
//    name. Each area has its list in a file of its own, table_<area>.cpp
//    (`<area>_commands()`, declared in command_areas.hpp), so that work on
//    different areas never touches the same file; command_table.cpp holds the
//    commands done by their wrapper and joins the areas. A new area adds its
//    declaration there and its name to the list in command_table.cpp.
//
//      sync("get_snapshots", get_snapshots, state(), arg<std::string>("documentId")),
//
//    Each line is checked against the command's name, kind, state and
//    handles, argument keys and types and result by commands_table_test.cpp
//    (tests/main/commands_signatures.txt); write `sync(`, `async(` or
//    `async_task(` directly before the quoted name, as tools find the routed
//    names that way.
//
//    A body that needs the window or the clipboard runs that step through
//    `app->run_on_main(...)`; the command itself runs on the command thread.
//
// ASYNCHRONOUS COMMANDS (the long ones: compile, imports, downloads, backup)
//
//    Their task reads the parameters on a worker of the runtime (runtime.hpp)
//    and replies when the work ends, so replies arrive in completion order.
//    A body whose whole work runs on the worker is declared like a
//    synchronous one:
//
//      async("compile_document", compile_document, app(), state(), arg<CompileRequest>("request")),
//
//    A body that hands its long part to the blocking pool takes an AsyncTask
//    first, names its result's type word, and replies through the task:
//
//      async_task("get_recent_books", "list of `RecentBookInfo`", get_recent_books,
//                 arg<std::vector<std::string>>("paths")),
//
//      void get_recent_books(AsyncTask task, std::vector<std::string> paths) {
//        std::move(task).blocking(
//            [paths = std::move(paths)] { return build_infos(paths); },      // blocking pool
//            [](AsyncTask task, Joined<std::vector<RecentBookInfo>> done) {  // back on a worker
//              if (!done.ok()) return task.reply(Reply::success("[]"));
//              task.reply(recent_books_reply(std::move(*done)));
//            });
//      }
//
//    `done.failure()` is the runtime's description of a job that threw
//    ("task 7 panicked with message \"...\"") or never ran ("task 7 was
//    cancelled"); `export_not_started` and `sharing_failed` (runtime.hpp)
//    make the fixed replies of `export_codex_pdf` and `share_with_beta_readers`
//    from it.
//
// EVENTS
//
//    A body that takes app() sends an event with
//    `app->emit(events::kBackupStatus, json::Value("started"))`.
#pragma once

#include "main/commands/command.hpp"

namespace parvel::commands {

// The table, built once on first use and the same for every window.
const CommandTable& command_table();

// Whether `c` changes the open book, and so may be refused by it and sent
// again later (into the book, or into a copy of it): a synchronous command on
// the open book alone (no settings, window or application), named by a verb
// of change, less those that change something else (the program's own
// settings and lists, a new book, the app's background). The interface's
// `isBookWrite` follows the same list.
bool changes_book(const Command& c);

}  // namespace parvel::commands
