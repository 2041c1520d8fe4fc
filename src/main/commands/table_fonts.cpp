// Commands of the built-in and custom fonts.
#include "main/bodies/font_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> font_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("delete_custom_font", bodies::delete_custom_font, app(), arg<text>("stem")),
      sync("get_available_fonts", get_available_fonts, state()),
      sync("get_custom_fonts", bodies::get_custom_fonts, app()),
      sync("get_custom_fonts_dir", get_custom_fonts_dir, app()),
      sync("read_font_name_from_binary", bodies::read_font_name_from_binary, arg<text>("path")),
      sync("upload_custom_font_variant", bodies::upload_custom_font_variant, app(), arg<text>("stem"), arg<text>("display"),
           arg<text>("variant"), arg<text>("srcPath")),
      sync("upload_custom_fonts", bodies::upload_custom_fonts, app(), arg<std::vector<text>>("paths")),
  };
}

}  // namespace parvel::commands
