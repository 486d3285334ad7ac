#!/bin/sh
# Runs a test in a network namespace of its own. As root no user namespace is
# made, so that the test may run the server's commands as its user; others
# keep their own user id inside (the server refuses to run as root).
set -eu
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net "$@"
fi
exec unshare --net --map-current-user "$@"
