#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice (build/, and build-asan/ with
# AddressSanitizer and UndefinedBehaviorSanitizer), checks the installation and the Debian package
# of build/ (tools/check_install.sh), then builds the fuzz target with clang in build-fuzz/ and
# runs it for QV_FUZZ_SECONDS (default 60). Exits non-zero on any failure; every
# stage runs even when an earlier one failed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$QV_ROOT"

fuzz_seconds="${QV_FUZZ_SECONDS:-60}"
failed=()

qv_install_packages

run_ctest() {
    (cd "$1" && ctest --output-on-failure -j "$QV_JOBS")
}

stage_normal() {
    qv_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF || return 1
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

# A few small containers under the fuzz target's password, made with the qvn of build/.
seed_corpus() {
    local corpus="$1" qvn="build/bin/qvn" scratch n
    [[ -x "$qvn" ]] || return 0
    scratch="$(mktemp -d)"
    printf 'fuzzpassword\n' > "$scratch/pw"
    for n in 0 1 7 8 9 100 4017; do
        head -c "$n" /dev/urandom > "$scratch/seed$n"
        "$qvn" encrypt -q -f -p "$scratch/pw" "$scratch/seed$n" && cp "$scratch/seed$n.qvn" "$corpus/"
    done
    rm -rf "$scratch"
}

stage_fuzz() {
    qv_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DQV_BUILD_GUI=OFF -DQV_BUILD_TESTS=OFF || return 1
    qv_build build-fuzz qv_fuzz_decrypt || return 1
    local corpus="build-fuzz/corpus" artifacts="build-fuzz/artifacts"
    mkdir -p "$corpus" "$artifacts"
    [[ -n "$(ls -A "$corpus")" ]] || seed_corpus "$corpus"
    local fuzzer
    fuzzer="$(find build-fuzz -type f -name qv_fuzz_decrypt -perm -u+x | head -n 1)"
    [[ -n "$fuzzer" ]] || { echo "qv_fuzz_decrypt was not built" >&2; return 1; }
    ASAN_OPTIONS="abort_on_error=1:halt_on_error=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
}

for stage in normal install sanitizers fuzz; do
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
