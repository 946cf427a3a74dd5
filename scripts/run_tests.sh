#!/usr/bin/env bash
# Builds everything and runs every test: unit (CTest), integration (pytest against the
# real programs and peers) and browser (Playwright with Debian's chromium).
# Usage: scripts/run_tests.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
JOBS=${JOBS:-$(nproc)}
start=$(date +%s)
stage() { echo "== $* (at $(( $(date +%s) - start )) s)"; }

# Release: debug information costs a third of the build time; BUILD_TYPE=RelWithDebInfo
# brings it back for a debugging session.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

stage "unit tests"
ctest --test-dir "$BUILD" -L unit --output-on-failure -j "$JOBS"

stage "integration tests"
# Debian's interpreter carries netmiko, paramiko, aiosmtpd and pytest; another python3
# may come first on PATH.
VELMORA_BUILD_DIR="$ROOT/$BUILD" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/integration

if [ -f tests/browser/run.mjs ]; then
  stage "browser tests"
  VELMORA_BUILD_DIR="$ROOT/$BUILD" node tests/browser/run.mjs
fi
stage "all tests passed"
