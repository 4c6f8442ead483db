#!/usr/bin/env bash
# The main job: builds the DLL, the simulated-device module and the host
# simulator, then plays the device scenario under Wine: policy passes with
# their signals, a device-control pass with two USB sticks and a card reader,
# the audit files collected field by field, a stick removed, and a summary.
# Ends by itself in about 25 s.
#   bash scripts/run.sh [zr_host.exe options, e.g. --scenario default --passes 5]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"

zr_ensure_packages
zr_ensure_locale
zr_build_windows >"$ZR_BUILD_ROOT/build-windows.log" 2>&1 || { cat "$ZR_BUILD_ROOT/build-windows.log" >&2; exit 1; }

trap zr_stop_wine EXIT
zr_start_wine

args=("$@")
[[ " $* " == *" --scenario "* ]] || args=(--scenario devices "${args[@]}")
# Colour only for a terminal that is not asked to go without.
if [[ " $* " != *" --color "* ]]; then
  if [ -t 1 ] && [ -z "${NO_COLOR:-}" ] && [ "${TERM:-dumb}" != dumb ]; then
    args+=(--color always)
  else
    args+=(--color never)
  fi
fi

# Wine's crash debugger stays off for the host: a module that faults gets
# the host's verdict and summary, never a debugger that waits for someone.
# Wine takes the override from the environment it starts with; a process
# cannot set it for the ones it starts.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d"

# Wine's output goes to a file, never through a pipe, and it gets no
# terminal input; tail follows the file while the host runs.
log="$ZR_BUILD_ROOT/host.log"
: >"$log"
wine "$ZR_WINDOWS_BUILD/bin/zr_host.exe" "${args[@]}" </dev/null >"$log" 2>&1 &
host=$!
tail -n +1 -f --pid="$host" "$log"
status=0
wait "$host" || status=$?
exit $status
