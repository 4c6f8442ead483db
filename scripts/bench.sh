#!/usr/bin/env bash
# Runs the XML library's benchmark against pugixml, RapidXML, tinyxml2, expat
# and libxml2 in two heap states and writes bench/RESULTS.md with its tables,
# the machine, the targets, profiles of the library's paths and two plots.
# bench/before/ holds an earlier run's figures (start.tsv, warm.tsv), shown
# beside the new ones. Not part of the test command (which builds the
# benchmark and makes one smoke pass).
#   bash scripts/bench.sh            # 7 runs per measurement
#   ZR_BENCH_RUNS=3 bash scripts/bench.sh
#   ZR_BENCH_REPORT_ONLY=1 bash scripts/bench.sh   # RESULTS.md and the plots again
#                                    # from the last run's figures (no measuring)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"
ZR_PACKAGES+=(gnuplot-nox linux-perf util-linux)
zr_ensure_packages
zr_build_native >"$ZR_BUILD_ROOT/build-bench.log" 2>&1 || { tail -40 "$ZR_BUILD_ROOT/build-bench.log" >&2; exit 1; }

bench="$ZR_NATIVE_BUILD/bench/xml_bench"
inputs="$ZR_BUILD_ROOT/bench-inputs"
out="$ZR_BUILD_ROOT/bench-out"
profiles="$out/profiles.md"
mkdir -p "$inputs" "$out"
# Others share the machine: two cores at most, the last two.
last=$(( $(nproc) - 1 ))
cores="$(( last > 0 ? last - 1 : 0 )),$last"
pin=(taskset -c "$cores")
"${pin[@]}" true 2>/dev/null || { pin=(); cores="not pinned (taskset refused)"; }

if [ "${ZR_BENCH_REPORT_ONLY:-0}" != 1 ]; then
zr_log "generating inputs in $inputs"
"$bench" generate "$inputs"
zr_log "measuring on cores $cores"
before=()
[ -f bench/before/start.tsv ] && before=("$ZR_ROOT/bench/before")
"${pin[@]}" "$bench" run "$inputs" "$out" "${ZR_BENCH_RUNS:-7}" "${before[@]}" >"$out/run.log"
{ date -u '+%Y-%m-%d %H:%M UTC'; cut -d' ' -f1-3 /proc/loadavg; echo "${ZR_BENCH_RUNS:-7}"; } >"$out/when.txt"

# Where the library's time goes, per path, on the input where it is weakest
# (perf, where the kernel allows it; the warm heap; setup and finish are in
# the samples too: the copy of the input in setup shows as memmove).
: >"$profiles"
for job in "index nested-5000" "load-memory nested-5000" "load nested-90" "build -" "build-small -" "save -"; do
  read -r what input <<<"$job"
  file=()
  [ "$input" = - ] || file=("$inputs/$input.xml")
  title="\`$what\`${file:+ on $input}"
  if "${pin[@]}" perf record -q -g -o "$out/perf-$what.data" "$bench" profile "$inputs" "$what" 3 "${file[@]}" >/dev/null 2>"$out/rate-$what.txt"; then
    {
      echo "### $title ($(sed -n 's/.*, \([0-9.]* ms\) each.*/\1 a run/p' "$out/rate-$what.txt"))"
      echo
      echo '```'
      perf report -q --stdio --no-children -i "$out/perf-$what.data" --percent-limit 3 -g none 2>/dev/null \
        | grep -v '^$' | head -14
      echo '```'
      echo
    } >>"$profiles"
  else
    echo "perf could not sample $title here." >>"$profiles"
    echo >>"$profiles"
  fi
done

else
  before=()
  [ -f bench/before/start.tsv ] && before=("$ZR_ROOT/bench/before")
  "$bench" render "$inputs" "$out" "${before[@]}" >"$out/run.log"
fi

gnuplot <<GNUPLOT
set terminal pngcairo size 1200,600 noenhanced
set output "bench/throughput.png"
set title "Parsing from memory: MB/s of the UTF-8 source, the worse of the two heap states (higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set key outside right top
set xtics rotate by -20
set ylabel "MB/s"
set grid ytics
plot for [c=2:9] "$out/throughput.dat" using c:xtic(1) title columnheader(c)
GNUPLOT
gnuplot <<GNUPLOT
set terminal pngcairo size 900,600 noenhanced
set output "bench/scaling.png"
set title "Building: ns per element against N, worse heap state (lower is better)"
set logscale xy
set xlabel "elements N"
set ylabel "ns per element"
set key outside right top
set grid
plot for [c=2:6] "$out/scaling.dat" using 1:c with linespoints title columnheader(c)
GNUPLOT

# The module's section (another benchmark writes it) is kept as it is.
module_section="$out/module-section.md"
awk '/<!-- module-cost:begin -->/{keep=1} keep{print} /<!-- module-cost:end -->/{keep=0}' bench/RESULTS.md >"$module_section" 2>/dev/null || :
[ -s "$module_section" ] || printf '%s\n' '<!-- module-cost:begin -->' '<!-- module-cost:end -->' >"$module_section"

{ read -r measured; read -r load; read -r runs; } <"$out/when.txt"
cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
{
  echo "# XML library benchmark"
  echo
  echo "Written by \`bash scripts/bench.sh\`, measured on $measured. Machine: $cpu, $(nproc) CPUs,"
  echo "$(free -g | awk '/^Mem:/ {print $2}') GiB, $(uname -sr); compiler: $(g++ --version | head -1); build: RelWithDebInfo (-O2)."
  echo "Pinned to cores $cores with taskset (the machine is shared; load average $load at the end); every"
  echo "figure is the median of $runs runs (saves: half as many),"
  echo "±spread = (slowest − fastest) / median. Peers: the Debian packages of pugixml, RapidXML, tinyxml2,"
  echo "expat and libxml2, through their public interfaces."
  echo
  echo "Two heap states, each row in both. *start*: every timed run in a fresh process with the allocator's"
  echo "defaults (glibc maps large blocks and trims the heap as it frees), as a program that loads one"
  echo "document sees it; no warm-up. *warm*: one process with \`mallopt(M_MMAP_MAX, 0)\` and"
  echo "\`mallopt(M_TRIM_THRESHOLD, INT_MAX)\`, each row after one warm-up run. *faults/run*: minor and major"
  echo "page faults during the timed step (\`getrusage\`), median over the runs."
  echo
  echo "![throughput](throughput.png)"
  echo
  echo "![scaling](scaling.png)"
  echo
  cat "$out/tables.md"
  if [ -f bench/Analysis.md ]; then cat bench/Analysis.md; echo; fi
  echo "## Profiles of the library's paths (perf, self time, top entries)"
  echo
  cat "$profiles"
  echo
  echo "## The module on an endpoint"
  echo
  cat "$module_section"
} >bench/RESULTS.md
zr_log "wrote bench/RESULTS.md, bench/throughput.png, bench/scaling.png"
bash "$ZR_ROOT/scripts/bench-module.sh"  # the module's cost on an endpoint, under Wine (its own RESULTS.md section)
