#!/usr/bin/env bash
# The world's speed: spawn and border crossing in Node beside the plain build
# of the same rules, then a world start in headless Chromium served by the
# release launcher, and the long-play flight (memory per simulated minute).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
node client/bench/spawn-bench.mjs
BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/world-start-bench.mjs
BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/long-play-bench.mjs
