#!/usr/bin/env bash
# Refreshes docs/mainwindow.png (the window before connecting), docs/live-panel.png (connected to the
# simulator, green LED, live readouts), docs/about.png (the About dialog) and docs/trend.png (the trend window
# after the click-through, then closed loop again and a lock lost and regained, about half a minute). All come from the end-to-end
# click-through in a virtual X server, run here against a simulator on 127.0.0.1, the address the demo uses.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"

address=127.0.0.1
"$repo/scripts/setup.sh"
if is_listening "$address" 2101; then
    die "something listens on $address:2101 (a demo?): stop it first"
fi

out="$(mktemp -d "${TMPDIR:-/tmp}/lumatrol-shots.XXXXXX")"
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 "$repo/tests/e2e/panel_e2e.py" --panel "$build_dir/lumatrol-driver" \
    --sim "$build_dir/sim/lumatrol-sim" --address "$address" --out "$out" --trend-story
for name in mainwindow.png live-panel.png about.png trend.png; do
    cp "$out/$name" "$repo/docs/$name"
    say "wrote docs/$name"
done
