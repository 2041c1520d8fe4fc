#include "typst_engine/pages/back_matter.hpp"

namespace parvel::typst_markup {

std::string typst_back_matter_page(const CompileDocument&, const theme_config::ProjectStyleConfig&, bool,
                                   std::string_view, ImageBase, bool) {
  return {};
}

}  // namespace parvel::typst_markup
