"""Installs the 29 built-in book fonts as <dest>/<stem>-<style>.ttf.

Sources: the @expo-google-fonts npm packages (static TTF per weight), Debian's
fonts-opendyslexic, and @fontsource/ibarra-real-nova (WOFF subsets, merged
into one TTF per style). Every installed file is named inside exactly as the
program names the family, with the style as its subfamily, so the typesetting
engine finds it under that family name.
"""
import io
import os
import shutil
import sys

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
EXPO = os.path.join(HERE, "node_modules", "@expo-google-fonts")
FONTSOURCE = os.path.join(HERE, "node_modules", "@fontsource", "ibarra-real-nova", "files")
OPENDYSLEXIC = "/usr/share/fonts/opentype/opendyslexic"
# The font for characters no book font has (symbols, arrows, emoji), from
# Debian's fonts-symbola; the program looks for it under this name.
FALLBACK_SOURCE = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"
FALLBACK_NAME = "fallback-symbols.ttf"

# stem, display name, source
FONTS = [
    ("atkinsonhyperlegible", "Atkinson Hyperlegible", "expo:atkinson-hyperlegible"),
    ("bebasneue", "Bebas Neue", "expo:bebas-neue"),
    ("biorhyme", "BioRhyme", "expo:biorhyme"),
    ("bodonimoda", "Bodoni Moda", "expo:bodoni-moda"),
    ("cardo", "Cardo", "expo:cardo"),
    ("chivo", "Chivo", "expo:chivo"),
    ("cinzel", "Cinzel", "expo:cinzel"),
    ("cormorantgaramond", "Cormorant Garamond", "expo:cormorant-garamond"),
    ("crimsonpro", "Crimson Pro", "expo:crimson-pro"),
    ("amiri", "Amiri", "expo:amiri"),
    ("ebgaramond", "EB Garamond", "expo:eb-garamond"),
    ("gentiumbookplus", "Gentium Book Plus", "expo:gentium-book-plus"),
    ("ibarrarealnova", "Ibarra Real Nova", "fontsource"),
    ("inter", "Inter", "expo:inter"),
    ("jetbrainsmono", "JetBrains Mono", "expo:jetbrains-mono"),
    ("leaguespartan", "League Spartan", "expo:league-spartan"),
    ("librebaskerville", "Libre Baskerville", "expo:libre-baskerville"),
    ("lora", "Lora", "expo:lora"),
    ("marcellus", "Marcellus", "expo:marcellus"),
    ("montserrat", "Montserrat", "expo:montserrat"),
    ("opendyslexic", "OpenDyslexic", "debian"),
    ("oswald", "Oswald", "expo:oswald"),
    ("playfairdisplay", "Playfair Display", "expo:playfair-display"),
    ("sourceserif4", "Source Serif 4", "expo:source-serif-4"),
    ("spectral", "Spectral", "expo:spectral"),
    ("tinos", "Tinos", "expo:tinos"),
    ("unna", "Unna", "expo:unna"),
    ("worksans", "Work Sans", "expo:work-sans"),
    ("zillaslab", "Zilla Slab", "expo:zilla-slab"),
]

STYLES = {
    # style: (expo folder, fontsource weight/style, OpenDyslexic file, weight, italic)
    "regular": ("400Regular", ("400", "normal"), "OpenDyslexic-Regular.otf", 400, False),
    "italic": ("400Regular_Italic", ("400", "italic"), "OpenDyslexic-Italic.otf", 400, True),
    "bold": ("700Bold", ("700", "normal"), "OpenDyslexic-Bold.otf", 700, False),
    "bold-italic": ("700Bold_Italic", ("700", "italic"), "OpenDyslexic-BoldItalic.otf", 700, True),
}
SUBFAMILY = {"regular": "Regular", "italic": "Italic", "bold": "Bold", "bold-italic": "Bold Italic"}


def expo_file(package, folder):
    d = os.path.join(EXPO, package, folder)
    if not os.path.isdir(d):
        return None
    for name in sorted(os.listdir(d)):
        if name.endswith(".ttf"):
            return os.path.join(d, name)
    return None


def fontsource_font(weight, style):
    from fontTools.merge import Merger, Options

    parts = []
    for subset in ("latin", "latin-ext"):
        p = os.path.join(FONTSOURCE, "ibarra-real-nova-%s-%s-%s.woff" % (subset, weight, style))
        if os.path.exists(p):
            parts.append(p)
    if not parts:
        return None
    plain = []
    for p in parts:
        f = TTFont(p)
        f.flavor = None
        buf = io.BytesIO()
        f.save(buf)
        buf.seek(0)
        plain.append(buf)
    if len(plain) == 1:
        return TTFont(plain[0])
    try:
        merged = Merger(options=Options(drop_tables=["vhea", "vmtx"])).merge(plain)
    except Exception as e:  # fall back to the Latin subset alone
        print("[setup] fonts: merging Ibarra Real Nova subsets failed (%s); using Latin only" % e, file=sys.stderr)
        for b in plain:
            b.seek(0)
        return TTFont(plain[0])
    return merged


def rename(font, display, style, weight, italic):
    name = font["name"]
    sub = SUBFAMILY[style]
    full = display if style == "regular" else "%s %s" % (display, sub)
    ps = "%s-%s" % (display.replace(" ", ""), sub.replace(" ", ""))
    for nid in (16, 17, 21, 22):
        name.removeNames(nameID=nid)
    for nid, text in ((1, display), (2, sub), (4, full), (6, ps)):
        name.removeNames(nameID=nid)
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)
    if "OS/2" in font:
        os2 = font["OS/2"]
        os2.usWeightClass = weight
        sel = os2.fsSelection & ~((1 << 0) | (1 << 5) | (1 << 6) | (1 << 9))
        if italic:
            sel |= 1 << 0
        if weight >= 700:
            sel |= 1 << 5
        if not italic and weight < 700:
            sel |= 1 << 6
        os2.fsSelection = sel
    font["head"].macStyle = (1 if weight >= 700 else 0) | (2 if italic else 0)


def main():
    dest = sys.argv[1]
    os.makedirs(dest, exist_ok=True)
    missing_regular = []
    for stem, display, source in FONTS:
        for style, (expo_folder, fs_key, od_file, weight, italic) in STYLES.items():
            font = None
            if source.startswith("expo:"):
                path = expo_file(source[5:], expo_folder)
                font = TTFont(path) if path else None
            elif source == "fontsource":
                font = fontsource_font(*fs_key)
            elif source == "debian":
                path = os.path.join(OPENDYSLEXIC, od_file)
                font = TTFont(path) if os.path.exists(path) else None
            if font is None:
                if style == "regular":
                    missing_regular.append(stem)
                continue
            rename(font, display, style, weight, italic)
            out = os.path.join(dest, "%s-%s.ttf" % (stem, style))
            font.save(out + ".tmp")
            os.replace(out + ".tmp", out)
    if os.path.exists(FALLBACK_SOURCE):
        out = os.path.join(dest, FALLBACK_NAME)
        shutil.copyfile(FALLBACK_SOURCE, out + ".tmp")
        os.replace(out + ".tmp", out)
    else:
        print("[setup] fonts: no fallback font at " + FALLBACK_SOURCE, file=sys.stderr)
        sys.exit(1)
    if missing_regular:
        print("[setup] fonts: no regular file for: " + ", ".join(missing_regular), file=sys.stderr)
        sys.exit(1)


main()
