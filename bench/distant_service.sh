#!/usr/bin/env bash
# ravelmont-verify against a distant service: the demo service answering after LATENCY_MS (20)
# behind a delay link the script starts (bench/delay_link: each chunk held DELAY_MS (25) each way,
# a connection's first chunk one round trip more), LINES (500) addresses, --threads 10 --rate 100,
# over http and https (--cacert with a throw-away CA). Prints per scheme the pass's pace (lines a
# second from "Here we GO" to the end, against the rate), the connections the link passed on (the
# check of the service included) and the CPU per address of the ravelmont-verify process.
#   bench/distant_service.sh [BUILD_DIR] [LINES] [LATENCY_MS] [DELAY_MS] [DELAY_LINK]
# DELAY_LINK: the delay_link program (default BUILD_DIR/bin/delay_link), so that an older build
# without one can be measured too.
set -euo pipefail

build=${1:-build}
lines=${2:-500}
latency=${3:-20}
delay=${4:-25}
bin="$(cd "$build/bin" && pwd)"
link_bin=${5:-$bin/delay_link}
rate=100
source "$(dirname "$0")/demo_service.sh"
link_pid=
stop_link() {
    stop_process "$link_pid"
    link_pid=
}
trap 'stop_link; cleanup' EXIT

source "$(dirname "$0")/certificates.sh"
make_certificates
seq 1 "$lines" | sed 's|.*|user&@example.com|' >"$workdir/list"

# Seconds since the epoch of a log line's time stamp.
stamp() { date -d "$(cut -d' ' -f1 <<<"$1")" +%s.%N; }

for scheme in http https; do
    tls=()
    [[ $scheme == https ]] && tls=(--tls-cert "$workdir/server.pem" --tls-key "$workdir/server.key")
    start_demo_service --latency-ms "$latency" "${tls[@]}"
    service_port=${url##*:}
    "$link_bin" "$service_port" "$delay" >"$workdir/link" &
    link_pid=$!
    for _ in $(seq 100); do
        grep -q '^listening on' "$workdir/link" && break
        sleep 0.1
    done
    link_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$workdir/link")
    host=127.0.0.1
    [[ $scheme == https ]] && host=localhost
    rm -f "$workdir/log"
    RAVELMONT_API_KEY=benchkey /usr/bin/time -f '%U %S' -o "$workdir/time" "$bin/ravelmont-verify" \
        --url "$scheme://$host:$link_port" --cacert "$workdir/ca.pem" --threads 10 --rate "$rate" --passes 1 \
        --out "$workdir/out-$scheme" --log "$workdir/log" --quiet --json "$workdir/list" >"$workdir/json"
    stop_link
    connections=$(sed -n 's/^connections //p' "$workdir/link")
    stop_demo_service
    go=$(stamp "$(grep -m1 'Here we GO' "$workdir/log")")
    end=$(stamp "$(grep -m1 'Verification completed!' "$workdir/log")")
    read -r user system <"$workdir/time"
    awk -v s="$scheme" -v n="$lines" -v a="$go" -v b="$end" -v r="$rate" -v u="$user" -v y="$system" \
        -v c="$connections" -v f="$(jq -r .failedRequests "$workdir/json")" 'BEGIN {
        t = b - a
        printf "%-5s %d lines in %.2f s: %.1f lines/s, pace %.3f; %d connections; CPU %.2f s, %.3f ms per address; %d failed requests\n",
            s, n, t, n / t, n / t / r, c, u + y, 1000 * (u + y) / n, f
    }'
done
