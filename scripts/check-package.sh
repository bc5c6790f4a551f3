#!/usr/bin/env bash
# Checks the desktop files with the platform's validators, builds the two Debian packages from a
# Release build, checks them with lintian, installs both into this machine, starts the installed
# program as a user would and the endpoint as its service would, and removes the packages again.
set -euo pipefail
cd "$(dirname "$0")/.."

desktop-file-validate packaging/tovenlark.desktop
appstreamcli validate --no-net packaging/nl.tovenlark.Tovenlark.metainfo.xml

./scripts/build-package.sh
PKG_BUILD_DIR=${PKG_BUILD_DIR:-build-release}
DEB=$(ls "$PKG_BUILD_DIR"/tovenlark_*.deb)
EDEB=$(ls "$PKG_BUILD_DIR"/tovenlark-sync-endpoint_*.deb)
fail() { echo "check-package: $*" >&2; exit 1; }

# The endpoint's HTTP server library comes with the endpoint's package, and no Qt; the desktop
# program does not link it.
dpkg-deb -f "$EDEB" Depends | grep -q "libmicrohttpd" || fail "the endpoint's package does not depend on libmicrohttpd"
if dpkg-deb -f "$EDEB" Depends | grep -qi "qt"; then fail "the endpoint's package depends on Qt"; fi
if readelf -d "$PKG_BUILD_DIR/src/tovenlark" | grep -q "libmicrohttpd"; then fail "the desktop program links libmicrohttpd"; fi
if dpkg-deb -c "$DEB" | grep -q "tovenlark-sync-endpoint"; then fail "the desktop package holds the endpoint"; fi
# The binaries name no folder of the build machine.
for BIN in "$PKG_BUILD_DIR/src/tovenlark" "$PKG_BUILD_DIR/src/tovenlark-sync-endpoint"; do
  if strings "$BIN" | grep -qF "$PWD"; then fail "$BIN holds the build path $PWD"; fi
done

# Errors and warnings fail the check.
lintian --fail-on error,warning --tag-display-limit 0 "$DEB" "$EDEB"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
for P in tovenlark tovenlark-sync-endpoint; do
  if dpkg-query -W -f='${Status}' "$P" 2>/dev/null | grep -q "install ok installed"; then
    echo "check-package: $P is installed on this machine already; it is left alone and not installed again" >&2
    exit 0
  fi
done
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
HOME_DIR=$(mktemp -d)
EP_PID=""
cleanup() {
  if [ -n "$EP_PID" ]; then kill "$EP_PID" 2>/dev/null || true; fi
  $SUDO rm -rf /etc/tovenlark-sync/check-package.* /var/lib/tovenlark-sync/check-package
  $SUDO "${APT[@]}" purge tovenlark tovenlark-sync-endpoint || true
  rm -rf "$HOME_DIR"
}
trap cleanup EXIT
# Without the recommended xdg-utils: the check then needs no download.
$SUDO "${APT[@]}" install --no-install-recommends "./$DEB" "./$EDEB"

# A fresh home of an ordinary user, away from the build tree; under root that user is nobody.
RUN=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$HOME_DIR"
  RUN=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
# The start measurement answers every dialog with Cancel and prints it: the first start
# asks whether to make a new administration, and Cancel closes the program.
OUT=$(cd / && "${RUN[@]}" env -i HOME="$HOME_DIR" PATH=/usr/bin:/bin TVL_MEASURE_START=1 \
  xvfb-run -a /usr/bin/tovenlark 2>&1) || { echo "$OUT"; echo "check-package: the installed program failed" >&2; exit 1; }
if ! grep -q "^TVL-START dialog Bevestiging: De Tovenlark database bestaat nog niet\." <<<"$OUT"; then
  echo "$OUT"
  echo "check-package: the installed program did not ask the first-start question" >&2
  exit 1
fi
# Its log names the package's version as the dialog titles show it (a.b.c as a.b.(c div 10).(c mod 10)).
IFS=. read -r A B C <<<"$(dpkg-deb -f "$DEB" Version)"
if ! grep -qw "Tovenlark Startup v$A\.$B\.$((C / 10))\.$((C % 10))" "$HOME_DIR"/Tovenlark/Logs/*.log; then
  cat "$HOME_DIR"/Tovenlark/Logs/*.log
  echo "check-package: the installed program's log does not name the package's version" >&2
  exit 1
fi
echo "check-package: the installed program started and asked the first-start question"

# The endpoint's package made its user and gave it its store; the configuration folder is root's,
# readable by that user's group.
getent passwd tovenlark-sync >/dev/null || fail "the endpoint's package made no user tovenlark-sync"
[ "$(stat -c '%U:%G %a' /var/lib/tovenlark-sync)" = "tovenlark-sync:tovenlark-sync 700" ] ||
  fail "/var/lib/tovenlark-sync is $(stat -c '%U:%G %a' /var/lib/tovenlark-sync)"
[ "$(stat -c '%U:%G %a' /etc/tovenlark-sync)" = "root:tovenlark-sync 750" ] ||
  fail "/etc/tovenlark-sync is $(stat -c '%U:%G %a' /etc/tovenlark-sync)"
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: not root, the endpoint is not started as its user"
  exit 0
fi
# The unit's ExecStart as its user, with the certificate where the README puts it (other names, so
# an office's own files on this machine are left alone) and a free port in place of 8443.
UNIT=/lib/systemd/system/tovenlark-sync-endpoint.service
EXEC=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$UNIT" | sed -n 's/^ExecStart=//p')
USR=$(sed -n 's/^User=//p' "$UNIT")
[ -n "$EXEC" ] && [ "$USR" = tovenlark-sync ] || fail "the unit has no ExecStart or another User"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout /etc/tovenlark-sync/check-package.key -out /etc/tovenlark-sync/check-package.crt 2>/dev/null
chown root:tovenlark-sync /etc/tovenlark-sync/check-package.key
chmod 0640 /etc/tovenlark-sync/check-package.key
EXEC=${EXEC//--listen 0.0.0.0:8443/--listen 127.0.0.1:0}
EXEC=${EXEC//server.crt/check-package.crt}
EXEC=${EXEC//server.key/check-package.key}
EXEC=${EXEC//\/var\/lib\/tovenlark-sync/\/var\/lib\/tovenlark-sync\/check-package}
EP_LOG="$HOME_DIR/endpoint.log"
# shellcheck disable=SC2086 # the unit's words
(cd / && umask 0077 && exec setpriv --reuid="$USR" --regid="$USR" --clear-groups env -i PATH=/usr/bin:/bin $EXEC) \
  >"$EP_LOG" 2>&1 &
EP_PID=$!
# Up to two minutes for its first line (a loaded machine); it ends the wait as soon as it is there.
for _ in $(seq 1200); do
  grep -q "^listening on https://127.0.0.1:" "$EP_LOG" && break
  kill -0 "$EP_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q "^listening on https://127.0.0.1:" "$EP_LOG" || { cat "$EP_LOG"; fail "the endpoint did not start as its service"; }
[ "$(stat -c '%U %a' /var/lib/tovenlark-sync/check-package/.lock)" = "tovenlark-sync 600" ] ||
  fail "the endpoint's store is not its user's"
kill -TERM "$EP_PID"
wait "$EP_PID" || { cat "$EP_LOG"; fail "the endpoint did not stop cleanly on SIGTERM"; }
EP_PID=""
rm -rf /var/lib/tovenlark-sync/check-package
echo "check-package: the endpoint started as its service user and stopped on SIGTERM"
