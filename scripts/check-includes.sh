#!/usr/bin/env bash
# Fails when a C++ file includes by a relative path upwards (#include "../"): each layer reaches the
# headers below it through its target's include directories only.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\.\./' "${files[@]}"; then
    echo "Include the header by its name: its layer's target publishes its folder." >&2
    exit 1
fi
