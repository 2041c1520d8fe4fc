/*
 * Works out the colours for print from two settings, the colour-printing switch and the page
 * background picture, and copies the style only when one of them applies.
 */
#include "typst_engine/markup/print_colours.hpp"

#include "theme_config/colors.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::typst_markup {

using theme_config::ProjectStyleConfig;

std::optional<ProjectStyleConfig> print_colour_style(const ProjectStyleConfig& style) {
  std::optional<ProjectStyleConfig> out;
  if (!style.print_specs.print_in_colour) {
    ProjectStyleConfig s = style;
    s.colors.text = "#000000";
    s.colors.bg = "#FFFFFF";
    s.colors.heading = "#000000";
    s.colors.accent = "#000000";
    s.drop_cap.color = "#000000";
    auto& a = s.advanced_elements;
    for (theme_config::ElementStyle* e :
         {&a.blockquote, &a.attribution, &a.verse, &a.written_note, &a.conversation, &a.inset_block}) {
      e->background_color = theme_config::hex_color_to_grey(e->background_color);
      e->border_color = theme_config::hex_color_to_grey(e->border_color);
    }
    s.conversation.received_bg = theme_config::hex_color_to_grey(s.conversation.received_bg);
    s.conversation.sent_bg = theme_config::hex_color_to_grey(s.conversation.sent_bg);
    out = std::move(s);
  }
  // Runs after the black-and-white step because its text colour must win over the black set there.
  // It needs both a picture and a colour that are more than blanks.
  const auto& bg = style.page_background;
  if (!tiptap::uni::trim(bg.image).empty() && bg.text_color && !tiptap::uni::trim(*bg.text_color).empty()) {
    std::string colour(tiptap::uni::trim(*bg.text_color));
    if (colour.front() != '#') colour.insert(colour.begin(), '#');
    // Starts from the grey copy if there is one, so its white page and grey boxes survive and only
    // text, heading, accent and drop cap change.
    ProjectStyleConfig s = out ? std::move(*out) : style;
    s.colors.text = colour;
    s.colors.heading = colour;
    s.colors.accent = colour;
    s.drop_cap.color = colour;
    out = std::move(s);
  }
  return out;
}

}  // namespace parvel::typst_markup
