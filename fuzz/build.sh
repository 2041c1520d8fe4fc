#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer (not part of the normal
# build; needs the Debian packages clang and libclang-rt-dev). Usage: fuzz/build.sh [output-dir]; then run
#   <output-dir>/json_fuzz -max_total_time=300 <output-dir>/corpus fuzz/seeds
#   <output-dir>/zip_fuzz -max_total_time=300 <output-dir>/zip-corpus fuzz/seeds-zip
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
mkdir -p "$out/corpus" "$out/zip-corpus"
CXX=${CXX:-clang++}
$CXX -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$here/json_fuzz.cpp" "$root"/src/json/*.cpp "$root"/src/theme_config/*.cpp -o "$out/json_fuzz"
$CXX -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$here/zip_fuzz.cpp" "$root"/src/backup/zip.cpp -lzip -lz -lzstd -o "$out/zip_fuzz"
echo "$out/json_fuzz"
echo "$out/zip_fuzz"
