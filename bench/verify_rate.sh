#!/usr/bin/env bash
# ravelmont-verify at its highest pace: one pass over LINES addresses (20,000) against the demo
# service on loopback answering after LATENCY_MS (20), with --rate 1000 --threads 256, over http
# and https. Prints per scheme the lines per second reached (lines / the run's seconds from its
# JSON summary, start-up and the check before the run included) and the CPU per address (user +
# system time of the ravelmont-verify process; the service is not counted). Then, as the floor of
# the requests alone, one curl process asks the same addresses over http, 20 at a time on warm
# connections from a single thread (the same 1,000 a second at 20 ms answers), with its CPU per
# request.
# https: a throw-away CA signs the service's certificate for localhost; the program trusts only
# the system store, so the CA is appended to a copy of the system bundle that is bind-mounted over
# it in a private mount namespace (root). Run as root from the source folder:
#   bench/verify_rate.sh [BUILD_DIR] [LINES] [LATENCY_MS]
set -euo pipefail

build=${1:-build}
lines=${2:-20000}
latency=${3:-20}
bin="$(cd "$build/bin" && pwd)"
bundle=/etc/ssl/certs/ca-certificates.crt
source "$(dirname "$0")/demo_service.sh"
source "$(dirname "$0")/certificates.sh"

seq 1 "$lines" | sed 's|.*|user&@example.com|' >"$workdir/list"
make_certificates
cat "$bundle" "$workdir/ca.pem" >"$workdir/bundle.crt"

for scheme in http https; do
    if [[ $scheme == http ]]; then
        start_demo_service --latency-ms "$latency"
        wrap=()
    else
        start_demo_service --latency-ms "$latency" --tls-cert "$workdir/server.pem" --tls-key "$workdir/server.key"
        url="https://localhost:${url##*:}"
        wrap=(unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh
              "$workdir/bundle.crt" "$bundle")
    fi
    out="$workdir/out-$scheme"
    RAVELMONT_API_KEY=benchkey /usr/bin/time -f '%U %S' -o "$workdir/$scheme.time" "${wrap[@]}" \
        "$bin/ravelmont-verify" --url "$url" --rate 1000 --threads 256 --passes 1 --out "$out" --quiet --json \
        "$workdir/list" >"$workdir/$scheme.json"
    stop_demo_service
    read -r user system <"$workdir/$scheme.time"
    seconds=$(jq -r .seconds "$workdir/$scheme.json")
    valid=$(jq -r .valid "$workdir/$scheme.json")
    invalid=$(jq -r .invalid "$workdir/$scheme.json")
    unknown=$(jq -r .unknown "$workdir/$scheme.json")
    failed=$(jq -r .failedRequests "$workdir/$scheme.json")
    awk -v s="$scheme" -v n="$lines" -v t="$seconds" -v u="$user" -v y="$system" -v r=$((valid + invalid + unknown)) \
        -v f="$failed" 'BEGIN {
        printf "%-5s %d lines in %.2f s: %.1f lines/s; CPU %.2f s (user %.2f, system %.2f), %.3f ms per address; %d results, %d failed requests\n",
            s, n, t, n / t, u + y, u, y, 1000 * (u + y) / n, r, f
    }'
done

# One curl process, no threads and no result files: what the requests alone cost at this load.
start_demo_service --latency-ms "$latency"
sed "s|.*|url = \"$url/CheckEmail/benchkey/&\"\noutput = /dev/null|" "$workdir/list" >"$workdir/curl.config"
/usr/bin/time -f '%U %S %e' -o "$workdir/curl.time" \
    curl -s --parallel --parallel-max 20 --config "$workdir/curl.config" 2>/dev/null
stop_demo_service
read -r user system seconds <"$workdir/curl.time"
awk -v n="$lines" -v t="$seconds" -v u="$user" -v y="$system" 'BEGIN {
    printf "curl  %d requests in %.2f s, 20 at a time: CPU %.2f s (user %.2f, system %.2f), %.3f ms per request\n",
        n, t, u + y, u, y, 1000 * (u + y) / n
}'
