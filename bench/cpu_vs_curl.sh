#!/usr/bin/env bash
# CPU seconds per verified address, in one run over the same addresses and the same demo service on
# loopback, 10 requests at a time: the window program's pass (window_run_bench, real window
# offscreen), the command-line verifier (ravelmont-verify, one pass) and `xargs -P 10 curl`.
# Prints a row each and the ratios to curl. CPU = user + system time of that process and its
# children (the service is not counted).
#   bench/cpu_vs_curl.sh [BUILD_DIR] [LINES] [LATENCY_MS]
set -euo pipefail

build=${1:-build}
lines=${2:-2000}
latency=${3:-20}
bin="$build/bin"
source "$(dirname "$0")/demo_service.sh"
start_demo_service --latency-ms "$latency"

# The same addresses the window bench makes: user1@example.com ... userN@example.com.
seq 1 "$lines" | sed 's|.*|user&@example.com|' >"$workdir/list"
sed "s|^|$url/CheckEmail/benchkey/|" "$workdir/list" >"$workdir/urls"

QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%U %S' -o "$workdir/window.time" \
    "$bin/window_run_bench" pass http --threads 10 --lines "$lines" --url "$url" 2>/dev/null
mkdir "$workdir/out"
RAVELMONT_API_KEY=benchkey /usr/bin/time -f '%U %S' -o "$workdir/cli.time" \
    "$bin/ravelmont-verify" --url "$url" --threads 10 --passes 1 --attempts 1 --out "$workdir/out" --quiet \
    "$workdir/list"
/usr/bin/time -f '%U %S' -o "$workdir/curl.time" \
    xargs -P 10 -n 1 curl -s -o /dev/null <"$workdir/urls"

recorded=$(cat "$workdir"/out/{valid,invalid,unknown}Results.csv 2>/dev/null | wc -l)
read -r wu ws <"$workdir/window.time"
read -r vu vs <"$workdir/cli.time"
read -r ku ks <"$workdir/curl.time"
awk -v wu="$wu" -v ws="$ws" -v vu="$vu" -v vs="$vs" -v ku="$ku" -v ks="$ks" -v n="$lines" -v r="$recorded" 'BEGIN {
    w = wu + ws; v = vu + vs; k = ku + ks
    printf "%d addresses, 10 at a time (ravelmont-verify recorded %d results)\n", n, r
    printf "window program:   %6.2f s CPU (%.2f ms per address), / curl %.2f\n", w, 1000 * w / n, w / k
    printf "ravelmont-verify: %6.2f s CPU (%.2f ms per address), / curl %.2f\n", v, 1000 * v / n, v / k
    printf "xargs -P 10 curl: %6.2f s CPU (%.2f ms per address)\n", k, 1000 * k / n
}'
