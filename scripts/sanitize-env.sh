# Sourced by scripts/sanitize.sh and .ci/run: the settings of the
# AddressSanitizer and UndefinedBehaviorSanitizer build: its folder, flavour,
# compiler and flags, for scripts/build.sh.
# The build is kept cheap: -O1 with line tables only, no benchmarks. It is
# compiled with clang, whose sanitizer builds take half of g++'s time for the
# test programs and four fifths for the modules (the few sources that read
# qpdf's headers are compiled with g++: parvel_compile_with_gxx). The test
# programs' own sources, which only call the code under test, are compiled
# unoptimised and eight at a time (they share most of their headers and
# templates): about a third of their compile time, the code under test as
# optimised as before. The code under test is compiled eight sources of a
# module at a time as well.
# Every report stops the program: no check recovers, but the dynamic type
# check may pass over a report its suppressions name (with halt_on_error=1
# it stops the program at any other). The window's own libraries, built
# without run-time type information, call the program's copy of the
# standard library's templates on objects of their own
# (scripts/ubsan-window.supp).
parvel_sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-recover=vptr -fno-omit-frame-pointer"
export PARVEL_BUILD_DIR="${PARVEL_SANITIZE_DIR:-build-sanitize}"
export PARVEL_BUILD_FLAVOR="asan-ubsan-clang-O1-v5" PARVEL_BUILD_FLAGS="-O1 -g1 -DNDEBUG $parvel_sanitize"
export PARVEL_LINK_FLAGS="$parvel_sanitize"
export PARVEL_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPARVEL_BUILD_BENCH=OFF -DPARVEL_TEST_COMPILE_OPTIONS=-O0 -DPARVEL_TEST_UNITY_BATCH=8 -DPARVEL_MODULE_UNITY_BATCH=8"
unset parvel_sanitize
