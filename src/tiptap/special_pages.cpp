// Titles and starter documents of new special pages (front and back matter).
#include "tiptap/walkers.hpp"

namespace parvel::tiptap {

const std::string_view SPECIAL_PAGE_TYPES[16] = {
    "title_page", "copyright", "dedication",      "epigraph", "foreword", "preface",  "toc",     "about_author",
    "acknowledgments", "also_by", "teaser",       "book_club", "glossary", "references", "index", "full_page_image"};

namespace {

constexpr std::string_view kEmptyParagraph = R"({"type":"doc","content":[{"type":"paragraph"}]})";

struct Entry {
  std::string_view kind;
  std::string_view title;
  std::string_view json;
};

constexpr Entry kEntries[] = {
    {"title_page", "Title Page", kEmptyParagraph},
    {"copyright", "Copyright", R"({
  "type": "doc",
  "content": [
    {"type": "paragraph", "content": [{"type": "text", "text": "Published by [Publisher Name]"}]},
    {"type": "paragraph", "content": [{"type": "text", "text": "ISBN: [ISBN]"}]}
  ]
})"},
    {"dedication", "Dedication",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"For [Name]"}]}]})"},
    {"epigraph", "Epigraph", R"({
  "type": "doc",
  "content": [
    {"type": "blockquote", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "The quote goes here."}]}]},
    {"type": "attributionBlock", "content": [{"type": "text", "text": "\u2014 Source"}]}
  ]
})"},
    {"foreword", "Foreword",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Begin the foreword here."}]}]})"},
    {"preface", "Preface",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Begin the preface here."}]}]})"},
    {"toc", "Table of Contents", kEmptyParagraph},
    {"about_author", "About the Author",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"[Author bio goes here.]"}]}]})"},
    {"acknowledgments", "Acknowledgments",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Begin your acknowledgments here."}]}]})"},
    {"also_by", "Also by the Author", R"({
  "type": "doc",
  "content": [
    {"type": "paragraph", "content": [{"type": "text", "text": "Title One"}]},
    {"type": "paragraph", "content": [{"type": "text", "text": "Title Two"}]}
  ]
})"},
    {"teaser", "Coming Next",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Excerpt or preview of the next book\u2026"}]}]})"},
    {"book_club", "Book Club Questions", R"({
  "type": "doc",
  "content": [
    {"type": "orderedList", "content": [
      {"type": "listItem", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Discussion question one?"}]}]},
      {"type": "listItem", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Discussion question two?"}]}]},
      {"type": "listItem", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Discussion question three?"}]}]}
    ]}
  ]
})"},
    {"glossary", "Glossary", R"({
  "type": "doc",
  "content": [
    {"type": "paragraph", "content": [
      {"type": "text", "marks": [{"type": "bold"}], "text": "Term:"},
      {"type": "text", "text": " Definition goes here."}
    ]}
  ]
})"},
    {"references", "References", kEmptyParagraph},
    {"index", "Index", kEmptyParagraph},
    {"full_page_image", "Full Page Image",
     R"({"type":"doc","fullPageImage":{"span":"single","beginOn":"right","bleed":true},"content":[{"type":"paragraph"}]})"},
};

}  // namespace

SpecialPageDefault special_page_defaults(std::string_view kind) {
  for (const auto& e : kEntries)
    if (e.kind == kind) return {e.title, e.json};
  return {"Special Page", kEmptyParagraph};
}

}  // namespace parvel::tiptap
