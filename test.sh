#!/usr/bin/env bash
# Installs what the project needs, builds into build/ and runs every test. In CI (CI=true), or
# with RAVELMONT_ASAN=1, the tests on the fake window then run again in the ASan+UBSan build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/check-format.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
(cd build && ctest --output-on-failure --timeout 900 -j2)
if [ "${CI:-}" = true ] || [ "${RAVELMONT_ASAN:-}" = 1 ]; then
    ./scripts/sanitizers.sh address
fi
