#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time.
# Inputs that add coverage are kept in build-fuzz/corpus/<target>/ (seeded from tests/fuzz/corpus/);
# an input that crashes a target is saved in tests/fuzz/regressions/<target>/, where the replay
# tests (ctest -L fuzz in build-fuzz/) run it from then on.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(address_fuzz text_decode_fuzz quota_fuzz ini_fuzz)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRAVELMONT_FUZZ=ON
cmake --build build-fuzz --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    regressions=tests/fuzz/regressions/$target
    mkdir -p "$corpus" "$regressions"
    cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
    echo "== $target: ${seconds} s"
    if ! build-fuzz/bin/"$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$regressions"/ "$corpus" 2>build-fuzz/"$target".log; then
        failed+=("$target")
        tail -n 40 build-fuzz/"$target".log
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+ +DONE' build-fuzz/"$target".log || true
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Crashes found by: ${failed[*]}; inputs saved under tests/fuzz/regressions/" >&2
    exit 1
fi
(cd build-fuzz && ctest --output-on-failure -L fuzz)
