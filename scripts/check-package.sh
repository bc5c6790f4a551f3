#!/usr/bin/env bash
# Checks the desktop files with the platform's validators, builds the two Debian packages from a
# Release build, checks them with lintian, installs both into this machine, starts the installed
# program as a user would, and walks the installed office README: the endpoint as its service runs
# it with a certificate made as the README says, and two workstations sharing a change through it.
# Then it removes the packages again, and whatever the walk made.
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
# What the walk adds to the machine goes again, also on failure; what was there before stays.
WORK=$(mktemp -d)
chmod 0755 "$WORK"
HOME_DIR="$WORK/first"
CA_FILE=/usr/local/share/ca-certificates/tovenlark-check-package.crt
EP_PID=""
HAD_USER=""
if getent passwd tovenlark-sync >/dev/null; then HAD_USER=1; fi
HAD_DIRS=()
for D in /etc/tovenlark-sync /var/lib/tovenlark-sync; do if [ -e "$D" ]; then HAD_DIRS+=("$D"); fi; done
cleanup() {
  if [ -n "$EP_PID" ]; then kill "$EP_PID" 2>/dev/null || true; wait "$EP_PID" 2>/dev/null || true; fi
  if [ -e "$CA_FILE" ]; then $SUDO rm -f "$CA_FILE"; $SUDO update-ca-certificates --fresh >/dev/null 2>&1 || true; fi
  $SUDO rm -rf /etc/tovenlark-sync/check-package.* /var/lib/tovenlark-sync/check-package
  $SUDO "${APT[@]}" purge tovenlark tovenlark-sync-endpoint || true
  for D in /etc/tovenlark-sync /var/lib/tovenlark-sync; do
    if [[ " ${HAD_DIRS[*]-} " != *" $D "* ]]; then $SUDO rmdir "$D" 2>/dev/null || true; fi
  done
  if [ -z "$HAD_USER" ] && getent passwd tovenlark-sync >/dev/null; then
    $SUDO deluser --system --quiet tovenlark-sync >/dev/null 2>&1 || true
    $SUDO delgroup --system --quiet tovenlark-sync >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
# The workstation of the walk: the program's own shell without a display, built beside the
# packaged programs and never packaged (the program has no headless road of its own).
cmake --build "$PKG_BUILD_DIR" --target tvl-office-walk -j "${TVL_JOBS:-$(nproc)}"
install -m 0755 "$PKG_BUILD_DIR/tests/package/tvl-office-walk" "$WORK/tvl-office-walk"
# Without the recommended xdg-utils: the check then needs no download.
$SUDO "${APT[@]}" install --no-install-recommends "./$DEB" "./$EDEB"
mkdir "$HOME_DIR"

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
  echo "check-package: not root, the endpoint is not started as its user and the README is not walked"
  exit 0
fi

# ---- The office README's road, from the installed copy ----
WALK_START=$SECONDS
README=/usr/share/doc/tovenlark-sync-endpoint/README.md
cmp -s "$README" /usr/share/doc/tovenlark/README.md || fail "the two packages install different READMEs"
# The first indented block after the line of the README that holds the text $1, without its indent.
readme_block() {
  awk -v want="$1" '
    !found { if (index($0, want)) found = 1; next }
    /^    / { started = 1; print substr($0, 5); next }
    started { exit }' "$README"
}
# The endpoint machine is this one, by its name when that reaches it here, else as localhost;
# kantoor-server's second name becomes localhost. Other file names than the README's, so an
# office's own certificate on this machine is left alone.
NAME=$(hostname)
ADDR=$(getent ahostsv4 "$NAME" | awk 'NR == 1 { print $1 }')
case "$ADDR" in 127.*) ;; *) NAME=localhost ADDR=127.0.0.1 ;; esac
as_office() {
  sed -e 's/^sudo //; s/ && sudo / \&\& /g' -e 's/kantoor-server\.kantoor\.lan/localhost/g' \
    -e "s/kantoor-server:8443/$NAME:$PORT/g; s/kantoor-server/$NAME/g" \
    -e 's/server\.key/check-package.key/g; s/server\.crt/check-package.crt/g' \
    -e 's|/usr/local/share/ca-certificates/tovenlark-sync-endpoint\.crt|'"$CA_FILE"'|g'
}
PORT=8443
CERT_CMDS=$(readme_block "otherwise make one on the endpoint machine:" | as_office)
grep -q "openssl req" <<<"$CERT_CMDS" || fail "the README shows no certificate to make"
OUT=$(cd / && bash -euo pipefail -c "$CERT_CMDS" 2>&1) ||
  { echo "$CERT_CMDS"; echo "$OUT"; fail "the README's certificate commands failed"; }
[ "$(stat -c '%U:%G %a' /etc/tovenlark-sync/check-package.key)" = "root:tovenlark-sync 640" ] ||
  fail "the README's key is $(stat -c '%U:%G %a' /etc/tovenlark-sync/check-package.key)"

# The unit's ExecStart as its user, with the README's certificate and a free port in place of 8443.
UNIT=/lib/systemd/system/tovenlark-sync-endpoint.service
EXEC=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$UNIT" | sed -n 's/^ExecStart=//p')
USR=$(sed -n 's/^User=//p' "$UNIT")
[ -n "$EXEC" ] && [ "$USR" = tovenlark-sync ] || fail "the unit has no ExecStart or another User"
grep -q -- "--cert /etc/tovenlark-sync/server.crt --key /etc/tovenlark-sync/server.key" <<<"$EXEC" ||
  fail "the unit does not read the certificate where the README puts it"
