#!/bin/sh
# Compiler launcher: compiles with g++ what CMake hands to clang++ (the
# arguments are the compiler's, then its flags). See parvel_compile_with_gxx.
shift
exec "${PARVEL_GXX:-g++}" "$@"
