#include "tiptap/note_state.hpp"

namespace parvel::tiptap {

namespace {
struct NoteState {
  std::optional<std::vector<std::string>> notes;
  uint64_t base = 0;
};
thread_local NoteState t_notes;
}  // namespace

void tiptap_tls_clear() { t_notes.notes.emplace(); }

void tiptap_tls_store(std::string note, std::string& out) {
  if (!t_notes.notes) return;
  uint64_t number = t_notes.base + t_notes.notes->size() + 1;
  t_notes.notes->push_back(std::move(note));
  out += "[^";
  out += std::to_string(number);
  out += ']';
}

std::optional<std::vector<std::string>> tiptap_tls_take() {
  std::optional<std::vector<std::string>> out = std::move(t_notes.notes);
  t_notes.notes.reset();
  return out;
}

bool tiptap_tls_active() { return t_notes.notes.has_value(); }
void tiptap_tls_set_base(uint64_t base) { t_notes.base = base; }
uint64_t tiptap_tls_base() { return t_notes.base; }

}  // namespace parvel::tiptap
