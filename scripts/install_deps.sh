#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent; run as root (or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git
  # libraries
  libsqlite3-dev libpcre2-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing
  clang-14 libclang-rt-14-dev
  # runtime tools
  libarchive-tools sqlite3 python3 iproute2 procps psmisc curl
  # test peers and black-box tests
  python3-pytest python3-requests python3-netmiko python3-paramiko python3-aiosmtpd
  snmpd snmp snmpsim openssl bsdutils rsyslog
  # benches: wrk drives the dashboard, libsnmp-dev builds the SNMP library reference
  wrk libsnmp-dev
  # the trap benchmark feeds the same stream to net-snmp's trap daemon
  snmptrapd
  # browser tests
  chromium
)
# Node.js may come from another repository with npm bundled; only ask Debian when absent.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The packaged trap daemon would hold UDP 162, the dashboard's trap port; the trap benchmark
# starts its own.
if [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now snmptrapd.socket snmptrapd.service >/dev/null 2>&1 || true
fi

if [ -f package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
