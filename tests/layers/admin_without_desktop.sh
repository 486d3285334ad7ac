#!/bin/sh
# quenby-admin on a machine without a desktop: no GUI library of Qt among the
# libraries it needs or loads, and it works with no display and no platform
# plugin chosen.
# Usage: admin_without_desktop.sh QUENBY_ADMIN
set -eu
admin="$1"
gui='libQt6(Gui|Widgets|DBus|OpenGL)'
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

if ldd "$admin" | grep -E "$gui"; then
    echo "quenby-admin links a GUI library (above)" >&2
    exit 1
fi

for command in init list; do
    # LD_DEBUG lists every library the loader opens, those opened later too.
    if ! env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LD_DEBUG=files \
        "$admin" --data-folder "$folder" "$command" >"$folder/out" 2>"$folder/loader"; then
        grep -v '^ *[0-9]*:' "$folder/loader" >&2 || true
        echo "quenby-admin $command failed without a display" >&2
        exit 1
    fi
    if grep -E "file=[^ ]*$gui" "$folder/loader"; then
        echo "quenby-admin $command loaded a GUI library (above)" >&2
        exit 1
    fi
done
test -s "$folder/gages.mdb" && test -s "$folder/checkedout.mdb"
echo "quenby-admin runs without a desktop"
