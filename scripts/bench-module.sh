#!/usr/bin/env bash
# What the module costs an endpoint: builds the Windows tree, runs the module
# benchmark (bench/module) under Wine once per machine shape, and writes the
# section of bench/RESULTS.md between its markers (adding them, under their
# heading, at the end when absent) and the plot bench/module-cost.png. Not
# part of the test command, which builds the benchmark and makes one smoke run.
#   bash scripts/bench-module.sh                  # 3 rounds of 1,000 passes per shape, about 35 minutes
#   ZR_MODULE_BENCH_PASSES=200 ZR_MODULE_BENCH_ROUNDS=1 bash scripts/bench-module.sh
# The drive watcher's rows: ZR_MODULE_BENCH_WATCH_SECONDS (60) of looks without
# a change per row, ZR_MODULE_BENCH_PLUGS (100) sticks plugged in for the latency.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"
ZR_PACKAGES+=(gnuplot-nox)
zr_ensure_packages
zr_ensure_locale
passes=${ZR_MODULE_BENCH_PASSES:-1000}
out="$ZR_BUILD_ROOT/bench-module"
all="$out/rows-all.tsv"
rows="$out/rows.tsv"
watcher_all="$out/watcher-rows-all.tsv"
watcher_rows="$out/watcher-rows.tsv"
mkdir -p "$out"

# Measures every shape in every round into $all, and the price list.
measure() {
  # When and on what the figures were taken, for the section written from them.
  printf '%s\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(git rev-parse --short HEAD)" >"$out/run-info"
  zr_build_windows >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
  zr_start_wine
  trap zr_stop_wine EXIT

  # The Wine server does the work that Windows does in the kernel on the calling
  # thread; its CPU time is read from its stat file. It runs in the prefix's
  # server folder, named after the prefix's device and inode.
  server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  server_pid=
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    for proc in /proc/[0-9]*; do
      case "$(readlink "$proc/cwd" 2>/dev/null)" in
        */"$server_dir") server_pid=${proc#/proc/} ;;
      esac
    done
    [ -n "$server_pid" ] && break
    sleep 0.2
  done
  [ -n "$server_pid" ] || zr_log "the Wine server of $WINEPREFIX was not found: its CPU is not reported"
  export ZR_WINESERVER_PID=${server_pid:-0}

  bench="$ZR_WINDOWS_BUILD/bin/module_bench.exe"
  rounds=${ZR_MODULE_BENCH_ROUNDS:-3}
  wine "$bench" --columns </dev/null >"$all" 2>"$out/columns.err"
  wine "$bench" --watcher-columns </dev/null >"$watcher_all" 2>>"$out/columns.err"
  # Standard output is text mode under Windows: the header ends in CR LF.
  sed -i 's/\r$//' "$all" "$watcher_all"
  # label|arguments; one process per shape, so that its figures are its own.
  shapes=(
    "hold between passes alone|--handshake"
    "no scan (DevCtrl 3)|--no-scan"
    "no scan, passes back to back|--no-scan --gap 0"
    "scan, no removable drive|--drives 0"
    "1 card-reader slot|--drives 1"
    "8 card-reader slots|--drives 8"
    "25 card-reader slots|--drives 25"
    "1 USB stick|--drives 1 --usb"
    "8 USB sticks|--drives 8 --usb"
    "25 USB sticks|--drives 25 --usb"
    "8 USB sticks, diagnostic log on|--drives 8 --usb --log"
  )
  # The machine is shared, and under Wine a pass's price moves with what else
  # runs: every shape runs once per round, rounds one after the other, and each
  # figure is the median of its rounds.
  for round in $(seq "$rounds"); do
    for shape in "${shapes[@]}"; do
      label=${shape%%|*}
      read -r -a args <<<"${shape#*|}"
      zr_log "module bench, round $round of $rounds: $label ($passes passes)"
      log="$out/$(tr -c 'A-Za-z0-9\n' '-' <<<"$label")-$round"
      # The scan's own standard output ("removable media" per drive) goes to a
      # file of its own; the figures come on standard error.
      wine "$bench" "${args[@]}" --passes "$passes" --label "$label" --out "Z:$all" \
        </dev/null >"$log.stdout" 2>"$log.log" || { cat "$log.log" >&2; exit 1; }
    done
  done

  # The drive watcher on its own, in the same rounds: looks without a change
  # (the prefix's real letters; 25 removable drives of the fake device tree),
  # a thread that only sleeps at its pace, and sticks plugged in.
  watch_seconds=${ZR_MODULE_BENCH_WATCH_SECONDS:-60}
  plugs=${ZR_MODULE_BENCH_PLUGS:-100}
  watcher_shapes=(
    "drive watcher, no change, the prefix's own letters|--watcher --seconds $watch_seconds"
    "drive watcher, no change, 25 removable drives|--watcher --drives 25 --usb --seconds $watch_seconds"
    "a thread that only sleeps at the watcher's pace|--watcher --sleeper --seconds $watch_seconds"
    "a stick plugged in, letter to .xml|--watcher --plugs $plugs"
  )
  for round in $(seq "$rounds"); do
    for shape in "${watcher_shapes[@]}"; do
      label=${shape%%|*}
      read -r -a args <<<"${shape#*|}"
      zr_log "module bench, round $round of $rounds: $label"
      log="$out/$(tr -c 'A-Za-z0-9\n' '-' <<<"$label")-$round"
      wine "$bench" "${args[@]}" --label "$label" --out "Z:$watcher_all" \
        </dev/null >"$log.stdout" 2>"$log.log" || { cat "$log.log" >&2; exit 1; }
    done
  done

  # The price list: each real call a pass makes, alone, 2,000 times.
  zr_log "module bench: the calls of a pass, one at a time"
  wine "$bench" --unit-costs --passes 2000 --out "Z:$out/unit-costs.tsv" \
    </dev/null >"$out/unit-costs.stdout" 2>"$out/unit-costs.log" || { cat "$out/unit-costs.log" >&2; exit 1; }
  sed -i 's/\r$//' "$out/unit-costs.tsv"
}

