#!/usr/bin/env bash
# CTest's emulator for the Windows tree. Wine's helper processes (services,
# explorer) outlive the test and inherit its file descriptors; were those
# CTest's pipes, CTest would wait for the helpers to exit. So the test writes
# to a file, which is handed on afterwards.
log=$(mktemp /tmp/zr-wine-run.XXXXXX)
wine "$@" </dev/null >"$log" 2>&1
status=$?
cat "$log"
rm -f "$log"
exit $status
