// Commands of the citation sources and styles.
#include "main/bodies/citation_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> citation_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("citation_usage", citation_usage, state()),
      sync("get_citation_sources", get_citation_sources, state()),
      sync("import_citation_file", import_citation_file, state(), arg<text>("path")),
      sync("save_citation_sources", save_citation_sources, state(), arg<std::vector<shared::CitationSource>>("sources")),
      sync("validate_csl_file", validate_csl_file, arg<text>("path")),
  };
}

}  // namespace parvel::commands
