#!/usr/bin/env bash
# ravelmont-verify's start-up over a long list: the seconds from the program's start to its first
# verification request (the quota check before it included), and the peak resident memory of the
# process at that moment, for a fresh run and for --resume. The list has LINES lines (a header and
# "N<i>,user<i>@example.com,x"); for --resume the first 90 % of them are answered in
# validResults.csv (and allResults.csv) of a folder without a journal, which the first --resume
# reads once to start the journal; a second --resume then decides from that journal. The first
# request is seen in the demo service's log; the program's peak RSS (VmHWM) is read then, and it
# is stopped with SIGTERM (a background job of a script ignores SIGINT, and so does the program
# then). Run from the source folder:
#   bench/startup_bench.sh [BUILD_DIR] [LINES...]        (default: build 100000 1000000)
set -euo pipefail

build=${1:-build}
shift || true
(($# > 0)) || set -- 100000 1000000
sizes=("$@")
bin="$(cd "$build/bin" && pwd)"
source "$(dirname "$0")/demo_service.sh"
start_demo_service

# Seconds from $3 (date +%s.%N) until the service logs a verification request after its log had
# $1 lines; the program's pid in $2.
first_request() {
    local before=$1 pid=$2 start=$3
    while kill -0 "$pid" 2>/dev/null; do
        if awk -v from="$before" 'NR > from && /^GET \/CheckEmail\/[^ ]*\/user/ { found = 1; exit } END { exit !found }' \
            "$workdir/service.log"; then
            echo "$(date +%s.%N) - $start" | bc
            return
        fi
        sleep 0.01
    done
    echo "ended before a request"
}

# One start-up: prints "seconds, peak MB".
measure() {
    local out=$1
    shift
    local before start pid seconds peak
    before=$(wc -l <"$workdir/service.log")
    start=$(date +%s.%N)
    RAVELMONT_API_KEY=benchkey "$bin/ravelmont-verify" --url "$url" --passes 1 --quiet --out "$out" "$@" "$workdir/list" &
    pid=$!
    seconds=$(first_request "$before" "$pid" "$start")
    peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    printf '%.2f s, %.0f MB\n' "$seconds" "$(echo "$peak / 1024" | bc -l)"
}

for lines in "${sizes[@]}"; do
    answered=$((lines / 10 * 9))
    awk -v n="$lines" 'BEGIN { print "Name,Email,Note"; for (i = 1; i < n; ++i) printf "N%d,user%d@example.com,x\n", i, i }' \
        >"$workdir/list"
    echo "$lines lines, fresh run: $(measure "$workdir/fresh")"
    rm -rf "$workdir/fresh"
    mkdir -p "$workdir/resume"
    awk -v n="$answered" 'BEGIN { printf "Name,Email,Result,Note\r\n"; for (i = 1; i < n; ++i) printf "n%d,user%d@example.com,250,x\r\n", i, i }' \
        >"$workdir/resume/validResults.csv"
    cp "$workdir/resume/validResults.csv" "$workdir/resume/allResults.csv"
    echo "$lines lines, --resume, $answered answered in the result files: $(measure "$workdir/resume" --resume)"
    echo "$lines lines, --resume, $answered answered in the journal: $(measure "$workdir/resume" --resume)"
    rm -rf "$workdir/resume"
done
