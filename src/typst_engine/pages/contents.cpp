#include "typst_engine/pages/contents.hpp"

namespace parvel::typst_markup {

bool listed_in_nav(const CompileDocument&, bool) { return false; }
bool listed_on_contents_page(const CompileDocument&, bool) { return false; }
std::vector<ContentsEntry> contents_entry_tree(const std::vector<CompileDocument>&,
                                               const theme_config::ProjectStyleConfig&, bool, unsigned) {
  return {};
}
void typst_contents_entries(const std::vector<ContentsEntry>&, const theme_config::ProjectStyleConfig&, unsigned,
                            std::string&) {}
std::string typst_contents_page(const std::vector<CompileDocument>&, const theme_config::ProjectStyleConfig&) {
  return {};
}

}  // namespace parvel::typst_markup
