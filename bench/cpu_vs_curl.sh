#!/usr/bin/env bash
# CPU seconds per verified address: the client's pass (window_run_bench) against `xargs -P 10 curl`
# over the same addresses and the same demo service on loopback. Prints both and their ratio.
#   bench/cpu_vs_curl.sh [BUILD_DIR] [LINES] [LATENCY_MS]
set -euo pipefail

build=${1:-build}
lines=${2:-2000}
latency=${3:-20}
bin="$build/bin"
workdir=$(mktemp -d)
service_pid=
cleanup() {
    [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

"$bin/ravelmont-demo-service" --port 0 --latency-ms "$latency" >"$workdir/port" 2>/dev/null &
service_pid=$!
for _ in $(seq 100); do
    grep -q '^listening on' "$workdir/port" && break
    sleep 0.1
done
url="http://127.0.0.1:$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$workdir/port")"

# The same addresses the bench makes: user1@example.com ... userN@example.com.
seq 1 "$lines" | sed "s|.*|$url/CheckEmail/benchkey/user&@example.com|" >"$workdir/urls"

QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%U %S' -o "$workdir/client.time" \
    "$bin/window_run_bench" pass http --threads 10 --lines "$lines" --url "$url" 2>/dev/null
/usr/bin/time -f '%U %S' -o "$workdir/curl.time" \
    xargs -P 10 -n 1 curl -s -o /dev/null <"$workdir/urls"

read -r cu cs <"$workdir/client.time"
read -r ku ks <"$workdir/curl.time"
awk -v cu="$cu" -v cs="$cs" -v ku="$ku" -v ks="$ks" -v n="$lines" 'BEGIN {
    c = cu + cs; k = ku + ks
    printf "client: %.2f s CPU (%.2f ms per address)\n", c, 1000 * c / n
    printf "curl:   %.2f s CPU (%.2f ms per address)\n", k, 1000 * k / n
    printf "client / curl: %.2f\n", c / k
}'