if [ "${ZR_MODULE_BENCH_REPORT_ONLY:-0}" = 1 ] && [ -s "$all" ] && [ -s "$watcher_all" ] && [ -s "$out/unit-costs.tsv" ] &&
   [ -s "$out/run-info" ]; then
  zr_log "module bench: the section and the plot from the figures in $out"
  passes=$(awk -F'\t' 'NR == 2 { print $6 }' "$all")
else
  measure
fi
awk -f bench/module/MedianRows.awk "$all" >"$rows"
awk -f bench/module/MedianRows.awk "$watcher_all" >"$watcher_rows"

# --- The section of RESULTS.md ---
section="$out/section.md"
awk -F'\t' -f bench/module/ResultsSection.awk -v passes="$passes" -v commit="$(cut -f2 "$out/run-info")" \
    -v when="$(cut -f1 "$out/run-info")" -v cpu="$(lscpu | sed -n 's/^Model name: *//p' | head -1)" \
    "$rows" >"$section"
{
  echo
  echo "What the real calls of a pass cost one at a time on this machine: 2,000 calls back to back, and"
  echo "1,000 calls each after 2 ms of sleep (the sleeps' own cost taken off), means per call; the Wine"
  echo "server columns as above:"
  echo
  echo "| call | back to back: thread CPU | of it kernel | Wine server CPU | wall time | spaced: thread CPU | Wine server CPU |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  awk -F'\t' 'function us(v) { return v == -1 ? "n/a" : sprintf("%.0f µs", v < 0 ? 0 : v) }
    NR > 1 { printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, us($2), us($3), us($4), us($5), us($6), us($7) }' \
    "$out/unit-costs.tsv"
  echo
  echo "The drive watcher on its own (\`module_bench --watcher\`, one process a row and round, medians of the"
  echo "rounds), as the control thread starts it and in the mode a pass with \`DevCtrl\` 4 leaves: its thread's"
  echo "CPU and the Wine server's per second of looks without a change (thread time from the host's"
  echo "schedstat of the watcher's own host thread, in nanoseconds; Wine's GetThreadTimes counts 10 ms ticks),"
  echo "with the prefix's real drive letters (the real GetLogicalDrives) and with 25 removable drives of the"
  echo "fake device tree (which answers the look itself), beside a thread that does nothing but sleep at the"
  echo "watcher's pace; and the time from a letter's appearing (a stick of the fake device tree plugged in at"
  echo "a random moment between two looks) to the collector's look, on the audit-log event, that finds its"
  echo "\`.xml\` file:"
  echo
  echo "| row | looks a second | watcher thread CPU a second | Wine server CPU a second | letter → .xml, median / p95 / max (ms) |"
  echo "|---|---:|---:|---:|---:|"
  awk -F'\t' 'function us(v) { return v < 0 ? "–" : sprintf("%.0f µs", v) }
    function ms(v) { return v < 0 ? "–" : sprintf("%.0f", v) }
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    { printf "| %s | %s | %s | %s | %s |\n", $1, ($col["looks_per_s"] < 0 ? "–" : sprintf("%.2f", $col["looks_per_s"])),
        ($col["plugs"] > 0 ? "–" : us($col["watcher_cpu_us_per_s"])), ($col["plugs"] > 0 ? "–" : us($col["server_cpu_us_per_s"])),
        ($col["plugs"] > 0 ? ms($col["latency_median_ms"]) " / " ms($col["latency_p95_ms"]) " / " ms($col["latency_max_ms"]) " (" $col["plugs"] " sticks)" : "–") }' \
    "$watcher_rows"
} >>"$section"
if [ -f bench/module/Analysis.md ]; then { echo; cat bench/module/Analysis.md; } >>"$section"; fi

