#include "typst_engine/pages/front_matter.hpp"

namespace parvel::typst_markup {

std::string typst_title_page(const CompileDocument&, const theme_config::ProjectStyleConfig&,
                             const BookPagesContext&) {
  return {};
}
std::string typst_copyright_page(const CompileDocument&, const theme_config::ProjectStyleConfig&,
                                 const BookPagesContext&) {
  return {};
}
std::string typst_epigraph_or_dedication_page(std::string_view, bool, const theme_config::ProjectStyleConfig&,
                                              ImageBase) {
  return {};
}
std::string typst_foreword_page(const CompileDocument&, const theme_config::ProjectStyleConfig&, bool,
                                const BookPagesContext&) {
  return {};
}
std::string typst_part_page(const CompileDocument&, const theme_config::ProjectStyleConfig&, bool,
                            const BookPagesContext&) {
  return {};
}
std::string typst_part_title_header(std::string_view, const theme_config::ProjectStyleConfig&,
                                    const std::optional<std::string>&) {
  return {};
}
std::string copyright_preset_text(const theme_config::ProjectStyleConfig&, std::string_view, std::string_view) {
  return {};
}

}  // namespace parvel::typst_markup