EXEC=${EXEC//--listen 0.0.0.0:8443/--listen $ADDR:0}
EXEC=${EXEC//server.crt/check-package.crt}
EXEC=${EXEC//server.key/check-package.key}
EXEC=${EXEC//\/var\/lib\/tovenlark-sync/\/var\/lib\/tovenlark-sync\/check-package}
EP_LOG="$WORK/endpoint.log"
# shellcheck disable=SC2086 # the unit's words
(cd / && umask 0077 && exec setpriv --reuid="$USR" --regid="$USR" --clear-groups env -i PATH=/usr/bin:/bin $EXEC) \
  >"$EP_LOG" 2>&1 &
EP_PID=$!
# Up to two minutes for its first line (a loaded machine); it ends the wait as soon as it is there.
for _ in $(seq 1200); do
  grep -q "^listening on https://" "$EP_LOG" && break
  kill -0 "$EP_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q "^listening on https://$ADDR:[0-9]*/sync$" "$EP_LOG" || { cat "$EP_LOG"; fail "the endpoint did not start as its service"; }
PORT=$(sed -n 's|^listening on https://[^:]*:\([0-9]*\)/sync$|\1|p' "$EP_LOG")
[ "$(stat -c '%U %a' /var/lib/tovenlark-sync/check-package/.lock)" = "tovenlark-sync 600" ] ||
  fail "the endpoint's store is not its user's"
echo "check-package: the endpoint runs as its service user with the README's certificate for $NAME"

# Two workstations: homes of their own, each its user's (nobody).
HOME_A="$WORK/ws1" HOME_B="$WORK/ws2"
mkdir "$HOME_A" "$HOME_B"
chown nobody:nogroup "$HOME_A" "$HOME_B"
as_user() { local H=$1; shift; (cd / && "${RUN[@]}" env -i HOME="$H" PATH=/usr/bin:/bin "$@"); }
# One start of a workstation; its lines are in $WALK_OUT.
walk() {
  local H=$1; shift
  WALK_OUT=$(as_user "$H" QT_QPA_PLATFORM=offscreen timeout 600 "$WORK/tvl-office-walk" "$1" "$H" "${@:2}" 2>&1) ||
    { echo "$WALK_OUT"; cat "$H"/Tovenlark/Logs/*.log 2>/dev/null | tail -n 40; fail "workstation $(basename "$H"): $1 failed"; }
  grep "^office-walk: $1" <<<"$WALK_OUT" || true
}
# Step 3: the first start, the AGB code, then the ini line as the README appends it.
walk "$HOME_A" first 12345678
grep -q "^\[General\]" "$HOME_A/Tovenlark/Tovenlark.ini" || fail "the first start wrote no [General] section"
INI_CMDS=$(readme_block "add the endpoint's address to" | as_office)
grep -q "SyncEndpoint=https://$NAME:$PORT/sync" <<<"$INI_CMDS" || { echo "$INI_CMDS"; fail "the README shows no ini line"; }
as_user "$HOME_A" bash -euo pipefail -c "$INI_CMDS"
[ "$(grep -c "^\[General\]" "$HOME_A/Tovenlark/Tovenlark.ini")" -ge 2 ] || fail "the README's lines were not a second [General] block"
# Before the trust store knows the certificate, the start says it cannot share.
walk "$HOME_A" refused
grep -q "status line \"Synchroniseren mislukt: Het certificaat van de server is niet vertrouwd (https://$NAME:$PORT/sync):" \
  <<<"$WALK_OUT" || { echo "$WALK_OUT"; fail "the status line does not name the untrusted certificate"; }
# Step 2: the trust store, and the README's check from the workstation.
TRUST_CMDS=$(readme_block "to every workstation and trust it there:" | as_office)
TRUST_CMDS=${TRUST_CMDS//cp check-package.crt/cp \/etc\/tovenlark-sync\/check-package.crt}
(cd / && bash -euo pipefail -c "$TRUST_CMDS" >/dev/null 2>&1) || { echo "$TRUST_CMDS"; fail "the README's trust store commands failed"; }
CURL_CMD=$(readme_block "Check it from the workstation" | as_office)
CODE=$(as_user "$HOME_A" bash -euo pipefail -c "$CURL_CMD") || { echo "$CURL_CMD"; fail "the README's check failed"; }
[[ "$CODE" =~ ^[1-5][0-9][0-9]$ ]] || fail "the README's check answered $CODE"
# Step 3 on: the first shared start, the copy for the second workstation (step 4), a change on
# the first that its close checks in, and the second starting with it.
walk "$HOME_A" share
for F in Tovenlark.ini Tovenlark.dbkey DB/Tovenlark.sdb; do
  as_user "$HOME_B" sh -c 'umask 0077 && mkdir -p "$HOME/Tovenlark/DB" && cp -p "$1" "$HOME/Tovenlark/$2"' - \
    "$HOME_A/Tovenlark/$F" "$F"
done
CHANGE="Zorg BV $$"
walk "$HOME_A" change "$CHANGE"
walk "$HOME_B" see "$CHANGE"
echo "check-package: two workstations shared a change through the endpoint as the README sets them up"

kill -TERM "$EP_PID"
wait "$EP_PID" || { cat "$EP_LOG"; fail "the endpoint did not stop cleanly on SIGTERM"; }
EP_PID=""
echo "check-package: the endpoint stopped on SIGTERM; the README's walk took $((SECONDS - WALK_START)) s, the check $SECONDS s"
