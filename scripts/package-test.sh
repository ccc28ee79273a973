#!/usr/bin/env bash
# From a checkout: builds the Debian package (scripts/package.sh), installs it
# with apt-get, runs the installed programs from PATH, and purges it again.
# Slow (a build and an install); not part of scripts/test.sh.
#
# Checks: `envconsole --version`, `envreport --version`, `hostsim --version`
# print the project's version; `envreport --help` answers; the programs need
# nothing from the build tree; /etc/envconsole/netconfig.json is a conffile
# and is what an installed envreport reads (against hostsim on 127.0.0.241);
# nothing is written beside the programs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${Status}' envconsole 2>/dev/null | grep -q "install ok installed"; then
  echo "envconsole is installed on this machine already; this test would remove it" >&2
  exit 1
fi

bash "$root/scripts/package.sh"
version="$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)"
deb="$root/dist/envconsole_${version}_amd64.deb"

work="$(mktemp -d)"
hostsim_pid=""
cleanup() {
  if [ -n "$hostsim_pid" ]; then kill "$hostsim_pid" 2>/dev/null || true; wait "$hostsim_pid" 2>/dev/null || true; fi
  local status
  status="$(dpkg-query -W -f='${db:Status-Status}' envconsole 2>/dev/null || true)"
  if [ -n "$status" ] && [ "$status" != "not-installed" ]; then
    $SUDO apt-get purge -y -qq envconsole >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "package-test: $*" >&2; exit 1; }

# apt-get takes a path to a local package only in this ./ form.
(cd "$root/dist" && $SUDO apt-get install -y -qq "./$(basename "$deb")" >/dev/null)
dpkg-query -W -f='${Status}' envconsole | grep -q "install ok installed" || fail "not installed"

# From PATH, and from a folder that is neither the checkout nor /usr/bin.
cd "$work"
for program in envconsole envreport hostsim; do
  [ "$(command -v $program)" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  if ldd "/usr/bin/$program" | grep -e "not found" -e "$root"; then
    fail "$program needs a library it cannot find or one in the build tree"
  fi
done
[ "$(QT_QPA_PLATFORM=offscreen envconsole --version)" = "envconsole $version" ] || fail "envconsole --version"
[ "$(envreport --version)" = "envreport $version" ] || fail "envreport --version"
[ "$(hostsim --version)" = "hostsim $version" ] || fail "hostsim --version"
envreport --help | grep -q "envreport alarms" || fail "envreport --help"

dpkg-query -W -f='${Conffiles}\n' envconsole | grep -q "/etc/envconsole/netconfig.json" \
  || fail "/etc/envconsole/netconfig.json is not a conffile"
desktop-file-validate /usr/share/applications/org.envconsole.envconsole.desktop
for size in 16x16 48x48 256x256 scalable; do
  ls /usr/share/icons/hicolor/$size/apps/envconsole.* >/dev/null || fail "no $size icon"
done
for page in envconsole envreport hostsim; do
  [ -f "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done
[ -f /usr/share/doc/envconsole/examples/envreport-alarms.timer ] || fail "no timer example"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no /usr/share/doc/envconsole/examples/envreport-alarms.{service,timer} \
    || fail "the timer example does not pass systemd-analyze verify"
fi

# The installed envreport, with no stored route and nothing beside it, asks
# the host the administrator's file names.
address=127.0.0.241
$SUDO sed -i "s/\"lanip\": *\"[^\"]*\"/\"lanip\": \"$address\"/" /etc/envconsole/netconfig.json
hostsim --address "$address" --push-interval-ms 0 </dev/null >"$work/hostsim.log" 2>&1 &
hostsim_pid=$!
for _ in $(seq 1 300); do
  grep -q '^READY' "$work/hostsim.log" && break
  kill -0 "$hostsim_pid" 2>/dev/null || fail "hostsim ended: $(cat "$work/hostsim.log")"
  sleep 0.1
done
grep -q '^READY' "$work/hostsim.log" || fail "hostsim did not start"
mkdir -p "$work/home"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME="$work/home" \
  envreport alarms --from "$(date -d yesterday +%F) 00:00" --to "$(date +%F) 00:00" --xlsx "$work/alarms.xlsx" \
  || fail "envreport against the host in /etc/envconsole/netconfig.json"
[ -s "$work/alarms.xlsx" ] || fail "no report written"
grep -q "HTTP" "$work/hostsim.log" || fail "the host in /etc/envconsole/netconfig.json was not asked"

[ ! -e /usr/bin/netconfig.json ] || fail "a program wrote beside itself in /usr/bin"

cd "$root"
$SUDO apt-get purge -y -qq envconsole >/dev/null
! dpkg-query -W -f='${Status}' envconsole 2>/dev/null | grep -q "install ok installed" || fail "still installed"
[ ! -e /usr/bin/envconsole ] && [ ! -e /etc/envconsole/netconfig.json ] || fail "files left after purge"
echo "package-test: dist/$(basename "$deb") installs, runs and goes again"
