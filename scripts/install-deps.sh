#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Does nothing (and needs no network) when all of them are there.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  python3
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher
  libpugixml-dev libexpat1-dev
  libcurl4-openssl-dev libssl-dev openssl
  libsodium-dev
  libzip-dev
  libxlsxwriter-dev
  libfmt-dev
  libcpp-httplib-dev libmicrohttpd-dev
  poppler-utils
  xvfb xauth
  librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
