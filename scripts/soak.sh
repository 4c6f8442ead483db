#!/usr/bin/env bash
# The long run, outside CI: the soak test for the given number of passes
# (default 10,000) under Wine, printing the process's handles, threads and
# private memory at the start, every tenth of the run and at the end. The
# test command runs the same test for 300 passes.
#   bash scripts/soak.sh          # 10,000 passes, 20,000 alerts and audit files
#   bash scripts/soak.sh 2000
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
passes=${1:-10000}
mkdir -p "$ZR_BUILD_ROOT"

zr_ensure_packages
zr_ensure_locale
zr_build_windows >"$ZR_BUILD_ROOT/build-soak.log" 2>&1 || { cat "$ZR_BUILD_ROOT/build-soak.log" >&2; exit 1; }
trap zr_stop_wine EXIT
zr_start_wine

log="$ZR_BUILD_ROOT/soak.log"
zr_log "soak: $passes passes, output in $log"
status=0
ZR_SOAK_PASSES=$passes wine "$ZR_WINDOWS_BUILD/bin/soak_tests.exe" </dev/null >"$log" 2>&1 || status=$?
# The scan's standard output ("removable media" per drive) runs into the
# test's own lines; only the figures and the verdict are shown.
grep -o 'soak[ :].*' "$log" || true
grep -E '^\[ *(OK|FAILED) *\]|Failure' "$log" || true
exit $status
