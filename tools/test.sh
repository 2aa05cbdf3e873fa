#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and runs every test twice (build/, and build-asan/ with
# AddressSanitizer and UndefinedBehaviorSanitizer), checks the installation and the Debian packages
# of build/ (tools/check_install.sh), runs the container, jobs and cli tests under
# ThreadSanitizer (build-tsan/), then builds the fuzz targets with clang in build-fuzz/ and
# runs them for QV_FUZZ_SECONDS (default 60) in all. Exits non-zero on any failure; every
# stage runs even when an earlier one failed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$QV_ROOT"

fuzz_seconds="${QV_FUZZ_SECONDS:-60}"
failed=()

qv_install_packages --test
qv_generate_test_locale

run_ctest() {
    (cd "$1" && ctest --output-on-failure -j "$QV_JOBS")
}

stage_normal() {
    qv_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=ON || return 1
    qv_build build || return 1
    run_ctest build
}

stage_install() {
    [[ -f build/CMakeCache.txt ]] || { echo "build/ was not configured" >&2; return 1; }
    tools/check_install.sh build
}

stage_sanitizers() {
    qv_configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON || return 1
    qv_build build-asan || return 1
    ASAN_OPTIONS="abort_on_error=1:halt_on_error=1:detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$QV_ROOT/tools/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        run_ctest build-asan
}

# The tests of the folders that run threads (tests/container: the pool, files and streams;
# tests/jobs: the jobs and their work ahead; tests/cli: qvn in process and as the binary, also
# built with ThreadSanitizer) under ThreadSanitizer, GUI off; the first report ends the test.
# ThreadSanitizer makes mlock a no-op (it returns success and locks nothing), so the two tests
# that look at locked pages cannot see them there: they are left out of this stage only.
tsan_filter='-KeyBuffer.KeepsOnlyTheKeyBytesLocked:CipherJobTest.KeyMaterialIsLockedForTheJobOnly'

stage_tsan() {
    qv_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=ON \
        -DQV_BUILD_GUI=OFF \
        -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread || return 1
    qv_build build-tsan || return 1
    local status=0 area log=build-tsan/ctest.log
    : >"$log"
    for area in container jobs cli; do
        (cd "build-tsan/tests/$area" && GTEST_FILTER="$tsan_filter" \
            TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            ctest --output-on-failure --no-tests=error -j "$QV_JOBS") 2>&1 | tee -a "$log" || status=1
    done
    if [[ $status -ne 0 ]]; then
        if grep -q 'WARNING: ThreadSanitizer' "$log"; then
            qv_say "ThreadSanitizer reported a data race (or another thread error): see its report above"
        else
            qv_say "tests failed under ThreadSanitizer without a report of it: see the failures above"
        fi
    fi
    return $status
}

# Four fuzz targets, each from the corpus made at build time; what they find goes to
# build-fuzz/found/TARGET. qv_fuzz_codec (the codec in memory, inputs up to 512 bytes) has half of the
# seconds; qv_fuzz_engine (file at 1 and 3 threads against stream, from the larger corpus) and
# qv_fuzz_batch (a few files through the job with the work ahead) a quarter each, and
# qv_fuzz_age (age files through the engine: a file at one and three threads against a stream) a
# quarter more. Each target's runs a second are printed.
run_fuzz_target() {
    local target="$1" seconds="$2" max_len="$3" corpus="$4" log
    shift 4
    log="build-fuzz/$target.log"
    mkdir -p "build-fuzz/found/$target"
    ASAN_OPTIONS="abort_on_error=1:halt_on_error=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
            -max_len="$max_len" -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/" "$@" \
            "build-fuzz/found/$target" "$corpus" >"$log" 2>&1
    local status=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    qv_say "fuzz $target: ${runs:-?} runs in $seconds s, $(( ${runs:-0} / (seconds > 0 ? seconds : 1) )) runs a second"
    if [[ $status -ne 0 ]]; then tail -40 "$log" >&2; return 1; fi
}

stage_fuzz() {
    qv_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DQV_BUILD_GUI=OFF -DQV_BUILD_TESTS=OFF || return 1
    qv_build build-fuzz qv_fuzz_codec qv_fuzz_engine qv_fuzz_batch qv_fuzz_age || return 1
    mkdir -p build-fuzz/artifacts
    local half=$(( (fuzz_seconds + 1) / 2 )) quarter=$(( (fuzz_seconds + 3) / 4 )) failed_targets=0
    # (The codec target without the entropic schedule: its bookkeeping of the Blowfish loops'
    # many counters would cost more than the runs themselves.)
    run_fuzz_target qv_fuzz_codec "$half" 512 build-fuzz/fuzz/corpus -entropic=0 || failed_targets=1
    run_fuzz_target qv_fuzz_engine "$quarter" 9000 build-fuzz/fuzz/corpus-large || failed_targets=1
    run_fuzz_target qv_fuzz_batch "$quarter" 4096 build-fuzz/fuzz/corpus || failed_targets=1
    # The age format's parser and payload, read whole and in small steps (a quarter more).
    run_fuzz_target qv_fuzz_age "$quarter" 140000 build-fuzz/fuzz/corpus-age || failed_targets=1
    return $failed_targets
}

for stage in normal install sanitizers tsan fuzz; do
    qv_say "stage: $stage"
    start=$SECONDS
    if "stage_$stage"; then
        qv_say "stage $stage passed ($((SECONDS - start)) s)"
    else
        qv_say "stage $stage FAILED ($((SECONDS - start)) s)"
        failed+=("$stage")
    fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
    qv_say "FAILED: ${failed[*]}"
    exit 1
fi
qv_say "all stages passed"
