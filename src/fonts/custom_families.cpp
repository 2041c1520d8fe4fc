#include "fonts/custom_families.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "fonts/builtin.hpp"
#include "fonts/fonts_log.hpp"
#include "platform/ascii.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace parvel::fonts {
namespace fs = std::filesystem;
namespace {

Result<std::string> read_bytes(const fs::path& p) { return platform::read_file(p); }
Status write_bytes(const fs::path& p, std::string_view data) { return platform::write_file(p, data); }

Status copy_replacing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return Err(ec.message());
  return {};
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  auto ws = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (b < e && ws(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ws(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::optional<std::string> decode_utf16be(const uint8_t* p, size_t n) {
  if (n % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < n; i += 2) {
    uint32_t u = (static_cast<uint32_t>(p[i]) << 8) | p[i + 1];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= n) return std::nullopt;
      uint32_t lo = (static_cast<uint32_t>(p[i + 2]) << 8) | p[i + 3];
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      platform::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      platform::append_utf8(out, u);
    }
  }
  return out;
}

// FreeType face over borrowed bytes, closed with its scope.
struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit Face(std::string_view bytes) {
    if (FT_Init_FreeType(&lib) != 0) return;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                           &face) != 0)
      face = nullptr;
  }
  ~Face() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
  bool ok() const { return face && FT_IS_SFNT(face); }
  std::string table(FT_ULong tag) const {
    FT_ULong len = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0 || len == 0 || len > (64u << 20)) return {};
    std::string out(len, '\0');
    if (FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(out.data()), &len) != 0) return {};
    return out;
  }
};

uint16_t be16(const std::string& t, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(t[at]) << 8) | static_cast<uint8_t>(t[at + 1]));
}

std::optional<std::string> lookup_name(FT_Face face, uint16_t name_id) {
  FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  std::optional<std::string> best;
  int best_rank = 99;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(face, i, &n) != 0 || n.name_id != name_id) continue;
    std::optional<std::string> text;
    if (n.platform_id == 0 || (n.platform_id == 3 && (n.encoding_id == 0 || n.encoding_id == 1))) {
      text = decode_utf16be(n.string, n.string_len);
    } else if (n.platform_id == 1 && n.encoding_id == 0) {
      text = decode_mac_roman(std::string_view(reinterpret_cast<const char*>(n.string), n.string_len));
    }
    if (!text) continue;
    std::string t = trim(*text);
    if (t.empty()) continue;
    int rank = 4;
    if (n.platform_id == 3 && n.language_id == 0x0409) rank = 0;
    else if (n.platform_id == 3 && (n.language_id & 0x3FF) == 9) rank = 1;
    else if (n.platform_id == 1 && n.language_id == 0) rank = 2;
    else if (n.platform_id == 0) rank = 3;
    if (rank < best_rank) {
      best_rank = rank;
      best = std::move(t);
    }
  }
  return best;
}

bool is_variable(const Face& f) { return f.table(TTAG_fvar).size() >= 16; }

void report(const std::string& line, bool to_log = true) {
  std::fputs(("[fonts] " + line + "\n").c_str(), stderr);
  if (to_log) log_fonts(line);
}

// Derives bold, italic and bold-italic from a variable font into the family's
// files; returns the variants written.
std::vector<std::string> derive_all(const fs::path& folder, const std::string& stem, std::string_view bytes,
                                    bool log_write_failures) {
  std::vector<std::string> written;
  for (const char* wanted : {"bold", "italic", "bold-italic"}) {
    auto derived = derive_static_variant(bytes, wanted);
    if (!derived.ok()) {
      report(std::string("could not derive ") + wanted + " for " + stem + ": " + derived.error());
      continue;
    }
    if (!*derived) continue;
    fs::path target = folder / (stem + "-" + wanted + ".ttf");
    Status st = write_bytes(target, **derived);
    if (!st.ok()) {
      report(std::string("failed to write derived ") + wanted + " for " + stem + ": " + st.error(), log_write_failures);
      continue;
    }
    written.emplace_back(wanted);
  }
  return written;
}

void merge_entry(std::vector<CustomFontManifestEntry>& entries, const std::string& stem, const std::string& display,
                 const std::vector<std::string>& variants, const std::optional<std::string>& parent) {
  for (auto& e : entries) {
    if (e.stem != stem) continue;
    for (const auto& v : variants)
      if (std::find(e.variants.begin(), e.variants.end(), v) == e.variants.end()) e.variants.push_back(v);
    if (!e.parent && parent) e.parent = parent;
    return;
  }
  entries.push_back({stem, display, variants, parent});
}

