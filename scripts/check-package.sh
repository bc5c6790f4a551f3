#!/usr/bin/env bash
# Checks the desktop files with the platform's validators, builds the Debian package from a
# Release build of the program, checks it with lintian, installs it into this machine, starts
# the installed program as a user would and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."

desktop-file-validate packaging/tovenlark.desktop
appstreamcli validate --no-net packaging/nl.tovenlark.Tovenlark.metainfo.xml

./scripts/build-package.sh
PKG_BUILD_DIR=${PKG_BUILD_DIR:-build-release}
DEB=$(ls "$PKG_BUILD_DIR"/tovenlark_*.deb)

# The endpoint's HTTP server library comes with the package; the desktop program does not link it.
if ! dpkg-deb -f "$DEB" Depends | grep -q "libmicrohttpd"; then
  echo "check-package: the package does not depend on libmicrohttpd" >&2
  exit 1
fi
if readelf -d "$PKG_BUILD_DIR/src/tovenlark" | grep -q "libmicrohttpd"; then
  echo "check-package: the desktop program links libmicrohttpd" >&2
  exit 1
fi

# Errors fail the check; warnings are printed.
lintian --fail-on error --tag-display-limit 0 "$DEB"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if dpkg-query -W -f='${Status}' tovenlark 2>/dev/null | grep -q "install ok installed"; then
  echo "check-package: tovenlark is installed on this machine already; it is left alone and not installed again" >&2
  exit 0
fi
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
HOME_DIR=$(mktemp -d)
cleanup() {
  $SUDO "${APT[@]}" purge tovenlark || true
  rm -rf "$HOME_DIR"
}
trap cleanup EXIT
# Without the recommended xdg-utils: the check then needs no download.
$SUDO "${APT[@]}" install --no-install-recommends "./$DEB"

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
