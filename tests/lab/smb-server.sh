# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the lab scripts that start Samba file servers (smb-lab.sh, windows-peer.sh, dc-lab.sh).

# smb_server_global DIR NAME INTERFACES: the [global] settings every file server of the lab shares,
# on standard output: NAME on the lab's link only, port 445 only, its state under DIR, no printers.
# The caller adds what sets its server apart (who may list, which shares).
smb_server_global() {
    local dir=$1 name=$2 interfaces=$3
    cat <<CONF
[global]
    server role = standalone server
    netbios name = ${name^^}
    workgroup = LAB
    interfaces = $interfaces
    bind interfaces only = yes
    smb ports = 445
    disable netbios = yes
    lock directory = $dir/lock
    state directory = $dir/state
    cache directory = $dir/cache
    pid directory = $dir/pid
    ncalrpc dir = $dir/ncalrpc
    private dir = $dir/private
    binddns dir = $dir/binddns
    log file = $dir/log
    max log size = 0
    logging = file
    load printers = no
    printcap name = /dev/null
    disable spoolss = yes
CONF
}
