#!/usr/bin/env bash
# Builds the native and the Windows release executables and compares their size
# and their start-to-first-answer time (the Windows one under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in release windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
node launcher/bench/windows-bench.mjs build/release/launcher/blokkit build/windows/launcher/blokkit.exe
