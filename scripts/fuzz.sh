#!/usr/bin/env bash
# Fuzzes one HTTP connection (parser, limits, serving rules) with libFuzzer.
#   scripts/fuzz.sh [SECONDS]     default 600
# New inputs go to a scratch folder; a crash is written into the saved corpus
# (launcher/fuzz/corpus/crash-*), which the test build replays from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
scripts/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target connection_fuzzer
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/fuzz/launcher/fuzz/connection_fuzzer "$scratch" launcher/fuzz/corpus \
  -dict=launcher/fuzz/http.dict -max_len=80000 -max_total_time="$seconds" \
  -artifact_prefix=launcher/fuzz/corpus/ -print_final_stats=1
