// The built-in CSL styles and the en-US locale, embedded from the system's
// CSL collection at build time (see CMakeLists.txt).
#include "citations/csl_style.hpp"

// Each use pulls one file's bytes into read-only data when the unit is assembled, so a path that
// can't be read stops the build. Two labels mark the data: sym at its first byte and sym_end just
// past its last. The zero byte comes after sym_end, so it isn't part of the measured length.
// .previous puts the assembler back in the section it was in before, which the code around the
// macro relies on.
#define PARVEL_CSL_EMBED(sym, file)                                   \
  __asm__(".section .rodata\n"                                        \
          ".global " #sym "\n"                                        \
          ".hidden " #sym "\n"                                        \
          ".balign 16\n" #sym ":\n"                                   \
          ".incbin \"" PARVEL_CSL_DIR "/" file "\"\n"                 \
          ".global " #sym "_end\n"                                    \
          ".hidden " #sym "_end\n" #sym "_end:\n"                     \
          ".byte 0\n"                                                 \
          ".previous\n");                                             \
  extern "C" const char sym[];                                        \
  extern "C" const char sym##_end[];

PARVEL_CSL_EMBED(parvel_csl_apa, "styles/apa.csl")
PARVEL_CSL_EMBED(parvel_csl_mla, "styles/modern-language-association.csl")
PARVEL_CSL_EMBED(parvel_csl_chicago_notes, "styles/chicago-note-bibliography.csl")
PARVEL_CSL_EMBED(parvel_csl_chicago_author_date, "styles/chicago-author-date.csl")
PARVEL_CSL_EMBED(parvel_csl_harvard, "styles/harvard-cite-them-right.csl")
PARVEL_CSL_EMBED(parvel_csl_ieee, "styles/ieee.csl")
PARVEL_CSL_EMBED(parvel_csl_vancouver, "styles/vancouver.csl")
PARVEL_CSL_EMBED(parvel_csl_ama, "styles/american-medical-association.csl")
PARVEL_CSL_EMBED(parvel_csl_locale_en_us, "locales/locales-en-US.xml")

namespace parvel::citations {

namespace {
std::string_view span(const char* begin, const char* end) {
  // The length is the distance between the two labels, so a file of 1000 bytes gives a view of
  // 1000. The view points at static data and stays valid for the whole run.
  return std::string_view(begin, static_cast<size_t>(end - begin));
}
}  // namespace

std::string_view builtin_csl_text(theme_config::CitationStyleId id) {
  using S = theme_config::CitationStyleId;
  // There is no default label, so a compiler that warns about unhandled enumerators will point
  // here when a style is added.
  switch (id) {
    case S::Apa: return span(parvel_csl_apa, parvel_csl_apa_end);
    case S::Mla: return span(parvel_csl_mla, parvel_csl_mla_end);
    case S::ChicagoNotes: return span(parvel_csl_chicago_notes, parvel_csl_chicago_notes_end);
    case S::ChicagoAuthorDate: return span(parvel_csl_chicago_author_date, parvel_csl_chicago_author_date_end);
    case S::Harvard: return span(parvel_csl_harvard, parvel_csl_harvard_end);
    case S::Ieee: return span(parvel_csl_ieee, parvel_csl_ieee_end);
    case S::Vancouver: return span(parvel_csl_vancouver, parvel_csl_vancouver_end);
    case S::Ama: return span(parvel_csl_ama, parvel_csl_ama_end);
    case S::Custom: break;
  }
  // Reached for Custom, whose text comes from the writer's file through load_csl_style instead.
  return {};
}

std::string_view csl_locale_en_us() { return span(parvel_csl_locale_en_us, parvel_csl_locale_en_us_end); }

}  // namespace parvel::citations
