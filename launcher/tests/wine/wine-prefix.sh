#!/usr/bin/env bash
# start PREFIX: make the Wine prefix if needed and keep a Wine server running on it.
# stop PREFIX: end that server and every Wine process on the prefix.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case $action in
  start)
    mkdir -p "$WINEPREFIX"
    # The server and the services that wineboot starts outlive this script: they
    # must not hold the test runner's output open.
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
