// Normalising passes run on every parsed document: typographic quotes and
// speaker names of conversations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "tiptap/model.hpp"

namespace parvel::tiptap {

// Converts straight quotes in the text of paragraphs and headings (anywhere in
// the tree) to typographic ones, in place.
void apply_smart_quotes(TiptapNode& node);

// Converts one text. `prev` is the character written just before it (none at
// the start of a block). Returns the new text and the last character written
// (prev again when the text is empty).
std::pair<std::string, std::optional<char32_t>> smart_quote_text(std::string_view text,
                                                                 std::optional<char32_t> prev);

// Folds conversation name lines (msgType "name") into the speakerName of the
// message they name and removes them, anywhere in the tree.
void fold_speaker_names(TiptapNode& node);

// The shared elision word set (lower case), read once from the embedded list.
const std::unordered_set<std::string>& load_elisions();

// The embedded elision list as JSON text.
std::string_view elisions_json_text();

}  // namespace parvel::tiptap
