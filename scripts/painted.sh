# Sourced by bash scripts that start the window with Qt's painting logged
# (QT_LOGGING_RULES=qt.widgets.painting=true) in the background, its process
# id in $program.
#
# painted LOG PATTERN...: waits up to 60 s until the log holds every pattern,
# then ends the program and clears $program. Fails, showing the log without
# the painting lines, when a pattern never came or the program ended first.
painted() {
    local log=$1 patterns=("${@:2}") pattern seen
    for _ in $(seq 600); do
        seen=1
        for pattern in "${patterns[@]}"; do
            grep -q "$pattern" "$log" || seen=0
        done
        ((seen)) && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=
    ((seen)) || grep -v '^qt\.widgets\.painting' "$log" >&2 || true
    ((seen))
}
