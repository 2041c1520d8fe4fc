// The chapter kinds that make a binder document a special page: front matter
// before the first chapter, back matter after the last, and the prologue and
// epilogue numbered apart from the chapters. Every comparison is exact:
// case matters and nothing is trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/documents.hpp"

namespace parvel::typst_markup {

// "toc", "preface", "epigraph", "foreword", "copyright", "title_page", "dedication".
bool is_front_matter_kind(std::string_view kind);
// "index", "teaser", "also_by", "glossary", "book_club", "references",
// "about_author", "acknowledgments".
bool is_back_matter_kind(std::string_view kind);
// The document's chapter kind when it is "prologue" or "epilogue".
std::optional<std::string> prologue_epilogue_kind(const db::Document& doc);

}  // namespace parvel::typst_markup
