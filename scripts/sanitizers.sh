#!/usr/bin/env bash
# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# after the normal build, and last the fuzz targets for a few seconds each:
# scripts/kavrin.sh test must have installed the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# Any sanitizer report fails the run, leaks included. AddressSanitizer
# writes its reports (also those of a program a test starts, the service) to
# files below $reports, and each file found there afterwards is a failure;
# undefined behaviour ends the process at once, which fails its test.
build="${KAVRIN_SANITIZER_BUILD_DIR:-$PWD/build-asan}"
reports="$build/sanitizer-reports"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# GCC 12 mistakes libstdc++'s <regex> for uninitialised reads once it is
# instrumented; the normal build keeps the warning. Line tables (-g1) are
# all a report's stack needs, inlined frames included; full debug
# information made a unit over twice as large (8 MB against 3 MB) and
# about a fifth slower to compile.
optimize="-O2 -g1 -DNDEBUG"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRIN_TESTS=ON -DKAVRIN_UNITY_BUILD=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimize" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimize" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize -Wno-maybe-uninitialized" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
# Instrumented frames are several times larger: deep recursion that fits the
# usual 8 MB stack (std::regex on a long text) gets 64 MB here.
# The normal build's run, if there was one, tells CTest which tests take
# longest, and it starts those first instead of leaving them for the end.
costs=Testing/Temporary/CTestCostData.txt
normal="${KAVRIN_BUILD_DIR:-$PWD/build}"
if [ -f "$normal/$costs" ] && [ ! -f "$build/$costs" ]; then
  mkdir -p "$(dirname "$build/$costs")"
  cp "$normal/$costs" "$build/$costs"
fi
(cd "$build" && ulimit -s 65536 && ctest --output-on-failure -j "$(nproc)" --timeout 900) || status=1
if [ -n "$(ls -A "$reports")" ]; then
  echo "Sanitizer reports:" >&2
  cat "$reports"/* >&2
  status=1
fi

# The fuzz targets (fuzz/): built with clang, libFuzzer and the same two
# sanitizers, then each run for a few seconds over its seeds.
fuzz_build="${KAVRIN_FUZZ_BUILD_DIR:-$PWD/build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -DKAVRIN_FUZZ=ON -DKAVRIN_UNITY_BUILD=ON >/dev/null
cmake --build "$fuzz_build" -j "$(nproc)"
scripts/fuzz.sh "$fuzz_build" "${KAVRIN_FUZZ_SECONDS:-4}" || status=1
exit "$status"