// Instancing of variable fonts is done by fontTools (Debian python3-fonttools).
// The script picks the named instance by its subfamily name, instantiates the
// outlines and metrics there, drops the variation tables, keeps the names and
// marks the weight and style of the result.
constexpr const char* kDeriveScript = R"PY(
import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer
src, dst, wanted = sys.argv[1], sys.argv[2], sys.argv[3]
try:
    font = TTFont(src, fontNumber=0, lazy=False)
except Exception as e:
    print("not a valid font: %s" % e, file=sys.stderr); sys.exit(3)
if "fvar" not in font:
    print("NONE"); sys.exit(0)
names = font["name"].names if "name" in font else []
def sub_name(inst):
    recs = [r for r in names if r.nameID == inst.subfamilyNameID]
    def text(r):
        try: return r.toUnicode()
        except Exception: return None
    for pick in (lambda r: r.platformID == 3 and r.langID == 0x409,
                 lambda r: r.platformID == 3 and (r.langID & 0x3FF) == 9,
                 lambda r: True):
        for r in recs:
            if pick(r):
                t = text(r)
                if t is not None: return t
    return None
want_bold = wanted in ("bold", "bold-italic")
want_italic = wanted in ("italic", "bold-italic")
best = None
for inst in font["fvar"].instances:
    n = sub_name(inst)
    if n is None: continue
    n = n.lower()
    plain_bold = "bold" in n and "semibold" not in n and "extrabold" not in n
    italic = "italic" in n or "oblique" in n
    if plain_bold == want_bold and italic == want_italic:
        if best is None or len(n) < len(best[0]): best = (n, inst)
if best is None:
    print("NONE"); sys.exit(0)
if "maxp" not in font: print("missing maxp table: not found", file=sys.stderr); sys.exit(3)
if "head" not in font: print("missing head table: not found", file=sys.stderr); sys.exit(3)
if "hhea" not in font: print("missing hhea table: not found", file=sys.stderr); sys.exit(3)
if "OS/2" not in font: print("missing OS/2 table: not found", file=sys.stderr); sys.exit(3)
try:
    static = instancer.instantiateVariableFont(font, dict(best[1].coordinates), inplace=False, updateFontNames=False)
except Exception as e:
    print("glyph 0 draw failed: %s" % e, file=sys.stderr); sys.exit(3)
for tag in ("avar", "cvar", "fvar", "gvar", "HVAR", "MVAR", "VVAR", "STAT"):
    if tag in static: del static[tag]
static["head"].macStyle = {"bold": 1, "italic": 2, "bold-italic": 3}[wanted]
static["OS/2"].usWeightClass = 700 if want_bold else 400
static["OS/2"].fsSelection = {"bold": 0x20, "italic": 0x01, "bold-italic": 0x21}[wanted]
static.save(dst)
print("OK")
)PY";

