#include "fonts/font_table.hpp"

namespace parvel::fonts {

const std::array<BuiltinFont, kBuiltinFontCount> kBuiltinFonts = {{
    {"atkinsonhyperlegible", "Atkinson Hyperlegible", "'Atkinson Hyperlegible', sans-serif"},
    {"bebasneue", "Bebas Neue", "'Bebas Neue', Impact, sans-serif"},
    {"biorhyme", "BioRhyme", "'BioRhyme', serif"},
    {"bodonimoda", "Bodoni Moda", "'Bodoni Moda', serif"},
    {"cardo", "Cardo", "'Cardo', serif"},
    {"chivo", "Chivo", "'Chivo', sans-serif"},
    {"cinzel", "Cinzel", "'Cinzel', serif"},
    {"cormorantgaramond", "Cormorant Garamond", "'Cormorant Garamond', serif"},
    {"crimsonpro", "Crimson Pro", "'Crimson Pro', serif"},
    {"amiri", "Amiri", "'Amiri', serif"},
    {"ebgaramond", "EB Garamond", "'EB Garamond', serif"},
    {"gentiumbookplus", "Gentium Book Plus", "'Gentium Book Plus', serif"},
    {"ibarrarealnova", "Ibarra Real Nova", "'Ibarra Real Nova', serif"},
    {"inter", "Inter", "'Inter', sans-serif"},
    {"jetbrainsmono", "JetBrains Mono", "'JetBrains Mono', monospace"},
    {"leaguespartan", "League Spartan", "'League Spartan', sans-serif"},
    {"librebaskerville", "Libre Baskerville", "'Libre Baskerville', serif"},
    {"lora", "Lora", "'Lora', serif"},
    {"marcellus", "Marcellus", "'Marcellus', serif"},
    {"montserrat", "Montserrat", "'Montserrat', sans-serif"},
    {"opendyslexic", "OpenDyslexic", "'OpenDyslexic', sans-serif"},
    {"oswald", "Oswald", "'Oswald', sans-serif"},
    {"playfairdisplay", "Playfair Display", "'Playfair Display', serif"},
    {"sourceserif4", "Source Serif 4", "'Source Serif 4', serif"},
    {"spectral", "Spectral", "'Spectral', serif"},
    {"tinos", "Tinos", "'Tinos', serif"},
    {"unna", "Unna", "'Unna', serif"},
    {"worksans", "Work Sans", "'Work Sans', sans-serif"},
    {"zillaslab", "Zilla Slab", "'Zilla Slab', serif"},
}};

std::optional<size_t> builtin_font_index(std::string_view stem) {
  for (size_t i = 0; i < kBuiltinFonts.size(); ++i)
    if (kBuiltinFonts[i].stem == stem) return i;
  return std::nullopt;
}

}  // namespace parvel::fonts
