#!/usr/bin/env bash
# Builds the release launcher and compares its serving with nginx under wrk.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for p in nginx-light wrk; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null; }
done
cmake --preset release >/dev/null
cmake --build --preset release
node launcher/bench/serve-bench.mjs build/release/launcher/blokkit build/release/content/tree/web
