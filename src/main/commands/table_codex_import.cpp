// Commands of the codex import from another book of the series, and of the
// codex exports (Word, PDF, Markdown).
#include "main/bodies/codex_export_bodies.hpp"
#include "main/bodies/codex_import_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> codex_import_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("export_codex_docx", export_codex_docx, state(), arg<text>("outputPath"), arg<shared::CodexBook>("book")),
      sync("export_codex_markdown", export_codex_markdown, state(), arg<text>("outputPath"),
           arg<shared::CodexBook>("book")),
      async_task("export_codex_pdf", "none", export_codex_pdf, state(), arg<text>("outputPath"),
                 arg<shared::CodexBook>("book")),
      sync("import_codex_entries", import_codex_entries, state(), arg<text>("path"),
           arg<std::vector<text>>("ids")),
      sync("preview_codex_import", preview_codex_import, state(), arg<text>("path")),
  };
}

}  // namespace parvel::commands
