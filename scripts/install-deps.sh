#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test Tolva.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format ccache
  libglib2.0-dev-bin libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libsodium-dev libcurl4-openssl-dev libssl-dev libasio-dev nlohmann-json3-dev libxss-dev
  # the control-plane service
  libboost-dev libsqlite3-dev libnats-dev libpq-dev
  # the real NATS and PostgreSQL servers of the tests of several replicas
  nats-server postgresql
  # tests and stand-ins
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # fuzzing (libFuzzer and the sanitizer runtimes of clang)
  clang libclang-rt-14-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  chromium procps curl ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund)
fi
