#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer (not part of the normal
# build; needs the Debian packages clang and libclang-rt-dev). Usage: fuzz/build.sh [output-dir]; then run
#   <output-dir>/json_fuzz -max_total_time=300 <output-dir>/corpus fuzz/seeds
#   <output-dir>/rtl_fuzz -max_total_time=300 <output-dir>/corpus-rtl fuzz/seeds_rtl
# The right-to-left target links the rest of the program from build/libparvel_core.a
# (run scripts/build.sh first).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
mkdir -p "$out/corpus" "$out/corpus-rtl"
CXX=${CXX:-clang++}
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
$CXX $flags -I"$root/src" "$here/json_fuzz.cpp" "$root"/src/json/*.cpp "$root"/src/theme_config/*.cpp -o "$out/json_fuzz"
echo "$out/json_fuzz"
# The picture layer (libvips from Debian's libvips-dev).
$CXX -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags vips) "$here/picture_fuzz.cpp" "$root/src/platform/picture/picture.cpp" \
  $(pkg-config --libs vips) -o "$out/picture_fuzz"
echo "$out/picture_fuzz"
$CXX $flags -I"$root/src" "$here/rtl_fuzz.cpp" "$root"/src/rtl/*.cpp "$root"/src/platform/unicode.cpp \
  "$root"/src/tiptap/unicode.cpp "$root"/src/backup/zip.cpp "$root/build/libparvel_core.a" \
  $(pkg-config --libs icu-uc libzip libzstd zlib re2 sqlite3) -lpthread -o "$out/rtl_fuzz"
echo "$out/rtl_fuzz"