struct TempFile {
  fs::path path;
  explicit TempFile(const char* tag) {
    std::string tmpl = (platform::temp_dir() / (std::string("parvel-") + tag + "-XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) {
      ::close(fd);
      path = tmpl;
    }
  }
  ~TempFile() {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

}  // namespace

std::string decode_mac_roman(std::string_view bytes) {
  static const uint16_t kHigh[128] = {
      0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
      0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
      0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
      0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
      0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
      0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
      0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
      0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
      0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
      0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};
  std::string out;
  for (unsigned char c : bytes) platform::append_utf8(out, c < 0x80 ? c : kHigh[c - 0x80]);
  return out;
}

std::optional<std::string> lookup_font_name(std::string_view font_bytes, uint16_t name_id) {
  Face f(font_bytes);
  if (!f.ok()) return std::nullopt;
  return lookup_name(f.face, name_id);
}

Result<FontIdentity> identify_font_file(std::string_view bytes) {
  Face f(bytes);
  if (!f.ok()) return Err("Not a valid TTF/OTF file");
  auto n16 = lookup_name(f.face, 16);
  auto n1 = lookup_name(f.face, 1);
  auto n4 = lookup_name(f.face, 4);
  auto n17 = lookup_name(f.face, 17);
  auto n2 = lookup_name(f.face, 2);
  std::optional<std::string> family = n16 ? n16 : n1 ? n1 : n4;
  if (!family) return Err("Could not extract font family name");

  std::string style;
  if (n17) {
    style = *n17;
  } else {
    bool from_family = false;
    if (n16 && n1 && n1->compare(0, n16->size(), *n16) == 0) {
      std::string rest = trim(std::string_view(*n1).substr(n16->size()));
      if (!rest.empty()) {
        style = rest;
        from_family = true;
      }
    }
    if (!from_family) style = n2 ? *n2 : "";
  }
  std::vector<std::string> words;
  {
    std::istringstream ss(style);
    std::string w;
    while (ss >> w)
      if (!platform::ascii_iequal(w, "italic") && !platform::ascii_iequal(w, "oblique")) words.push_back(w);
  }
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) joined += (i ? " " : "") + words[i];

  std::string os2 = f.table(TTAG_OS2);
  std::string post = f.table(TTAG_post);
  bool italic = false, bold = false;
  if (os2.size() >= 64) {
    uint16_t sel = be16(os2, 62);
    uint16_t version = be16(os2, 0);
    if (sel & 1) italic = true;
    if (version >= 4 && (sel & (1u << 9))) italic = true;
    if (sel & (1u << 5)) bold = true;
  }
  if (os2.size() >= 6 && be16(os2, 4) >= 600) bold = true;
  if (post.size() >= 8) {
    int32_t angle = static_cast<int32_t>((static_cast<uint32_t>(be16(post, 4)) << 16) | be16(post, 6));
    if (angle != 0) italic = true;
  }

  FontIdentity id;
  if (joined.empty() || platform::ascii_iequal(joined, "regular") || platform::ascii_iequal(joined, "roman") ||
      platform::ascii_iequal(joined, "normal")) {
    id.display = *family;
    id.variant = bold && italic ? "bold-italic" : bold ? "bold" : italic ? "italic" : "regular";
  } else if (platform::ascii_iequal(joined, "bold")) {
    id.display = *family;
    id.variant = italic ? "bold-italic" : "bold";
  } else {
    id.display = *family + " " + joined;
    id.variant = italic ? "italic" : "regular";
    id.parent = *family;
  }
  return id;
}

Result<std::optional<std::string>> derive_static_variant(std::string_view bytes, std::string_view wanted) {
  {
    Face f(bytes);
    if (!f.ok()) return Err("not a valid font: unknown magic");
    if (!is_variable(f)) return std::optional<std::string>();
  }
  TempFile in("vf-in"), out("vf-out");
  if (in.path.empty() || out.path.empty()) return Err("cannot create a temporary file");
  PARVEL_CHECK(write_bytes(in.path, bytes));
  // Debian's interpreter, which is the one its fontTools package serves.
  std::error_code ec;
  std::string python = fs::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : "python3";
  PARVEL_TRY(auto run, platform::run_process({python, "-c", kDeriveScript, in.path.string(), out.path.string(),
                                              std::string(wanted)}));
  if (run.status != 0) {
    std::string err = trim(run.err);
    if (auto nl = err.rfind('\n'); nl != std::string::npos) err = err.substr(nl + 1);
    return Err(err.empty() ? "font instancing failed" : err);
  }
  if (trim(run.out) == "NONE") return std::optional<std::string>();
  PARVEL_TRY(std::string data, read_bytes(out.path));
  return std::optional<std::string>(std::move(data));
}

Status install_font_file(const fs::path& folder, const fs::path& source, std::vector<CustomFontManifestEntry>& entries) {
  auto bytes = read_bytes(source);
  if (!bytes.ok()) return Err("Failed to read font file: " + bytes.error());
  PARVEL_TRY(FontIdentity id, identify_font_file(*bytes));
  std::string stem = font_stem_from_display(id.display);
  if (!is_safe_font_name_part(stem)) return Err("Could not extract font family name");
  Status copied = copy_replacing(source, folder / (stem + "-" + id.variant + ".ttf"));
  if (!copied.ok()) return Err("Failed to copy font file: " + copied.error());
  std::vector<std::string> variants{id.variant};
  bool variable;
  {
    Face f(*bytes);
    variable = f.ok() && is_variable(f);
  }
  if (variable) {
    for (auto& v : derive_all(folder, stem, *bytes, true))
      if (std::find(variants.begin(), variants.end(), v) == variants.end()) variants.push_back(v);
  }
  std::optional<std::string> parent;
  if (id.parent) parent = font_stem_from_display(*id.parent);
  merge_entry(entries, stem, id.display, variants, parent);
  return {};
}

Status install_font_folder(const fs::path& folder, const fs::path& source, std::vector<CustomFontManifestEntry>& entries) {
  // Folder links are not followed, so a loop of links cannot make the walk endless.
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return Err(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Err(ec.message());
    const auto& entry = *it;
    std::error_code tec;
    if (entry.is_directory(tec) && !entry.is_symlink(tec)) {
      PARVEL_CHECK(install_font_folder(folder, entry.path(), entries));
      continue;
    }
    std::string ext = entry.path().extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".ttf" || ext == ".otf") PARVEL_CHECK(install_font_file(folder, entry.path(), entries));
  }
  return {};
}

