// The command table is assembled from one list per area, each in a file of its
// own (table_<area>.cpp), so that work on different areas never touches the
// same file. A new area declares its list here and adds it in command_table.cpp.
#pragma once

#include <vector>

#include "main/commands/command.hpp"

namespace parvel::commands {

std::vector<Command> settings_commands();  // settings, themes, dictionary
std::vector<Command> font_commands();      // built-in and custom fonts
std::vector<Command> project_commands();   // projects, files, backups, document templates
std::vector<Command> style_commands();     // book style and style presets
std::vector<Command> shell_commands();     // windows, scope, system opener, clipboard
std::vector<Command> codex_import_commands();  // codex entries from another book of the series
std::vector<Command> recovery_commands();      // damaged-project repair, recent books' covers
std::vector<Command> import_commands();    // manuscript imports
std::vector<Command> binder_commands();    // binder items, their fields and content, binder state
std::vector<Command> citation_commands();  // citation sources, their import, CSL styles
std::vector<Command> codex_commands();     // codex entries, sections, templates, type options
std::vector<Command> timeline_commands();  // timeline events, plotlines, markers, settings
std::vector<Command> compile_commands();   // compile, section previews, preflight check, web picture repair, sharing
std::vector<Command> export_commands();    // Markdown and plain-text exports
std::vector<Command> stats_commands();     // counts, targets, project settings, goals, writing history
std::vector<Command> image_commands();     // pictures, backgrounds, document attributes, word counts
std::vector<Command> store_commands();     // snapshots, comments, labels, statuses, custom field definitions
std::vector<Command> research_commands();  // research tree and files, saved and fetched web pages, pictures by address

}  // namespace parvel::commands
