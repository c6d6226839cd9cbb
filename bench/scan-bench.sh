#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scan benchmark in two fresh labs (bench/scan-lab.txt): without the silent host, then with it
# (without the sign-in scans, which the silent host does not change), each on a session bus of its
# own (the desktop keyring of the sign-in scans).
#   scan-bench.sh PATH/TO/bench_scan [--full]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab=$here/../tests/lab/smb-lab.sh
bench=${1:?usage: scan-bench.sh PATH/TO/bench_scan [--full]}
shift
bus=(dbus-run-session --config-file="$here/../tests/support/session-bus.conf" --)
export QT_QPA_PLATFORM=offscreen

status=0
"$lab" run --table "$here/scan-lab.txt" --no-silent --timeout 500 -- "${bus[@]}" "$bench" "$@" || status=1
"$lab" run --table "$here/scan-lab.txt" --timeout 400 -- "${bus[@]}" "$bench" --no-sign-in "$@" || status=1
exit $status
