#!/usr/bin/env bash
# Renders the PNG icons from quenby.svg; run after changing the drawing and
# commit the results. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
    rsvg-convert --width "$size" --height "$size" quenby.svg --output "quenby-$size.png"
done
