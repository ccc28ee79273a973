#!/usr/bin/env bash
# One command for a fresh machine: installs what is missing, builds, starts
# the host simulator on 127.0.0.1 and opens the console against it.
# Without a display it runs under Xvfb and saves a screenshot instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

state="${XDG_STATE_HOME:-$HOME/.local/state}/envconsole"
mkdir -p "$state"
"$build/hostsim/hostsim" --address 127.0.0.1 --state-file "$state/hostsim-settings.json" \
    >"$state/hostsim.log" 2>&1 </dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# Give the simulator a moment to bind its ports.
for _ in $(seq 1 50); do
  (exec 3<>/dev/tcp/127.0.0.1/8002) 2>/dev/null && break
  sleep 0.1
done

cd "$build/src/app"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ./envconsole
else
  shot="$build/envconsole-demo.png"
  echo "No display: running the console under Xvfb for ${DEMO_SECONDS:-20} s; screenshot -> $shot"
  ENVCONSOLE_SCREENSHOT="$shot" ENVCONSOLE_SCREENSHOT_AFTER_MS="$(( ${DEMO_SECONDS:-20} * 1000 ))" \
  ENVCONSOLE_QUIT_AFTER_SCREENSHOT=1 \
    xvfb-run -a -s "-screen 0 1600x1000x24" ./envconsole
  echo "Saved $shot"
fi
