#!/usr/bin/env bash
# Runs the XML library's benchmark against pugixml, RapidXML, tinyxml2, expat
# and libxml2 and writes bench/RESULTS.md with its tables, the machine, the
# ratios, profiles of the library's paths and two plots. Not part of the
# test command (which builds the benchmark and makes one smoke pass).
#   bash scripts/bench.sh            # 7 runs per measurement
#   ZR_BENCH_RUNS=3 bash scripts/bench.sh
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
mkdir -p "$inputs" "$out"
# Others share the machine: two cores at most, the last two.
last=$(( $(nproc) - 1 ))
cores="$(( last > 0 ? last - 1 : 0 )),$last"
pin=(taskset -c "$cores")
"${pin[@]}" true 2>/dev/null || { pin=(); cores="not pinned (taskset refused)"; }

zr_log "generating inputs in $inputs"
"$bench" generate "$inputs"
zr_log "measuring on cores $cores"
"${pin[@]}" "$bench" run "$inputs" "$out" "${ZR_BENCH_RUNS:-7}" >"$out/run.log"

# Where the library's time goes, per path (perf, where the kernel allows it).
profiles="$out/profiles.md"
: >"$profiles"
for what in index load build save; do
  if "${pin[@]}" perf record -q -g -o "$out/perf-$what.data" "$bench" profile "$inputs" "$what" 3 >/dev/null 2>&1; then
    {
      echo "### \`$what\`"
      echo
      echo '```'
      perf report -q --stdio --no-children -i "$out/perf-$what.data" --percent-limit 3 -g none 2>/dev/null \
        | grep -v '^$' | head -14
      echo '```'
      echo
    } >>"$profiles"
  else
    echo "perf could not sample \`$what\` here." >>"$profiles"
  fi
done

gnuplot <<GNUPLOT
set terminal pngcairo size 1200,600 noenhanced
set output "bench/throughput.png"
set title "Parsing from memory: MB/s of the UTF-8 source (higher is better)"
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
set title "Building a document: ns per element against N (lower is better)"
set logscale xy
set xlabel "elements N"
set ylabel "ns per element"
set key outside right top
set grid
plot for [c=2:6] "$out/scaling.dat" using 1:c with linespoints title columnheader(c)
GNUPLOT

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
{
  echo "# XML library benchmark"
  echo
  echo "Written by \`bash scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'). Machine: $cpu, $(nproc) CPUs,"
  echo "$(free -g | awk '/^Mem:/ {print $2}') GiB, $(uname -sr); compiler: $(g++ --version | head -1); build: RelWithDebInfo (-O2)."
  echo "Pinned to cores $cores with taskset (the machine is shared); every figure is the median of"
  echo "${ZR_BENCH_RUNS:-7} runs after one warm-up run (builds of 10⁶ elements and saves: half as many),"
  echo "±spread = (slowest − fastest) / median. Peers: the Debian packages of pugixml, RapidXML, tinyxml2,"
  echo "expat and libxml2, through their public interfaces."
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
} >bench/RESULTS.md
zr_log "wrote bench/RESULTS.md, bench/throughput.png, bench/scaling.png"
bash "$ZR_ROOT/scripts/bench-module.sh"  # the module's cost on an endpoint, under Wine (its own RESULTS.md section)
