#!/usr/bin/env bash
# Speed and memory of Quillvane, not run by CI. Builds Release with the benchmarks in
# build-bench/, runs every bench_* executable, then compares `qvn encrypt` of a 64 MiB file with
# `openssl enc -bf-ecb -nopad` on the same file, and measures qvn's peak memory on a 1 GiB file.
# Goals: at most 0.4x openssl's time, under 8 MiB peak. QV_BENCH_RUNS (default 5) runs each.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$QV_ROOT"

runs="${QV_BENCH_RUNS:-10}"
qv_install_packages time hyperfine

qv_say "building build-bench/ (Release, benchmarks)"
qv_configure build-bench -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCHMARKS=ON \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_GUI=OFF >/dev/null
qv_build build-bench

while read -r bench; do
    qv_say "$bench"
    "$bench"
done < <(find build-bench -type f -name 'bench_*' -perm -u+x -not -path '*/CMakeFiles/*' | sort)

qvn="$QV_ROOT/build-bench/bin/qvn"
data="$QV_ROOT/build-bench/bench-data"
mkdir -p "$data"
trap 'rm -f "$data"/big* "$data"/huge*' EXIT
printf 'benchmark\n' > "$data/pw"
head -c $((64 * 1024 * 1024)) /dev/urandom > "$data/big"
openssl=(openssl enc -provider legacy -provider default -bf-ecb -nopad -nosalt
         -K 00112233445566778899aabbccddeeff -in "$data/big" -out "$data/big.bf")
qvn_encrypt=("$qvn" encrypt -q -f -p "$data/pw" "$data/big")

# Median wall time of $runs runs of the command, in seconds.
median_time() {
    local times=() i start end
    "$@" >/dev/null  # warm-up: the file in the page cache
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

if command -v hyperfine >/dev/null; then
    qv_say "hyperfine: qvn encrypt vs openssl enc -bf-ecb, 64 MiB"
    hyperfine -N --warmup 2 --runs "$runs" --export-json "$data/hyperfine.json" \
        -n qvn "$(printf '%q ' "${qvn_encrypt[@]}")" -n openssl "$(printf '%q ' "${openssl[@]}")"
    read -r t_qvn t_ossl < <(python3 -c '
import json, sys, statistics
r = {x["command"]: statistics.median(x["times"]) for x in json.load(open(sys.argv[1]))["results"]}
print(r["qvn"], r["openssl"])' "$data/hyperfine.json")
else
    qv_say "timing qvn encrypt and openssl enc -bf-ecb, 64 MiB, median of $runs"
    t_qvn=$(median_time "${qvn_encrypt[@]}")
    t_ossl=$(median_time "${openssl[@]}")
fi

qv_say "peak memory of qvn encrypt, 1 GiB"
head -c $((1024 * 1024 * 1024)) /dev/zero > "$data/huge"
peak_kib=$(/usr/bin/time -v "$qvn" encrypt -q -f -p "$data/pw" "$data/huge" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
rm -f "$data/huge" "$data/huge.qvn"

python3 - "$t_qvn" "$t_ossl" "$peak_kib" <<'PY'
import sys
t_qvn, t_ossl, peak = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
mib = 64
ratio = t_qvn / t_ossl
print()
print("== summary")
print(f"qvn encrypt 64 MiB:          {t_qvn:.3f} s  ({mib / t_qvn:.0f} MiB/s)")
print(f"openssl enc -bf-ecb 64 MiB:  {t_ossl:.3f} s  ({mib / t_ossl:.0f} MiB/s)")
print(f"time ratio qvn/openssl:      {ratio:.2f}  (goal <= 0.40: {'met' if ratio <= 0.40 else 'NOT met'})")
print(f"qvn peak memory, 1 GiB file: {peak / 1024:.1f} MiB  (goal < 8 MiB: {'met' if peak < 8192 else 'NOT met'})")
PY
