// Commands of compiling, previewing and checking the book.
#include "main/bodies/compile_bodies.hpp"
#include "main/bodies/preview_bodies.hpp"
#include "main/bodies/share_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> compile_commands() {
  using namespace bodies;
  using text = std::string;
  using Style = theme_config::ProjectStyleConfig;
  return {
      async_task("compile_document", "list of `ExportWarning`", bodies::compile_document, app(), state(),
                 arg<compile::CompileRequest>("request")),
      sync("preflight_check", bodies::preflight_check, state()),
      sync("preview_section_proof", bodies::preview_section_proof, app(), state(), arg<text>("docId"),
           arg<Style>("config"), arg<bool>("isPrint"), opt<shared::CompileMeta>("meta"), opt<text>("titleImagePath"),
           opt<bool>("nested")),
      sync("preview_section_svg", bodies::preview_section_svg, app(), window(), state(), arg<text>("docId"),
           arg<Style>("config"), opt<shared::CompileMeta>("meta"), opt<bool>("nested")),
      async_task("repair_external_images_cmd", "list of `ExportWarning`", bodies::repair_external_images_cmd,
                 state()),
      async_task("share_with_beta_readers", "text", bodies::share_with_beta_readers, app(),
                 arg<compile::CompileRequest>("request")),
  };
}

}  // namespace parvel::commands