void borrow_parent_variants(const fs::path& folder, std::vector<CustomFontManifestEntry>& entries) {
  for (auto& e : entries) {
    if (!e.parent || !is_safe_font_name_part(e.stem)) continue;
    const CustomFontManifestEntry* parent = nullptr;
    for (const auto& p : entries)
      if (p.stem == *e.parent) parent = &p;
    if (!parent || !is_safe_font_name_part(parent->stem)) continue;
    for (const char* v : {"bold", "bold-italic"}) {
      if (std::find(e.variants.begin(), e.variants.end(), v) != e.variants.end()) continue;
      if (std::find(parent->variants.begin(), parent->variants.end(), v) == parent->variants.end()) continue;
      fs::path from = folder / (parent->stem + "-" + v + ".ttf");
      std::error_code ec;
      if (!fs::exists(from, ec)) continue;
      Status st = copy_replacing(from, folder / (e.stem + "-" + v + ".ttf"));
      if (st.ok()) {
        e.variants.emplace_back(v);
      } else {
        report(std::string("could not borrow ") + v + " from " + parent->stem + " for " + e.stem + ": " + st.error());
      }
    }
  }
}

void remove_font_entries_with_stem(std::vector<CustomFontManifestEntry>& entries, std::string_view stem) {
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.stem == stem; }),
                entries.end());
}

Result<fs::path> ensure_custom_fonts_dir() {
  auto base = platform::app_data_dir();
  if (!base.ok()) return Err("Cannot resolve app data dir: " + base.error());
  fs::path dir = *base / "custom_fonts";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err("Cannot create custom_fonts dir: " + ec.message());
  return dir;
}

Status upload_custom_fonts(const fs::path& folder, const std::vector<std::string>& paths) {
  auto entries = read_custom_fonts_manifest(folder);
  for (const auto& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      PARVEL_CHECK(install_font_folder(folder, p, entries));
    } else {
      PARVEL_CHECK(install_font_file(folder, p, entries));
    }
  }
  borrow_parent_variants(folder, entries);
  return write_custom_fonts_manifest(folder, entries);
}

Status upload_custom_font_variant(const fs::path& folder, const std::string& stem, const std::string& display,
                                  const std::string& variant, const std::string& src_path) {
  if (!is_safe_font_name_part(stem) || !is_safe_font_name_part(variant))
    return Err("Invalid font name: it must not contain a path separator or \"..\".");
  fs::path target = folder / (stem + "-" + variant + ".ttf");
  Status copied = copy_replacing(src_path, target);
  if (!copied.ok()) return Err("Failed to copy font file: " + copied.error());
  std::vector<std::string> variants{variant};
  if (variant == "regular") {
    if (auto bytes = read_bytes(target); bytes.ok()) {
      bool variable;
      {
        Face f(*bytes);
        variable = f.ok() && is_variable(f);
      }
      if (variable)
        for (auto& v : derive_all(folder, stem, *bytes, false))
          if (std::find(variants.begin(), variants.end(), v) == variants.end()) variants.push_back(v);
    }
  }
  auto entries = read_custom_fonts_manifest(folder);
  merge_entry(entries, stem, display, variants, std::nullopt);
  return write_custom_fonts_manifest(folder, entries);
}

Status delete_custom_font(const fs::path& folder, const std::string& stem) {
  if (!is_safe_font_name_part(stem)) return Err("Invalid font name: it must not contain a path separator or \"..\".");
  for (const char* v : {"regular", "italic", "bold", "bold-italic"}) {
    std::error_code ec;
    fs::remove(folder / (stem + "-" + v + ".ttf"), ec);
  }
  auto entries = read_custom_fonts_manifest(folder);
  remove_font_entries_with_stem(entries, stem);
  return write_custom_fonts_manifest(folder, entries);
}

Result<std::string> read_font_name_from_binary(const std::string& path) {
  auto bytes = read_bytes(path);
  if (!bytes.ok()) return Err("Cannot read file: " + bytes.error());
  PARVEL_TRY(FontIdentity id, identify_font_file(*bytes));
  return id.display;
}

std::vector<CustomFontInfo> get_custom_fonts(const fs::path& folder) {
  std::vector<CustomFontInfo> out;
  for (const auto& e : read_custom_fonts_manifest(folder)) {
    CustomFontInfo info{e.stem, e.display, e.variants, {}};
    info.asset_url = asset_url_for_path(folder / (e.stem + "-regular.ttf"));
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace parvel::fonts
