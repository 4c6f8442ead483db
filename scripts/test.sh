#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the trees (the Windows
# tree with GCC and, without its tests, with clang; the native tree and the
# benchmark's 32-bit build), runs the Windows tests under Wine and the native
# ones directly, a smoke pass of the 32-bit benchmark, a short run of each
# fuzz target, and the release test (two clean clones built by
# scripts/release.sh). Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"

zr_ensure_packages
zr_ensure_locale
zr_build_windows
zr_build_native
zr_build_native_i686
# The native tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
ZR_NATIVE_ASAN_BUILD="$ZR_BUILD_ROOT/native-asan"
cmake --preset native-asan -B "$ZR_NATIVE_ASAN_BUILD" >"$ZR_BUILD_ROOT/configure-native-asan.log" 2>&1 \
  || { cat "$ZR_BUILD_ROOT/configure-native-asan.log" >&2; exit 1; }
cmake --build "$ZR_NATIVE_ASAN_BUILD" --parallel "$(nproc)"
zr_build_windows_clang

# Armed before the persistent server and the mounted volume exist, so that a
# failure or an interrupt anywhere after leaves neither behind.
trap 'zr_unmount_small_volume; zr_stop_wine' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
zr_start_wine
zr_mount_small_volume

status=0
# One at a time: the tests share the machine's registry key and prefix.
ctest --test-dir "$ZR_WINDOWS_BUILD" --output-on-failure --no-tests=error || status=1
ctest --test-dir "$ZR_NATIVE_BUILD" --output-on-failure --no-tests=error || status=1
# The benchmark's 32-bit build: one smoke pass, as the native tree makes of
# the 64-bit one (it builds, runs both heap states and finds every element).
"$ZR_NATIVE_I686_BUILD/bench/xml_bench" smoke >"$ZR_BUILD_ROOT/bench-i686-smoke.log" 2>&1 \
  && zr_log "xml_bench (i686): smoke pass" \
  || { tail -40 "$ZR_BUILD_ROOT/bench-i686-smoke.log" >&2; zr_log "xml_bench (i686): smoke pass FAILED"; status=1; }
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$ZR_NATIVE_ASAN_BUILD" --output-on-failure --no-tests=error || status=1
# The XML tests under Memcheck: the element index leaves new entries
# unwritten, and a read of one before it is written shows only here.
for test in xml_tests xml_corpus_tests; do
  valgrind -q --error-exitcode=9 "$ZR_NATIVE_BUILD/tests/xml/$test" --gtest_brief=1 \
    >"$ZR_BUILD_ROOT/memcheck-$test.log" 2>&1 \
    && zr_log "$test: no Memcheck error" \
    || { tail -60 "$ZR_BUILD_ROOT/memcheck-$test.log" >&2; zr_log "$test: Memcheck FAILED"; status=1; }
done
# A short run of every fuzz target keeps them healthy; scripts/fuzz.sh 600
# is the long run.
bash "$ZR_ROOT/scripts/fuzz.sh" "${ZR_FUZZ_SECONDS:-10}" || status=1
# The release zip: its files and checksums, and the same bytes from two clean
# clones of HEAD built in different folders.
bash "$ZR_ROOT/scripts/test-release.sh" || status=1
exit $status
