#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer (not part of the normal
# build; needs the Debian packages clang and libclang-rt-dev). Usage:
# fuzz/build.sh [output-dir]; then run, for example,
#   <output-dir>/json_fuzz -max_total_time=300 <output-dir>/corpus fuzz/seeds
#   <output-dir>/ris_fuzz -max_total_time=300 <output-dir>/corpus-ris fuzz/seeds/ris
#   <output-dir>/bibtex_fuzz -max_total_time=300 <output-dir>/corpus-bibtex fuzz/seeds/bibtex
#   <output-dir>/csl_fuzz -max_total_time=300 <output-dir>/corpus-csl fuzz/seeds/csl
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
mkdir -p "$out/corpus" "$out/corpus-ris" "$out/corpus-bibtex" "$out/corpus-csl"
CXX=${CXX:-clang++}
FLAGS="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root/src"
CSL_DIR=${PARVEL_CSL_DIR:-/usr/share/citation-style-language}
ICU="$(pkg-config --libs icu-uc)"
$CXX $FLAGS "$here/json_fuzz.cpp" "$root"/src/json/*.cpp "$root"/src/theme_config/*.cpp -o "$out/json_fuzz"
$CXX $FLAGS "$here/ris_fuzz.cpp" "$root"/src/citations/ris.cpp "$root"/src/citations/sources.cpp \
  "$root"/src/json/*.cpp "$root"/src/tiptap/unicode.cpp $ICU -o "$out/ris_fuzz"
$CXX $FLAGS "$here/bibtex_fuzz.cpp" "$root"/src/citations/bibtex.cpp "$root"/src/citations/sources.cpp \
  "$root"/src/json/*.cpp "$root"/src/tiptap/unicode.cpp "$root"/src/platform/unicode.cpp $ICU -o "$out/bibtex_fuzz"
$CXX $FLAGS -DPARVEL_CSL_DIR="\"$CSL_DIR\"" "$here/csl_fuzz.cpp" "$root"/src/citations/csl_style.cpp \
  "$root"/src/citations/builtin_styles.cpp "$root"/src/platform/xml_reader.cpp "$root"/src/platform/file_io.cpp \
  "$root"/src/platform/unicode.cpp "$root"/src/tiptap/unicode.cpp "$root"/src/json/*.cpp \
  "$root"/src/theme_config/*.cpp $ICU -lexpat -o "$out/csl_fuzz"
echo "$out/json_fuzz $out/ris_fuzz $out/bibtex_fuzz $out/csl_fuzz"
