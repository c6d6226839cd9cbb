#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A host set up like Windows 10/11 inside a lab of smb-lab.sh: it lists its shares to nobody
# anonymous (restrict anonymous = 2, map to guest = Never), only to its one local account.
#
#   windows-peer.sh start DIR ADDRESS NAME USER SHARE...   the account's password on standard input
#   windows-peer.sh stop DIR
#
# The server gets the address on the lab's link, the name in the lab's hosts file, and a private
# copy of /etc (its account needs a system user, and a bind-mounted file would be lost when anything
# on the machine replaces it) and of /run/samba, so that it shares nothing with other servers. The
# password goes from standard input to smbpasswd's standard input only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lab-guard.sh
. "$here/lab-guard.sh"
# shellcheck source=smb-server.sh
. "$here/smb-server.sh"

die() {
    echo "windows-peer: $*" >&2
    exit 1
}

write_config() {
    local dir=$1 address=$2 name=$3 user=$4 share
    shift 4
    {
        smb_server_global "$dir" "$name" "$address/24"
        cat <<CONF
    restrict anonymous = 2
    map to guest = Never
CONF
        for share in "$@"; do
            printf '\n[%s]\n    path = %s/share\n    read only = yes\n    valid users = %s\n' "$share" "$dir" "$user"
        done
    } >"$dir/smb.conf"
}

# Inside a mount namespace of its own: the private /etc and /run/samba, the account, then smbd.
inner() {
    local dir=$1 user=$2 password
    exec 2>>"$dir/log.inner"
    IFS= read -r password
    mount --bind "$dir/etc" /etc
    mount -t tmpfs -o mode=0755 tmpfs /run/samba
    echo "$user:x:60090:60090::/nonexistent:/usr/sbin/nologin" >>/etc/passwd
    echo "$user:x:60090:" >>/etc/group
    echo "$user:!:19000::::::" >>/etc/shadow
    printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$dir/smb.conf" -s -a "$user" >/dev/null
    password=
    exec setsid smbd --foreground --no-process-group --configfile="$dir/smb.conf" </dev/null >>"$dir/log.stdout" 2>&1
}

start() {
    local dir=$1 address=$2 name=$3 user=$4 password
    shift 4
    IFS= read -r password || die "start: no password on standard input"
    [ $# -gt 0 ] || die "start: which shares?"
    mkdir -p "$dir"/{lock,state,cache,pid,ncalrpc,private,binddns,share}
    cp -a /etc "$dir/etc"
    write_config "$dir" "$address" "$name" "$user" "$@"
    ip addr add "$address/24" dev "${ORLISK_LAB_IF:-lab0}"
    # The lab's own hosts file, which `ip netns exec` mounted over /etc/hosts.
    echo "$address $name" >>/etc/hosts
    # Without job control the background job leads no process group, so setsid does not fork and
    # the process started here becomes smbd itself.
    printf '%s\n' "$password" | unshare --mount --propagation private "$0" inner "$dir" "$user" &
    echo $! >"$dir/smbd.pid"
    password=
    local deadline=$((SECONDS + 20))
    until ss -Hltn "sport = :445" | awk '{print $4}' | grep -qxF "$address:445"; do
        kill -0 "$(cat "$dir/smbd.pid")" 2>/dev/null || die "smbd ended; see $dir/log*"
        [ $SECONDS -lt $deadline ] || die "not listening on $address:445 after 20 s"
        sleep 0.05
    done
}

stop() {
    local dir=$1 pid pids=()
    [ -f "$dir/smbd.pid" ] && pids+=("$(cat "$dir/smbd.pid")")
    # samba-dcerpcd and the workers smbd started for this server, known by its configuration.
    for pid in $(pgrep -f -- "--configfile=$dir/smb.conf" || true); do
        pids+=("$pid")
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "${pids[@]}" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
}

command=${1:-}
shift || true
case $command in
start) [ $# -ge 5 ] || die "usage: windows-peer.sh start DIR ADDRESS NAME USER SHARE..." && start "$@" ;;
stop) [ $# = 1 ] || die "usage: windows-peer.sh stop DIR" && stop "$@" ;;
inner) inner "$@" ;;
*) die "usage: windows-peer.sh start|stop ..." ;;
esac
