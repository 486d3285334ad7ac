#!/usr/bin/env bash
# Starts a built program under a real X server (Xvfb, on a display it finds
# free), waits, and saves a screenshot of the whole screen, or of one window.
# Runs in a network namespace of its own, so that nothing the program sends
# leaves the machine. Needs Xvfb, ImageMagick's import and, for actions and
# windows, xdotool (scripts/install-deps.sh installs them).
# Usage: scripts/screenshot.sh OUT.png PROGRAM [ARGS...]
# SCREENSHOT_DELAY (seconds, default 3) is the wait before the shot;
# SCREENSHOT_ACTIONS, a shell command (xdotool, say), runs after the wait with
# DISPLAY set, and the shot follows it; SCREENSHOT_WINDOW, a pattern of a
# window title (xdotool search --name), shoots that visible window alone.
set -euo pipefail
if [[ ${QUENBY_SCREENSHOT_NETNS:-} != 1 ]]; then
    QUENBY_SCREENSHOT_NETNS=1 exec unshare --net --map-root-user "$0" "$@"
fi
out=$1; shift
display_file=$(mktemp)
exec 3>"$display_file"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill "$xvfb" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$display_file")
QT_QPA_PLATFORM=xcb "$@" &
program=$!
sleep "${SCREENSHOT_DELAY:-3}"
if [[ -n ${SCREENSHOT_ACTIONS:-} ]]; then
    bash -c "$SCREENSHOT_ACTIONS"
fi
window=root
if [[ -n ${SCREENSHOT_WINDOW:-} ]]; then
    window=$(timeout 10 xdotool search --sync --onlyvisible --name "$SCREENSHOT_WINDOW" | tail -1)
fi
import -window "$window" "$out"
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
echo "screenshot.sh: $out"
