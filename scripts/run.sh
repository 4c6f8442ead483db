#!/usr/bin/env bash
# The main job: builds the DLL and runs it in the host simulator under Wine
# against a sample agent tree, printing the module's debug lines, each control
# signal as it fires and the whitelist file after every pass.
#   bash scripts/run.sh [--passes N]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"

zr_ensure_packages
zr_ensure_locale
zr_build_windows >"$ZR_BUILD_ROOT/build-windows.log" 2>&1 || { cat "$ZR_BUILD_ROOT/build-windows.log" >&2; exit 1; }

zr_start_wine
trap zr_stop_wine EXIT

# Wine's output goes to a file, never through a pipe; tail follows the file
# while the host runs.
log="$ZR_BUILD_ROOT/host.log"
: >"$log"
wine "$ZR_WINDOWS_BUILD/bin/zr_host.exe" "$@" </dev/null >"$log" 2>&1 &
host=$!
tail -n +1 -f --pid="$host" "$log"
wait "$host"
