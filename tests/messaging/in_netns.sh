#!/bin/sh
# Runs a test in two fresh network namespaces joined by a veth pair, never in
# the machine's own: station A (192.0.2.1/24, the test's namespace) and
# station B (192.0.2.2/24), reachable through the file named by QUENBY_PEER_NETNS.
set -eu
if [ "${QUENBY_IN_TEST_NETNS:-}" != 1 ]; then
    QUENBY_IN_TEST_NETNS=1 exec unshare --net --mount --propagation private sh "$0" "$@"
fi
peer=$(mktemp /tmp/quenby-peer-netns.XXXXXX)
cleanup() { umount "$peer" 2>/dev/null || true; rm -f "$peer"; }
trap cleanup EXIT
unshare --net="$peer" true
ip link set lo up
nsenter --net="$peer" ip link set lo up
nsenter --net="$peer" ip link add qb type veth peer name qa netns $$
ip addr add 192.0.2.1/24 brd + dev qa
ip link set qa up
nsenter --net="$peer" ip addr add 192.0.2.2/24 brd + dev qb
nsenter --net="$peer" ip link set qb up
QUENBY_PEER_NETNS=$peer QUENBY_TEST_NETNS=$(readlink /proc/self/ns/net) "$@"
