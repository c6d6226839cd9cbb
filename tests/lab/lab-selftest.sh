#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a lab, checks it from inside (lab-check.sh), tears it down and checks that nothing of it is
# left: no namespace, no /etc/netns folder, no state folder, none of its processes.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab=$here/smb-lab.sh
ns=orlisk-lab-selftest-$$
state=${TMPDIR:-/tmp}/$ns.lab

trap '"$lab" down "$ns" 2>/dev/null' EXIT
"$lab" up "$ns" "$@" || exit 1

status=0
"$lab" exec "$ns" "$here/lab-check.sh" || status=1

# The guard refuses a process outside the namespace.
if ORLISK_LAB_NS=$ns ORLISK_LAB_TABLE=$state/table "$here/lab-check.sh" 2>/dev/null; then
    echo "FAIL: lab-check.sh ran outside the lab namespace" >&2
    status=1
fi

mapfile -t pids < <(ip netns pids "$ns")
servers=$(wc -l <"$state/pids")
[ ${#pids[@]} -gt "$servers" ] || { echo "FAIL: only ${#pids[@]} processes in the lab" >&2 && status=1; }

"$lab" down "$ns" || status=1
trap - EXIT

[ ! -e "/run/netns/$ns" ] || { echo "FAIL: the namespace $ns is left" >&2 && status=1; }
[ ! -e "/etc/netns/$ns" ] || { echo "FAIL: /etc/netns/$ns is left" >&2 && status=1; }
[ ! -e "$state" ] || { echo "FAIL: $state is left" >&2 && status=1; }
for pid in "${pids[@]}"; do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    # A zombie is gone already; only its reaper has not collected it yet.
    [ "${stat%% *}" = Z ] || { echo "FAIL: process $pid ($(cat "/proc/$pid/comm")) still runs" >&2 && status=1; }
done
if pgrep -f -- "$state/" >/dev/null; then
    echo "FAIL: processes with $state in their command line still run" >&2
    status=1
fi

[ $status = 0 ] && echo "lab self-test: passed (${#pids[@]} processes stopped)"
exit $status
