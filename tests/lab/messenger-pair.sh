#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two copies of the messenger, each listening on port 7000 in a network namespace of its own,
# joined by a veth pair; each names the other in its own hosts file and sends it a message by name.
#   messenger-pair.sh PEER_EXECUTABLE
set -euo pipefail
peer=$1
[ "$(id -u)" = 0 ] || { echo "messenger-pair: needs root for network namespaces"; exit 1; }

run=$$
a=qpair-a-$run
b=qpair-b-$run
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    ip netns del "$a" 2>/dev/null || true
    ip netns del "$b" 2>/dev/null || true
    rm -rf "/etc/netns/$a" "/etc/netns/$b" "$work"
}
trap cleanup EXIT

host=$(hostname)
# Each namespace resolves names from its own hosts file only, and its name server is an address
# where nothing listens: no lookup ever leaves it.
for ns in "$a" "$b"; do
    mkdir -p "/etc/netns/$ns"
    echo "nameserver 127.0.0.1" >"/etc/netns/$ns/resolv.conf"
    echo "hosts: files dns" >"/etc/netns/$ns/nsswitch.conf"
done
printf '127.0.0.1 localhost\n10.78.0.2 quorrel-b\n' >"/etc/netns/$a/hosts"
printf '127.0.0.1 localhost\n10.78.0.1 quorrel-a\n' >"/etc/netns/$b/hosts"

ip netns add "$a"
ip netns add "$b"
ip -n "$a" link add veth-a type veth peer name veth-b netns "$b"
ip -n "$a" addr add 10.78.0.1/24 dev veth-a
ip -n "$b" addr add 10.78.0.2/24 dev veth-b
for ns in "$a" "$b"; do
    ip -n "$ns" link set lo up
done
ip -n "$a" link set veth-a up
ip -n "$b" link set veth-b up

export QT_QPA_PLATFORM=offscreen
ip netns exec "$a" "$peer" --netns "$a" --to quorrel-b --text "hello from a" \
    --expect "10.78.0.2\\$host>hello from b" --go "$work/go" >"$work/a.log" 2>&1 &
pids+=($!)
ip netns exec "$b" "$peer" --netns "$b" --to quorrel-a --text "hello from b" \
    --expect "10.78.0.1\\$host>hello from a" --go "$work/go" >"$work/b.log" 2>&1 &
pids+=($!)

# Both peers say when they listen; on a busy machine that may take a while, so the deadline is
# generous, and a run where one never says so says that first.
listening=
for _ in $(seq 300); do
    grep -q '^listening' "$work/a.log" && grep -q '^listening' "$work/b.log" && listening=1 && break
    sleep 0.1
done
[ -n "$listening" ] || echo "messenger-pair: the two peers did not both listen within 30 s" >&2
touch "$work/go"

status=0
wait "${pids[0]}" || status=1
wait "${pids[1]}" || status=1
pids=()
echo "--- copy in $a"; cat "$work/a.log"
echo "--- copy in $b"; cat "$work/b.log"
exit $status
