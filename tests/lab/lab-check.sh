#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs inside a lab (smb-lab.sh exec/run): checks that the lab answers as its table says, with the
# system's own tools. Names and shares come from the table, so the lab and the tests cannot drift.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/lab-guard.sh"

table=$ORLISK_LAB_TABLE
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

lines=$(sed -e 's/#.*$//' -e '/^[[:space:]]*$/d' "$table")

# Reverse lookups answer exactly the table's names; forward lookups give an address of that name.
while read -r addr name server _; do
    got=$(getent hosts "$addr" | awk '{print $2}')
    if [ "$name" = - ]; then
        [ -z "$got" ] || fail "$addr has the name '$got', expected none"
    else
        [ "$got" = "$name" ] || fail "$addr has the name '$got', expected '$name'"
        fwd=$(getent hosts "$name" | awk 'NR == 1 {print $1}')
        awk -v a="$fwd" -v n="$name" '$1 == a && $2 == n {found = 1} END {exit !found}' <<<"$lines" ||
            fail "$name resolves to '$fwd'"
    fi
done <<<"$lines"

# Names and addresses outside the table are not answered, and quickly: the resolver is silent.
start=$(date +%s%N)
getent hosts nosuchhost.example >/dev/null && fail "nosuchhost.example resolved"
getent hosts 192.168.1.222 >/dev/null && fail "192.168.1.222 has a name"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ $elapsed_ms -lt 1000 ] || fail "failed lookups took $elapsed_ms ms"

# NT1 as the lowest dialect, so that hosts that speak only SMB1 are listed too.
list_shares() {
    smbclient -L "$1" -N -g --option='client min protocol=NT1' 2>/dev/null | grep -E '^(Disk|Printer|IPC)\|' | cut -d'|' -f1,2
}

# Every server lists its shares in the table's order, at each of its addresses and by each name.
while read -r addr name server _; do
    case $server in
    - | silent | tarpit | staller | slow) continue ;;
    esac
    expected=$("$here/smb-lab.sh" listing "$table" "$server")
    targets=("//$addr")
    [ "$name" = - ] || targets+=("$name")
    for target in "${targets[@]}"; do
        got=$(list_shares "$target")
        if [ "$got" != "$expected" ]; then
            fail "$target ($server) lists $(wc -l <<<"$got") shares, not the table's $(wc -l <<<"$expected")"
            diff <(echo "$expected") <(echo "$got") | head -5 >&2
        fi
    done
done <<<"$lines"

# Addresses without a server refuse at once (tarpits, stallers and slow hosts too, while no lab program holds
# them); the silent host swallows the connection attempt.
connect() { timeout "$2" bash -c "exec 3<>/dev/tcp/$1/445" 2>/dev/null; }
# The time of the connection attempt alone, measured inside the shell that makes it (printed, in
# ms): starting the shell and timeout takes a good part of a second on a busy machine.
timed_connect() {
    timeout "$2" bash -c 'start=${EPOCHREALTIME/./}; : 3<>"/dev/tcp/$0/445"; status=$?
        echo $(((${EPOCHREALTIME/./} - start) / 1000)); exit $status' "$1" 2>/dev/null
}
while read -r addr name server _; do
    case $server in
    - | tarpit | staller | slow)
        elapsed_ms=$(timed_connect "$addr" 2)
        status=$?
        [ $status = 1 ] && [ $elapsed_ms -lt 500 ] || fail "$addr:445 did not refuse at once ($status, $elapsed_ms ms)"
        ;;
    silent)
        connect "$addr" 1.5
        status=$?
        [ $status = 124 ] || fail "$addr:445 answered (status $status) instead of staying silent"
        ;;
    esac
done <<<"$lines"

if [ $failures -gt 0 ]; then
    echo "lab check: $failures failures" >&2
    exit 1
fi
echo "lab check: the lab answers as its table says"
