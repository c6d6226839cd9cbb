# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by every lab test script: refuses to go on outside the lab namespace, so that nothing a
# test does can reach a real network.
lab_guard() {
    local ns=${ORLISK_LAB_NS:-} links
    if [ -z "$ns" ] || [ ! -e "/run/netns/$ns" ]; then
        echo "refused: not started inside a lab (run it through tests/lab/smb-lab.sh)" >&2
        exit 1
    fi
    if [ "$(stat -Lc %d:%i /proc/self/ns/net)" != "$(stat -c %d:%i "/run/netns/$ns")" ]; then
        echo "refused: this process is not in the lab namespace $ns" >&2
        exit 1
    fi
    links=$(ip -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | sort | tr '\n' ' ')
    if [ "$links" != "lab0 lab1 lo " ]; then
        echo "refused: the namespace has other links than the lab's: $links" >&2
        exit 1
    fi
}
lab_guard
