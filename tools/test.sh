#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice (build/, and build-asan/ with
# AddressSanitizer and UndefinedBehaviorSanitizer), checks the installation and the Debian packages
# of build/ (tools/check_install.sh), then builds the fuzz target with clang in build-fuzz/ and
# runs it for QV_FUZZ_SECONDS (default 60). Exits non-zero on any failure; every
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

# The fuzz targets start from the corpus made at build time (build-fuzz/fuzz/corpus: containers
# across the chunk boundaries and past the size from which a file's blocks are spread over the
# threads); what they find goes to build-fuzz/found. Inputs may grow to 300000 bytes, past one
# I/O piece and that size. The
# seconds are shared: half for the file target, half for the one that decrypts from memory.
stage_fuzz() {
    qv_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DQV_BUILD_GUI=OFF -DQV_BUILD_TESTS=OFF || return 1
    qv_build build-fuzz qv_fuzz_decrypt qv_fuzz_decrypt_stream || return 1
    local artifacts="build-fuzz/artifacts" target
    mkdir -p "$artifacts"
    for target in qv_fuzz_decrypt qv_fuzz_decrypt_stream; do
        mkdir -p "build-fuzz/found/$target"
        ASAN_OPTIONS="abort_on_error=1:halt_on_error=1" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
            "build-fuzz/fuzz/$target" -max_total_time="$(( (fuzz_seconds + 1) / 2 ))" -timeout=20 \
                -rss_limit_mb=2048 -max_len=300000 -print_final_stats=1 \
                -artifact_prefix="$artifacts/" "build-fuzz/found/$target" build-fuzz/fuzz/corpus \
            || return 1
    done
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
