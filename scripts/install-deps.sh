#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, as root:
# Debian's packages that are missing, then the npm packages of package-lock.json.
#   scripts/install-deps.sh        everything for building and testing
#   scripts/install-deps.sh play   only what building and playing need
#   scripts/install-deps.sh fuzz   everything, and clang with libFuzzer
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build          # the launcher
  libboost-dev libgtest-dev      # its HTTP library and its tests
  nodejs npm                     # the content tree and the pages
  util-linux                     # prlimit, for a launcher test
  chromium                       # the browser the launcher opens
)
# The Windows executable and its tests under Wine.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64)
[[ ${1:-} == play ]] || packages+=("${windows_packages[@]}")
# The fuzzer: clang and its runtime with libFuzzer.
[[ ${1:-} != fuzz ]] || packages+=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  # A newer Node.js from elsewhere serves as well as Debian's.
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' driver needs Node.js 20 or newer.
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
  { echo "Node.js 20 or newer is needed; this machine has $(node --version)." >&2; exit 1; }

npm ci --no-audit --no-fund --loglevel=error
