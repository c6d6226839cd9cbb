#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The layout loads of bench_hostile with accessibility on: Quorrel on an Xvfb of its own with the
# accessibility bus, read over AT-SPI by a listener of every insertion, as a screen reader reads it;
# for each 1 MiB load it prints the time until the load is shown and, for one message sent then,
# the time until that message can be read. Runs as root, in network and mount namespaces of its own
# (loopback only, and the X servers' folders of its own: tests/support/private-x11), like the
# accessibility test.
#   bench/layout-accessibility.sh BUILD_DIR      LAYOUT_LOADS="letters only,combining flood" picks loads
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/layout-accessibility.sh BUILD_DIR}" && pwd)
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "$here/../tests/support/private-x11" \
    /usr/bin/python3 "$here/../tests/accessibility/screen_reader.py" quorrel --program "$build/bin/Quorrel" \
    --texts "$build/bin/window_texts" --title "Quorrel v.2.0" --history --layout-loads
