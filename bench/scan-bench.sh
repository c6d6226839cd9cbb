#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scan benchmark in two fresh labs (bench/scan-lab.txt): without the silent host, then with it.
#   scan-bench.sh PATH/TO/bench_scan
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab=$here/../tests/lab/smb-lab.sh
bench=${1:?usage: scan-bench.sh PATH/TO/bench_scan}
export QT_QPA_PLATFORM=offscreen

status=0
"$lab" run --table "$here/scan-lab.txt" --no-silent --timeout 400 -- "$bench" || status=1
"$lab" run --table "$here/scan-lab.txt" --timeout 400 -- "$bench" || status=1
exit $status
