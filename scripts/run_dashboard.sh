#!/usr/bin/env bash
# Builds the system and runs it on its defaults with a data folder inside the checkout.
# As root the programs take their standard ports (51455, 514, 162); otherwise the syslog
# receiver and the dashboard's trap receiver move to unprivileged ports.
# Usage: scripts/run_dashboard.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

export PROGRAMDATA=${PROGRAMDATA:-$(pwd)/run-data}
mkdir -p "$PROGRAMDATA"
if [ "$(id -u)" -ne 0 ]; then
  export VELMORA_SYSLOG_PORT=${VELMORA_SYSLOG_PORT:-5514}
  export VELMORA_TRAP_PORT=${VELMORA_TRAP_PORT:-1162}
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM
echo "Data folder: $PROGRAMDATA/Velmora"
# The dashboard creates the databases; the other two start once it answers.
"$BUILD/bin/dashboard" & pids+=($!)
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:${VELMORA_HTTP_PORT:-51455}/login" && break
  sleep 0.2
done
"$BUILD/bin/syslog-receiver" & pids+=($!)
"$BUILD/bin/backup-scheduler" & pids+=($!)
wait "${pids[0]}"
