#!/usr/bin/env bash
# Builds the launcher and starts the game: it serves the pages on a free
# loopback port and opens them in a browser window. Ctrl-C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh play
cmake --preset release >/dev/null
cmake --build --preset release
if ((EUID == 0)); then
  echo "Note: Chromium does not start as root; open the address of the log line in a browser." >&2
fi
exec build/release/launcher/blokkit
