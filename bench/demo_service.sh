# Sourced by the bench scripts: a temporary folder ($workdir, removed at the end) and the demo
# service on a free loopback port, with the options given, its log in $workdir/service.log. Sets
# url; stop_demo_service ends it. Needs bin (the build's bin folder).
workdir=$(mktemp -d)
service_pid=
# Ends the background process whose id is given, if any, and waits for it.
stop_process() {
    [[ -n $1 ]] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
stop_demo_service() {
    stop_process "$service_pid"
    service_pid=
}
cleanup() {
    stop_demo_service
    rm -rf "$workdir"
}
trap cleanup EXIT

start_demo_service() {
    "$bin/ravelmont-demo-service" --port 0 "$@" >"$workdir/port" 2>"$workdir/service.log" &
    service_pid=$!
    for _ in $(seq 100); do
        grep -q '^listening on' "$workdir/port" && break
        sleep 0.1
    done
    url="http://127.0.0.1:$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$workdir/port")"
}
