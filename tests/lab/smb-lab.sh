#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A network lab of real Samba servers inside a network namespace of its own (needs root).
#
#   smb-lab.sh up NAME [--table FILE] [--no-silent]   build the lab NAME (NAME starts with "orlisk-")
#   smb-lab.sh exec NAME CMD...                       run CMD inside the lab
#   smb-lab.sh down NAME                              stop everything in it and remove it
#   smb-lab.sh run [--name NAME] [--table FILE] [--no-silent] [--timeout S] -- CMD...
#                                                     a fresh lab for one command, always torn down
#   smb-lab.sh listing TABLE SERVER                   what `smbclient -L -g` should list for SERVER
#
# The lab is the /24 192.168.1.0/24 on a veth pair whose two ends both stay in the namespace, a hosts
# file of its own (/etc/netns/NAME) with a resolver that answers nothing else, and one smbd per
# server of the table (tests/lab/lab-table.txt describes the format). Nothing in it can reach any
# other network: the namespace has no link out.
#
# Commands run inside the lab see ORLISK_LAB_NS (the namespace), ORLISK_LAB_TABLE (the table the lab
# was built from, without the silent host under --no-silent), ORLISK_LAB_IF (the lab interface) and
# ORLISK_LAB_SCRIPT (this script, for `listing`).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=smb-server.sh
. "$here/smb-server.sh"
default_table=$here/lab-table.txt
lab_if=lab0
peer_if=lab1
silent_lladdr=02:00:00:00:00:30

die() {
    echo "smb-lab: $*" >&2
    exit 1
}

check_name() {
    [[ $1 =~ ^orlisk-[A-Za-z0-9_-]{1,40}$ ]] || die "lab names look like orlisk-lab-1234, not '$1'"
}

state_dir() { echo "${TMPDIR:-/tmp}/$1.lab"; }

# Table lines without comments and blank lines, as "address name server shares...".
table_lines() {
    sed -e 's/#.*$//' -e '/^[[:space:]]*$/d' "$1"
}

