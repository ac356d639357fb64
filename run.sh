#!/usr/bin/env bash
# Installs what the project needs, builds it, starts the demo verification service on
# 127.0.0.1 and starts the program from its own folder.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

bin="$PWD/build/bin"
port="${RAVELMONT_DEMO_PORT:-8089}"
demo_key="demo-key-0000"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found; run it under a virtual one: xvfb-run -a -s '-screen 0 1024x768x24' ./run.sh"
    exit 1
fi

service_pid=""
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "Port $port is in use; not starting the demo service (set RAVELMONT_DEMO_PORT to choose another)."
else
    "$bin/ravelmont-demo-service" --port "$port" --keys "$demo_key:5000" 2>"$bin/demo-service.log" &
    service_pid=$!
    trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null' EXIT
    echo "Demo service on http://127.0.0.1:$port (log: $bin/demo-service.log)"
fi

# Point a first start at the demo service; an existing settings file is left alone. The program
# stores the key protected at its next save.
if [ ! -e "$bin/Tessaline.ini" ]; then
    printf '[Parameters]\r\nUnknownRetries=3\r\nMaxthreads=10\r\nReadTimeout=200\r\nAPIUrl=http://127.0.0.1:%s\r\nAPIKey=%s\r\nRequestRetries=1\r\n' \
        "$port" "$demo_key" >"$bin/Tessaline.ini"
fi

echo "Sample list to import: $PWD/samples/addresses.csv"
cd "$bin"
./Tessaline
