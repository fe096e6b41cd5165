#!/usr/bin/env bash
# Installs what is missing, builds and starts Tolva. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Tolva under Xvfb (virtual display; nothing will be visible)." >&2
  exec xvfb-run -a dbus-run-session -- build/src/lib/platform/gtk/tolva "$@"
fi
exec build/src/lib/platform/gtk/tolva "$@"
