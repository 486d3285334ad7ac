#!/bin/sh
# Builds the mailslot fuzzer with clang and runs it for a bounded time.
# Usage: run_fuzz.sh BUILD_DIR [SECONDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../src"
out="$1"
seconds="${2:-20}"
command -v clang++ >/dev/null || { echo "clang++ is needed to build the fuzzer (Debian package clang)" >&2; exit 1; }
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" "$here/mailslot_fuzz.cpp" "$src/messaging/MailslotCodec.cpp" \
    "$src/messaging/MailslotFrame.cpp" -o "$out/mailslot_fuzz"
# New inputs go to a scratch folder; the checked-in corpus is only read.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$out"
"$out/mailslot_fuzz" -max_total_time="$seconds" -print_final_stats=1 "$work" "$here/corpus/datagram"