# The shares field of a server: the rest of its first line that has one.
server_shares() {
    table_lines "$1" | awk -v id="$2" '$3 == id && NF > 3 {
        sub(/^[^ \t]+[ \t]+[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print; exit }'
}

# The share names of a table field, one per line, ranges expanded, kinds kept ("X=printer").
expand_shares() {
    local field=$1 item prefix from to width i
    IFS=';' read -ra items <<<"$field"
    for item in "${items[@]}"; do
        item=$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$item")
        [ -n "$item" ] || continue
        if [[ $item =~ ^(.*)\[([0-9]+)-([0-9]+)\]$ ]]; then
            prefix=${BASH_REMATCH[1]} from=${BASH_REMATCH[2]} to=${BASH_REMATCH[3]} width=${#BASH_REMATCH[2]}
            for ((i = 10#$from; i <= 10#$to; i++)); do printf '%s%0*d\n' "$prefix" "$width" "$i"; done
        else
            printf '%s\n' "$item"
        fi
    done
}

write_netns_files() {
    local ns=$1 table=$2 dir=/etc/netns/$1
    mkdir -p "$dir"
    {
        echo "127.0.0.1 localhost"
        echo "::1 localhost"
        table_lines "$table" | while read -r addr name _; do
            # "ptr:NAME" is a reverse answer only, given by the lab program's own name server.
            [ "$name" = - ] || [[ $name == ptr:* ]] || echo "$addr $name"
        done
    } >"$dir/hosts"
    # Nothing listens on 127.0.0.1:53 in the namespace: names not in the hosts file fail at once.
    echo "nameserver 127.0.0.1" >"$dir/resolv.conf"
    cat >"$dir/nsswitch.conf" <<'EOF'
passwd: files
group: files
shadow: files
hosts: files dns
networks: files
protocols: files
services: files
EOF
}

write_server_config() {
    local id=$1 dir=$2 interfaces=$3 shares=$4 share kind protocol=
    # "ID:DIALECT" is a server that speaks that one dialect only (NT1: a host that speaks only SMB1).
    if [[ $id == *:* ]]; then
        protocol=${id#*:} id=${id%%:*}
    fi
    mkdir -p "$dir"/{lock,state,cache,pid,ncalrpc,private,binddns,share,spool}
    chmod 1777 "$dir/spool"
    {
        smb_server_global "$dir" "$id" "$interfaces"
        cat <<EOF
    map to guest = Bad User
    guest account = nobody
    printing = bsd
    print command = /bin/true
EOF
        if [ -n "$protocol" ]; then
            echo "    server min protocol = $protocol"
            echo "    server max protocol = $protocol"
        fi
        while IFS= read -r share; do
            kind=
            if [[ $share == *=printer ]]; then
                share=${share%=printer} kind=printer
            fi
            # smbd makes IPC$ itself and lists it last.
            [ "$share" != 'IPC$' ] || continue
            echo
            echo "[$share]"
            if [ "$kind" = printer ]; then
                echo "    path = $dir/spool"
                echo "    printable = yes"
            else
                echo "    path = $dir/share"
                echo "    read only = yes"
            fi
            echo "    guest ok = yes"
        done <<<"$shares"
    } >"$dir/smb.conf"
}

listening() {
    local ns=$1 addr=$2
    ss -N "$ns" -Hltn "sport = :445" 2>/dev/null | awk '{print $4}' | grep -qxF "$addr:445"
}

cmd_up() {
    local ns=$1
    shift
    check_name "$ns"
    local table=$default_table no_silent=0
    while [ $# -gt 0 ]; do
        case $1 in
        --table) table=$2 && shift 2 ;;
        --no-silent) no_silent=1 && shift ;;
        *) die "up: unknown option $1" ;;
        esac
    done
    [ -r "$table" ] || die "no table $table"
    local state
    state=$(state_dir "$ns")
    [ ! -e "/run/netns/$ns" ] || die "the namespace $ns exists already"
    mkdir "$state" || die "$state exists already"
    lab_created=$ns

    # The table this lab really has, so that tests read exactly what was built.
    if [ $no_silent = 1 ]; then
        table_lines "$table" | awk '$3 != "silent"' >"$state/table"
    else
        table_lines "$table" >"$state/table"
    fi
    table=$state/table

    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip -n "$ns" link add "$lab_if" type veth peer name "$peer_if"
    ip -n "$ns" link set "$lab_if" up
    ip -n "$ns" link set "$peer_if" up
    local addr name server rest
    while read -r addr name server rest; do
        if [ "$server" = silent ]; then
            ip -n "$ns" neigh add "$addr" lladdr "$silent_lladdr" dev "$lab_if" nud permanent
        else
            ip -n "$ns" addr add "$addr/24" dev "$lab_if"
        fi
    done <"$table"
    write_netns_files "$ns" "$table"

    # One smbd per server id, bound to all addresses of that id.
    local ids id
    ids=$(awk '$3 != "-" && $3 != "silent" && $3 != "tarpit" && $3 != "staller" && $3 != "slow" && !seen[$3]++ {print $3}' "$table")
    for id in $ids; do
        local interfaces shares
        interfaces=$(awk -v id="$id" '$3 == id {printf "%s%s/24", sep, $1; sep = " "}' "$table")
        shares=$(expand_shares "$(server_shares "$table" "$id")")
        [ "$(tail -n1 <<<"$shares")" = 'IPC$' ] || die "server $id: its shares must end with IPC\$"
        write_server_config "$id" "$state/$id" "$interfaces" "$shares"
        # setsid keeps each server out of the others' process group: stopping one stops only it.
        ip netns exec "$ns" setsid smbd --foreground --no-process-group --configfile="$state/$id/smb.conf" \
            </dev/null >>"$state/$id/log.stdout" 2>&1 &
        local pid=$!
        echo "$pid $id" >>"$state/pids"
    done

    # Ready when every address of every server listens.
    local deadline=$((SECONDS + 15)) waiting
    while :; do
        waiting=
        while read -r addr name server rest; do
            case $server in - | silent | tarpit | staller | slow) continue ;; esac
            listening "$ns" "$addr" || waiting="$waiting $addr"
        done <"$table"
        [ -n "$waiting" ] || break
        while read -r pid id; do
            alive "$pid" || die "smbd $id (pid $pid) ended; see $state/$id/log*"
        done <"$state/pids"
        [ $SECONDS -lt $deadline ] || die "not listening on 445 after 15 s:$waiting"
        sleep 0.05
    done
}

# A lab that failed half-way is removed again; one that already existed is left alone.
lab_created=
remove_failed_lab() {
    [ -z "$lab_created" ] || cmd_down "$lab_created" || true
}

# Whether a process still runs; a zombie waiting for its reaper (the process that adopted the
# servers after `up` returned) does not.
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Stops a list of processes by id: politely, then for good.
stop_pids() {
    local pids=("$@") pid alive i
    [ ${#pids[@]} -gt 0 ] || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        alive=()
        for pid in "${pids[@]}"; do
            alive "$pid" && alive+=("$pid")
        done
        [ ${#alive[@]} -gt 0 ] || return 0
        sleep 0.1
    done
    kill -KILL "${alive[@]}" 2>/dev/null || true
    sleep 0.2
}

cmd_down() {
    local ns=$1 state pid id
    check_name "$ns"
    state=$(state_dir "$ns")
    if [ -f "$state/pids" ]; then
        local ours=()
        while read -r pid id; do
            # Only while it still is the smbd we started: ids are reused.
            grep -qsx smbd "/proc/$pid/comm" && grep -qsF -- "$state/$id/smb.conf" "/proc/$pid/cmdline" && ours+=("$pid")
        done <"$state/pids"
        stop_pids "${ours[@]}"
    fi
    if [ -e "/run/netns/$ns" ]; then
        # samba-dcerpcd and its workers, smbd's children and anything a test left behind.
        local round
        for round in 1 2 3; do
            mapfile -t rest < <(ip netns pids "$ns" 2>/dev/null)
            [ ${#rest[@]} -gt 0 ] || break
            stop_pids "${rest[@]}"
        done
        ip netns del "$ns"
    fi
    rm -rf "/etc/netns/$ns"
    rm -rf "$state"
}

cmd_listing() {
    local table=$1 id=$2 share
    expand_shares "$(server_shares "$table" "$id")" |
        while IFS= read -r share; do
            if [[ $share == *=printer ]]; then
                echo "Printer|${share%=printer}"
            elif [ "$share" = 'IPC$' ]; then
                echo "IPC|$share"
            else
                echo "Disk|$share"
            fi
        done
}

cmd_exec() {
    local ns=$1
    shift
    check_name "$ns"
    [ -e "/run/netns/$ns" ] || die "no lab $ns"
    ip netns exec "$ns" env ORLISK_LAB_NS="$ns" ORLISK_LAB_TABLE="$(state_dir "$ns")/table" \
        ORLISK_LAB_IF="$lab_if" ORLISK_LAB_SCRIPT="$here/$(basename "$0")" "$@"
}

# Labs of earlier runs whose run ended without tearing down (killed by a time-out, say).
sweep_orphans() {
    local ns owner
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
        [[ $ns =~ ^orlisk-lab-run-([0-9]+)$ ]] || continue
        owner=${BASH_REMATCH[1]}
        kill -0 "$owner" 2>/dev/null || cmd_down "$ns" || true
    done
}

cmd_run() {
    local ns=orlisk-lab-run-$$ up_args=() timeout=600
    while [ $# -gt 0 ]; do
        case $1 in
        --name) ns=$2 && shift 2 ;;
        --table) up_args+=(--table "$2") && shift 2 ;;
        --no-silent) up_args+=(--no-silent) && shift ;;
        --timeout) timeout=$2 && shift 2 ;;
        --) shift && break ;;
        *) die "run: unknown option $1" ;;
        esac
    done
    [ $# -gt 0 ] || die "run: no command"
    sweep_orphans
    trap remove_failed_lab EXIT
    trap 'exit 130' INT TERM HUP
    cmd_up "$ns" "${up_args[@]}"
    local status=0
    # The time-out ends the command before CTest's, so that the lab is still torn down.
    timeout --kill-after=5 "$timeout" "$here/$(basename "$0")" exec "$ns" "$@" || status=$?
    return $status
}

[ $# -gt 0 ] || die "usage: smb-lab.sh up|down|exec|run|listing ..."
command=$1
shift
case $command in
listing) [ $# = 2 ] || die "usage: smb-lab.sh listing TABLE SERVER" ;;
up | down | exec | run)
    [ "$(id -u)" = 0 ] || die "the lab needs root (network namespaces)"
    [ "$command" = run ] || [ $# -gt 0 ] || die "$command: which lab?"
    ;;
*) die "unknown command $command" ;;
esac
if [ "$command" = up ]; then
    trap remove_failed_lab EXIT
    cmd_up "$@"
    trap - EXIT
else
    "cmd_$command" "$@"
fi