# --- The plot ---
plot="$out/plot.dat"
awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  $col["scan"] == 1 && $col["log"] == 0 { print $col["usb"], $col["drives"], $col["cpu_us"] / 1000, ($col["server_us"] < 0 ? 0 : $col["server_us"] / 1000), $col["scan_median_ms"], $col["end_private_kib"], $col["end_handles"], $col["end_threads"], $col["end_heap"] / 1024 }
  $col["label"] ~ /^no scan \(/ { noscan = $col["cpu_us"] / 1000 }
  END { print "# noscan", noscan }' "$rows" | sort -k1,1n -k2,2n >"$plot"
noscan=$(awk '$2 == "noscan" { print $3 }' "$plot")
awk '$1 == 0' "$plot" >"$out/plot-card.dat"
# The empty scan starts both lines.
awk '$1 == 1 || $2 == 0' "$plot" >"$out/plot-usb.dat"
gnuplot <<GNUPLOT
set terminal pngcairo size 1200,820 noenhanced
set output "bench/module-cost.png"
set multiplot layout 2,2 title "The module on an endpoint: per pass, against removable drives (Wine 8, $passes passes per shape)"
set grid
set xlabel "removable drives"
set xrange [-1:26]
set key top left box opaque
set ylabel "ms per pass"
set yrange [0:*]
set title "control thread CPU, and the Wine server's"
plot "$out/plot-usb.dat" using 2:3 with linespoints lw 2 lc rgb "#9400d3" title "USB sticks: control thread", \
     "$out/plot-card.dat" using 2:3 with linespoints lw 2 lc rgb "#008060" title "card-reader slots: control thread", \
     "$out/plot-usb.dat" using 2:4 with linespoints dt 2 lc rgb "#9400d3" title "USB sticks: Wine server", \
     "$out/plot-card.dat" using 2:4 with linespoints dt 2 lc rgb "#008060" title "card-reader slots: Wine server", \
     ${noscan:-0} with lines dt 3 lw 2 lc rgb "#606060" title "pass without a scan (thread)", \
     1 with lines dt 4 lc rgb "red" title "1 ms"
set title "scan start to the last .xml seen by the collector (median)"
set ylabel "ms"
plot "$out/plot-usb.dat" using 2:(\$5 < 0 ? 1/0 : \$5) with linespoints lw 2 lc rgb "#9400d3" title "USB sticks"
set title "committed private memory (left) and heap in use (right) after all passes"
set key bottom right box opaque
set ylabel "committed, KiB"
set y2label "heap in use, KiB"
set y2tics
set y2range [0:*]
plot "$out/plot-usb.dat" using 2:6 with linespoints lw 2 lc rgb "#9400d3" title "committed, USB sticks", \
     "$out/plot-card.dat" using 2:6 with linespoints lw 2 lc rgb "#008060" title "committed, card-reader slots", \
     "$out/plot-usb.dat" using 2:9 axes x1y2 with linespoints dt 2 lc rgb "#9400d3" title "heap, USB sticks", \
     "$out/plot-card.dat" using 2:9 axes x1y2 with linespoints dt 2 lc rgb "#008060" title "heap, card-reader slots"
unset y2tics
unset y2label
set title "handles and threads after all passes"
set ylabel "count"
set key center right box opaque
plot "$out/plot-usb.dat" using 2:7 with linespoints lw 2 lc rgb "#9400d3" title "handles, USB sticks", \
     "$out/plot-card.dat" using 2:7 with linespoints lw 2 lc rgb "#008060" title "handles, card-reader slots", \
     "$out/plot-usb.dat" using 2:8 with linespoints dt 2 lc rgb "#9400d3" title "threads, USB sticks", \
     "$out/plot-card.dat" using 2:8 with linespoints dt 2 lc rgb "#008060" title "threads, card-reader slots"
unset multiplot
GNUPLOT

# --- Into RESULTS.md, between the markers only ---
results=bench/RESULTS.md
begin='<!-- module-cost:begin -->'
end='<!-- module-cost:end -->'
touch "$results"
if ! grep -qx "$begin" "$results" || ! grep -qx "$end" "$results"; then
  printf '\n## The module on an endpoint\n\n%s\n%s\n' "$begin" "$end" >>"$results"
fi
awk -v begin="$begin" -v end="$end" -v section="$section" '
  $0 == begin { print; while ((getline line < section) > 0) print line; skipping = 1; next }
  $0 == end { skipping = 0 }
  !skipping { print }' "$results" >"$out/RESULTS.md"
cp "$out/RESULTS.md" "$results"
zr_log "wrote the module section of $results and bench/module-cost.png (rows in $rows)"
