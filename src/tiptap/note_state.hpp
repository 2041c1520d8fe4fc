// Per-thread footnote state of a Markdown rendering with notes. Inactive
// (notes dropped) except while doc_to_markdown_with_notes runs on the thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parvel::tiptap {

// Makes this thread's note list active and empty.
void tiptap_tls_clear();
// Registers a note: when active, appends it to the list and "[^N]" to `out`
// (N = base + notes before it + 1); when inactive, drops it.
void tiptap_tls_store(std::string note, std::string& out);
// Takes the list out (the state becomes inactive); none when inactive.
std::optional<std::vector<std::string>> tiptap_tls_take();
bool tiptap_tls_active();
void tiptap_tls_set_base(uint64_t base);
uint64_t tiptap_tls_base();

}  // namespace parvel::tiptap
