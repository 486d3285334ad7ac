#!/usr/bin/env bash
# Starts a built program under a real X server (Xvfb), waits, and saves a
# screenshot of the whole screen. Usage: scripts/screenshot.sh OUT.png PROGRAM [ARGS...]
set -euo pipefail
out=$1; shift
export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
sleep 1
QT_QPA_PLATFORM=xcb "$@" &
program=$!
sleep "${SCREENSHOT_DELAY:-3}"
import -window root "$out"
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
