#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Speed and memory of Quillvane, not run by CI. Builds Release with the benchmarks in build-bench/,
# runs every bench_* executable (Google Benchmark, each against OpenSSL or the plain file operations
# in the same run), then tools/bench.py times whole processes: qvn encrypt and decrypt of 1 GiB
# against cat and dd bs=1M, the other programs (openssl enc -bf-ecb and -aes-256-ctr, age, gpg -c,
# ccrypt), --threads 1 and more threads than 8, batches of many files against cp -r, and one small
# file against --threads 1; on tmpfs and on the disk, at all the processors and on two (taskset),
# every group of commands alternating run by run (each round starting one command further on), the
# CPU seconds beside the wall time; then the peak memory and system calls. It ends with one table of
# every ratio and its goal, printed again as a Markdown table, the time the run took and each
# group's steal time (/proc/stat). Beside each goal of "no slower" or of a ratio close to 1 stands
# an A/A row (one command against itself in the same alternation): the run's own spread, within
# which such a goal is "met within noise". The outputs of three runs make one table with
# `tools/bench.py --combine LOG1 LOG2 LOG3`.
# QV_BENCH_RUNS (default 5) runs each; QV_BENCH_CORES=all or =2 keeps one of the two passes;
# QV_BENCH_ONLY=GROUP[,GROUP...] keeps some groups of rows of bench.py (gib, programs, age, stream,
# batch, wipe, small, memory) and skips the bench_* programs; QV_BENCH_ALL=1 adds the long rows
# that judge no goal (gpg, ccrypt, bench_container, qvn decrypt / dd, the system calls of a small
# file) and gives every long comparison its full runs (the full run about twice the default).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$QV_ROOT"

runs="${QV_BENCH_RUNS:-5}"
began=$SECONDS
# The other programs and the measuring tools: needed here only, not by the tests.
qv_install_packages --test time strace age gnupg ccrypt openssl

qv_say "building build-bench/ (Release, benchmarks)"
qv_configure build-bench -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCHMARKS=ON \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_GUI=OFF >/dev/null
qv_build build-bench

data="$QV_ROOT/build-bench/bench-data"
mkdir -p "$data"
while read -r bench; do
    if [[ -n "${QV_BENCH_ONLY:-}" ]] ||
        [[ "$(basename "$bench")" == bench_container && "${QV_BENCH_ALL:-}" != 1 ]]; then
        # (bench_container compares our file operations with the plain ones, no goal: 40 s.)
        qv_say "$bench: skipped"
        continue
    fi
    qv_say "$bench"
    if [[ "$(basename "$bench")" == bench_crypto ]]; then
        # Ours and OpenSSL's in random turns, nine times each, medians: on a shared machine a
        # neighbour's load would otherwise fall on one of them only. The rows that judge no goal
        # (each Blowfish form, MD5, the key schedules) once each, unless QV_BENCH_ALL.
        goal_rows='^Blowfish_(Ours_ProcessBlocks|OpenSSL_ecb_encrypt)$'
        filter=(--benchmark_filter="$goal_rows")
        if [[ "${QV_BENCH_ALL:-}" == 1 ]]; then filter=(); fi
        "$bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
            --benchmark_report_aggregates_only=true "${filter[@]}" \
            --benchmark_out="$data/bench_crypto.json" --benchmark_out_format=json
        if [[ "${QV_BENCH_ALL:-}" != 1 ]]; then "$bench" --benchmark_filter="-$goal_rows"; fi
    else
        "$bench"
    fi
done < <(find build-bench -type f -name 'bench_*' -perm -u+x -not -path '*/CMakeFiles/*' | sort)

crypto_json=()
[[ -z "${QV_BENCH_ONLY:-}" ]] && crypto_json=("$data/bench_crypto.json")
python3 "$QV_ROOT/tools/bench.py" "$QV_ROOT/build-bench/bin/qvn" "$data" "$runs" "${crypto_json[@]}"
qv_say "tools/bench.sh took $((SECONDS - began)) s"
