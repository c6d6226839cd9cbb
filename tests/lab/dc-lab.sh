#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A Windows-like domain in a network namespace of its own (needs root), for one command:
#
#   dc-lab.sh run -- CMD...
#
# A Samba AD domain controller dc1.lab.test (192.168.7.10, realm LAB.TEST, domain LAB) that refuses
# anonymous share listings and shares Docs, a guest host files.lab.test (192.168.7.20) beside it
# that lists its Public share to anybody, and a user alice with a fresh random password. The
# command runs inside the namespace with KRB5_CONFIG naming the lab's realm and KRB5CCNAME a
# credential cache that holds alice's ticket, taken by kinit with the password on its standard
# input; the command reads the password on its own standard input. Everything lives in one
# temporary folder and the namespace, and goes with them whatever the outcome. Nothing can leave
# the namespace: it has no link out, and the controller's DNS service is off.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=smb-server.sh
. "$here/smb-server.sh"
[ "$(id -u)" = 0 ] || { echo "dc-lab: needs root (network namespaces)" >&2; exit 77; }
[ "${1:-}" = run ] && [ "${2:-}" = -- ] && [ $# -gt 2 ] || { echo "usage: dc-lab.sh run -- CMD..." >&2; exit 2; }
shift 2
command -v samba >/dev/null && command -v kinit >/dev/null && [ -d /usr/share/samba/setup ] ||
    { echo "dc-lab: needs samba-ad-dc, samba-ad-provision and krb5-user" >&2; exit 77; }

ns=orlisk-dc-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/orlisk-dc.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}" $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    sleep 0.2
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns" "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# A private /run/samba for each server: servers and clients look for winbindd at that fixed path.
in_ns() { ip netns exec "$ns" unshare --mount sh -c 'mount -t tmpfs tmpfs /run/samba && exec "$@"' sh "$@"; }

password="Lab-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')-9a!"

echo "dc-lab: provisioning LAB.TEST (about a minute or two)"
unshare --mount sh -c 'mount -t tmpfs tmpfs /run/samba && exec "$@"' sh \
    samba-tool domain provision --realm=LAB.TEST --domain=LAB --server-role=dc --dns-backend=SAMBA_INTERNAL \
    --targetdir="$work/dc" --host-name=dc1 --host-ip=192.168.7.10 \
    --option="interfaces=192.168.7.10/24" --option="bind interfaces only=yes" \
    --option="restrict anonymous = 2" --option="server services = -dns" \
    --option="log file = $work/dc/log.%m" >"$work/provision.log" 2>&1 ||
    { tail -20 "$work/provision.log" >&2; exit 1; }
# The log names the generated administrator password: it goes at once.
rm -f "$work/provision.log"
mkdir -p "$work/docs" "$work/public"
printf '\n[Docs]\n\tpath = %s/docs\n\tread only = yes\n' "$work" >>"$work/dc/etc/smb.conf"
printf '%s\n' "$password" | unshare --mount sh -c 'mount -t tmpfs tmpfs /run/samba && exec "$@"' sh \
    /usr/bin/python3 "$here/dc-adduser.py" "$work/dc/etc/smb.conf" alice

ip netns add "$ns"
ip -n "$ns" link set lo up
ip -n "$ns" link add lab0 type veth peer name lab1
ip -n "$ns" link set lab0 up
ip -n "$ns" link set lab1 up
ip -n "$ns" addr add 192.168.7.10/24 dev lab0
ip -n "$ns" addr add 192.168.7.20/24 dev lab0
mkdir -p "/etc/netns/$ns"
printf '127.0.0.1 localhost\n192.168.7.10 dc1.lab.test dc1\n192.168.7.20 files.lab.test\n' >"/etc/netns/$ns/hosts"
echo "nameserver 127.0.0.1" >"/etc/netns/$ns/resolv.conf"
printf 'passwd: files\ngroup: files\nshadow: files\nhosts: files dns\n' >"/etc/netns/$ns/nsswitch.conf"

g=$work/files
mkdir -p "$g"/{lock,state,cache,pid,ncalrpc,private,binddns}
{
    smb_server_global "$g" files 192.168.7.20/24
    cat <<CONF
    map to guest = Bad User
    guest account = nobody
[Public]
    path = $work/public
    read only = yes
    guest ok = yes
CONF
} >"$g/smb.conf"
in_ns setsid samba --foreground --no-process-group -s "$work/dc/etc/smb.conf" </dev/null >"$work/dc.out" 2>&1 &
pids+=($!)
in_ns setsid smbd --foreground --no-process-group --configfile="$g/smb.conf" </dev/null >"$work/files.out" 2>&1 &
pids+=($!)

cat >"$work/krb5.conf" <<'CONF'
[libdefaults]
    default_realm = LAB.TEST
    dns_lookup_realm = false
    dns_lookup_kdc = false
    rdns = false
[realms]
    LAB.TEST = {
        kdc = 192.168.7.10
    }
[domain_realm]
    .lab.test = LAB.TEST
CONF
export KRB5_CONFIG=$work/krb5.conf KRB5CCNAME=FILE:$work/ccache

# Ready when the KDC and both SMB servers listen.
deadline=$((SECONDS + 120))
until ss -N "$ns" -Hltn | awk '{print $4}' | grep -qx 192.168.7.10:88 &&
    ss -N "$ns" -Hltn | awk '{print $4}' | grep -qx 192.168.7.10:445 &&
    ss -N "$ns" -Hltn | awk '{print $4}' | grep -qx 192.168.7.20:445; do
    [ $SECONDS -lt $deadline ] || { echo "dc-lab: servers not listening after 120 s" >&2; tail -5 "$work/dc.out" >&2; exit 1; }
    sleep 0.2
done
until printf '%s\n' "$password" | ip netns exec "$ns" kinit alice@LAB.TEST >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { echo "dc-lab: no ticket from the KDC" >&2; exit 1; }
    sleep 1
done
status=0
printf '%s\n' "$password" | ip netns exec "$ns" env ORLISK_DC_LAB_NS="$ns" ORLISK_DC_LAB_DIR="$work" \
    timeout --kill-after=5 300 "$@" || status=$?
exit $status
