/*
 * Looks chapter kinds up in two fixed lists that share no entry, so a kind is front matter, back
 * matter or neither.
 */
#include "typst_engine/markup/chapter_kinds.hpp"

#include <algorithm>
#include <array>

namespace parvel::typst_markup {

namespace {
// The count is written out with the list: a count above the number of names would pad the array
// with empty views, and an empty kind would then match.
constexpr std::array<std::string_view, 7> kFrontKinds = {"toc",       "preface",    "epigraph",  "foreword",
                                                         "copyright", "title_page", "dedication"};
constexpr std::array<std::string_view, 8> kBackKinds = {"index",      "teaser",       "also_by",
                                                        "glossary",   "book_club",    "references",
                                                        "about_author", "acknowledgments"};
}  // namespace

bool is_front_matter_kind(std::string_view kind) {
  return std::find(kFrontKinds.begin(), kFrontKinds.end(), kind) != kFrontKinds.end();
}

bool is_back_matter_kind(std::string_view kind) {
  return std::find(kBackKinds.begin(), kBackKinds.end(), kind) != kBackKinds.end();
}

std::optional<std::string> prologue_epilogue_kind(const db::Document& doc) {
  // The optional is tested before it is read, so a document without a kind gives none.
  if (doc.chapter_kind && (*doc.chapter_kind == "prologue" || *doc.chapter_kind == "epilogue")) return doc.chapter_kind;
  return std::nullopt;
}

}  // namespace parvel::typst_markup
