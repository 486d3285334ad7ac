#!/bin/sh
# Runs a test in fresh network namespaces, never in the machine's own: station
# A (192.0.2.1/24, the test's namespace) and station B (192.0.2.2/24) joined by
# a veth pair, B reachable through the file named by QUENBY_PEER_NETNS. With
# --third-station, station C joins both by veth pairs of their own
# (198.51.100.3/24 to A, 203.0.113.3/24 to B), reachable through
# QUENBY_THIRD_NETNS, so that its broadcasts reach both.
set -eu
if [ "${QUENBY_IN_TEST_NETNS:-}" != 1 ]; then
    QUENBY_IN_TEST_NETNS=1 exec unshare --net --mount --propagation private sh "$0" "$@"
fi
third=
if [ "$1" = --third-station ]; then
    shift
    third=$(mktemp /tmp/quenby-third-netns.XXXXXX)
fi
peer=$(mktemp /tmp/quenby-peer-netns.XXXXXX)
cleanup() {
    for ns in "$peer" $third; do
        umount "$ns" 2>/dev/null || true
        rm -f "$ns"
    done
}
trap cleanup EXIT
unshare --net="$peer" true
ip link set lo up
nsenter --net="$peer" ip link set lo up
nsenter --net="$peer" ip link add qb type veth peer name qa netns $$
ip addr add 192.0.2.1/24 brd + dev qa
ip link set qa up
nsenter --net="$peer" ip addr add 192.0.2.2/24 brd + dev qb
nsenter --net="$peer" ip link set qb up
if [ -n "$third" ]; then
    unshare --net="$third" true
    nsenter --net="$third" ip link set lo up
    nsenter --net="$third" ip link add qca type veth peer name qac netns $$
    ip addr add 198.51.100.1/24 brd + dev qac
    ip link set qac up
    nsenter --net="$third" ip addr add 198.51.100.3/24 brd + dev qca
    nsenter --net="$third" ip link set qca up
    nsenter --net="$peer" ip link add qbc type veth peer name qcb netns "$third"
    nsenter --net="$peer" ip addr add 203.0.113.2/24 brd + dev qbc
    nsenter --net="$peer" ip link set qbc up
    nsenter --net="$third" ip addr add 203.0.113.3/24 brd + dev qcb
    nsenter --net="$third" ip link set qcb up
fi
QUENBY_PEER_NETNS=$peer QUENBY_THIRD_NETNS=$third QUENBY_TEST_NETNS=$(readlink /proc/self/ns/net) "$@"
