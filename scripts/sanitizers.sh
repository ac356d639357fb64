#!/usr/bin/env bash
# Builds and tests with the sanitizers: build-asan/ (AddressSanitizer, LeakSanitizer and UBSan)
# runs the unit, net, logic and reliability tests, which drive the window's logic on the fake
# window, and the cli tests, which run ravelmont-verify (built with the same sanitizers) as a
# process; build-tsan/ (ThreadSanitizer) runs the same tests but the cli ones. Prints how long
# each part took.
# Usage: scripts/sanitizers.sh [address|thread]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(address thread)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# die_after_fork=0: tests run helper programs (flock) through QProcess from a process with threads;
# without it ThreadSanitizer ends that child ("starting new threads after multi-threaded fork is
# not supported").
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=4:die_after_fork=0"

for kind in "${kinds[@]}"; do
    case $kind in
    address) dir=build-asan labels='^(unit|net|logic|reliability|cli)$' ;;
    thread) dir=build-tsan labels='^(unit|net|logic|reliability)$' ;;
    *) echo "unknown sanitizer: $kind" >&2; exit 2 ;;
    esac
    start=$(date +%s)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELMONT_SANITIZER="$kind"
    cmake --build "$dir"
    built=$(date +%s)
    (cd "$dir" && ctest --output-on-failure --timeout 1800 -L "$labels")
    done_at=$(date +%s)
    echo "$kind: build $((built - start)) s, tests $((done_at - built)) s"
done
