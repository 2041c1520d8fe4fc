// The program's one diagnostic log: `logs/app.log` in the application data
// folder. A line is "<local time> [<tag>] <message>\n", the time written as
// "%Y-%m-%d %H:%M:%S%.3f". Until init_app_log runs, nothing is written and no
// folder or file is created. Writing never fails for the caller.
//
// Tags in use: db-migrate, compile, backup, fonts, recovery, preflight, epub,
// images, citations, assets, tiptap.
#pragma once

#include <filesystem>
#include <string_view>

namespace parvel {

// Switches the log on with the application data folder; only the first call
// counts. Creates nothing.
void init_app_log(const std::filesystem::path& app_data_dir);

// Appends one line (the message unchanged, so line breaks in it span lines).
// Safe from any thread and from several processes at once.
void write_app_log(std::string_view tag, std::string_view message);

}  // namespace parvel
