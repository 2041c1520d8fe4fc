#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer (not part of the normal
# build; needs the Debian packages clang and libclang-rt-dev, and the libraries
# of the normal build). Usage: fuzz/build.sh [output-dir] [target...]; then run
#   LSAN_OPTIONS=suppressions=fuzz/leaks.supp \
#   <output-dir>/<target> -max_total_time=600 <output-dir>/corpus-<target> fuzz/seeds/<target>
# Targets: json_fuzz xml_reader_fuzz zip_import_fuzz image_import_fuzz docx_fuzz markdown_fuzz markdown_file_fuzz longform_index_fuzz
# picture_fuzz rtl_fuzz ris_fuzz bibtex_fuzz csl_fuzz zip_fuzz epub_fuzz epub_body_fuzz epub_nav_fuzz typst_body_fuzz
# webarchive_fuzz web_page_fuzz rtf_fuzz scrivx_fuzz scriv_archive_fuzz kit_text_fuzz docx_plain_body_fuzz
# stored_html_fuzz svg_guard_fuzz svg_rewrite_fuzz deep_nesting_fuzz project_file_fuzz book_log_fuzz
# (all but the smallest targets link the rest of the program from the
# libparvel_core.a of build/, or of $PARVEL_BUILD_DIR: run scripts/build.sh first).
# Every seed and saved crash input (fuzz/crashes/<target>/) is also replayed
# by the test suite (tests/fuzz), and scripts/test.d/fuzz.sh builds every target
# and replays its seeds through it.
# Each source is compiled once for all the targets that use it (the script
# writes <output-dir>/build.ninja and runs Ninja), and again only when it or a
# header it reads changed. FUZZ_OPT sets the optimisation and debug flags
# (default: -O1 -g1, line tables for the crash reports).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
[ $# -gt 0 ] && shift
targets=${*:-json_fuzz xml_reader_fuzz zip_import_fuzz image_import_fuzz docx_fuzz markdown_fuzz markdown_file_fuzz longform_index_fuzz picture_fuzz rtl_fuzz ris_fuzz bibtex_fuzz csl_fuzz zip_fuzz epub_fuzz epub_body_fuzz epub_nav_fuzz typst_body_fuzz webarchive_fuzz web_page_fuzz rtf_fuzz scrivx_fuzz scriv_archive_fuzz kit_text_fuzz docx_plain_body_fuzz stored_html_fuzz svg_guard_fuzz svg_rewrite_fuzz deep_nesting_fuzz project_file_fuzz book_log_fuzz}
mkdir -p "$out/gen/platform" "$out/gen/tiptap"
case ${PARVEL_BUILD_DIR:-build} in
  /*) core=${PARVEL_BUILD_DIR}/libparvel_core.a ;;
  *) core=$root/${PARVEL_BUILD_DIR:-build}/libparvel_core.a ;;
esac
CXX=${CXX:-clang++}
flags="-std=c++20 ${FUZZ_OPT:--O1 -g1} -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root/src -I$out/gen"

# Generated sources, as the normal build makes them.
python3 "$root/src/platform/tools/html_entities.py" "$out/gen/platform/html_entities.inc"
python3 - "$root/src/tiptap" "$out/gen/tiptap/elisions_data.inc" <<'PY'
import sys
src, dst = sys.argv[1], sys.argv[2]
text = open(src + "/elisions_data.inc.in").read().replace("@PARVEL_ELISIONS_JSON@", open(src + "/data/elisions.json").read())
open(dst, "w").write(text)
PY

# Module sources without their nested modules.
mod() { find "$root/src/$1" -maxdepth 1 -name '*.cpp' ! -name '*.main.cpp' | sort; }
# A target that links the program's library takes whole modules of it: that
# library may hold several sources of a module in one object (the sanitizer
# build compiles them eight at a time), so a module taken in part would come
# again with the sources beside it. What the library calls it links as well.
core_libs="$(pkg-config --libs vips libzip libzstd zlib icu-i18n icu-uc libcrypto sqlite3 libxml-2.0 expat libcurl re2 md4c freetype2 libqpdf) -lpthread"

ninja_file="$out/build.ninja"
{
  echo "cxx = $CXX"
  # The built-in styles are embedded from the system's CSL collection.
  echo "flags = $flags $(pkg-config --cflags vips) -DPARVEL_CSL_DIR=\\\"${PARVEL_CSL_DIR:-/usr/share/citation-style-language}\\\""
  echo "rule cxx"
  echo '  command = $cxx $flags -MD -MF $out.d -c $in -o $out'
  echo '  depfile = $out.d'
  echo '  deps = gcc'
  echo '  description = CXX $in'
  echo "rule link"
  echo '  command = $cxx $flags $in $libs -o $out'
  echo '  description = LINK $out'
} >"$ninja_file.new"
seen=" "
for t in $targets; do
  case $t in
    json_fuzz) srcs="$(mod json) $(mod theme_config)"; libs="" ;;
    xml_reader_fuzz) srcs="$root/src/platform/xml_reader.cpp"; libs="-lexpat" ;;
    zip_import_fuzz)
      srcs="$root/src/ingest/import_archive.cpp $root/src/backup/zip.cpp $(mod platform)"
      libs="$(pkg-config --libs libzip libzstd zlib icu-uc libcrypto expat libcurl)" ;;
    image_import_fuzz)
      srcs="$(mod platform/picture) $(mod platform)"
      libs="$(pkg-config --libs vips icu-uc libcrypto expat libcurl)" ;;
    docx_fuzz|markdown_fuzz|markdown_file_fuzz|longform_index_fuzz)
      # The importers and what they store through are instrumented; the rest
      # (typesetting helpers, web archives) comes from the normal build.
      srcs="$(mod ingest) $(mod backup) $(mod platform/picture) $(mod platform) $(mod json) $(mod tiptap) $(mod db) $(mod pasted_text)"
      srcs="$srcs $core"
      libs=$core_libs ;;
    epub_fuzz|epub_body_fuzz|epub_nav_fuzz|rtf_fuzz|scrivx_fuzz|scriv_archive_fuzz)
      # The EPUB and bundle readers (with the rest of the importers and the
      # XML reader) are instrumented; the rest comes from the library.
      srcs="$(mod ingest) $(mod platform) $core"
      libs=$core_libs ;;
    deep_nesting_fuzz)
      srcs="$(mod compile) $core"
      libs=$core_libs ;;
    project_file_fuzz|book_log_fuzz)
      # The project database layer is instrumented; the rest comes from the library.
      srcs="$(mod db) $core"
      libs=$core_libs ;;
    kit_text_fuzz)
      # The kit readers are instrumented; the rest comes from the library.
      srcs="$(mod genre_kits) $core"
      libs=$core_libs ;;
    stored_html_fuzz)
      # The HTML reader (with the rest of the document layer) is instrumented; the rest comes from the library.
      srcs="$(mod tiptap) $core"
      libs=$core_libs ;;
    picture_fuzz)
      srcs="$(mod platform/picture) $(mod platform)"
      libs="$(pkg-config --libs vips icu-uc libcrypto expat libcurl)" ;;
    svg_guard_fuzz|svg_rewrite_fuzz)
      srcs="$(mod platform/picture) $(mod platform)"
      libs="$(pkg-config --libs vips icu-uc libcrypto expat libcurl)" ;;
    rtl_fuzz)
      srcs="$(mod rtl) $(mod platform) $(mod tiptap) $(mod backup) $core"
      libs=$core_libs ;;
    ris_fuzz)
      srcs="$root/src/citations/ris.cpp $root/src/citations/sources.cpp $(mod json) $root/src/tiptap/unicode.cpp"
      libs="$(pkg-config --libs icu-uc)" ;;
    bibtex_fuzz)
      srcs="$root/src/citations/bibtex.cpp $root/src/citations/sources.cpp $(mod json) $root/src/tiptap/unicode.cpp $root/src/platform/unicode.cpp"
      libs="$(pkg-config --libs icu-uc)" ;;
    csl_fuzz)
      srcs="$root/src/citations/csl_style.cpp $root/src/citations/builtin_styles.cpp $root/src/platform/xml_reader.cpp $root/src/platform/file_io.cpp $root/src/platform/unfinished.cpp $root/src/platform/sha256.cpp $root/src/platform/unicode.cpp $root/src/tiptap/unicode.cpp $(mod json) $(mod theme_config)"
      libs="$(pkg-config --libs icu-uc libcrypto) -lexpat" ;;
    typst_body_fuzz|docx_plain_body_fuzz)
      srcs="$core"
      libs=$core_libs ;;
    webarchive_fuzz|web_page_fuzz)
      srcs="$(mod web_page) $(mod platform)"
      libs="$(pkg-config --libs icu-uc libcrypto expat libcurl)" ;;
    zip_fuzz)
      srcs="$root/src/backup/zip.cpp $(mod platform)"
      libs="$(pkg-config --libs libzip libzstd zlib icu-uc libcrypto expat libcurl)" ;;
    *) echo "unknown target $t" >&2; exit 2 ;;
  esac
  objs=""
  archives=""
  for src in "$here/$t.cpp" $srcs; do
    case $src in *.a) archives="$archives $src"; continue ;; esac
    rel=${src#"$root"/}
    obj="obj/${rel%.*}.o"
    case $seen in
      *" $obj "*) ;;
      *) seen="$seen$obj "
         printf 'build %s: cxx %s\n' "$obj" "$src" >>"$ninja_file.new" ;;
    esac
    objs="$objs $obj"
  done
  printf 'build %s: link%s%s\n  libs = %s\n' "$t" "$objs" "$archives" "$libs" >>"$ninja_file.new"
  mkdir -p "$out/corpus-$t"
done
mv "$ninja_file.new" "$ninja_file"
# shellcheck disable=SC2086
ninja -C "$out" $targets
for t in $targets; do echo "$out/$t"; done
