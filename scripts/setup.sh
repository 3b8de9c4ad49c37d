#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the peers need.
# Idempotent, and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libxml2-dev libxml2-utils
  libxmlsec1-dev libxmlsec1-openssl xmlsec1
  libssl-dev openssl
  libp11-dev libengine-pkcs11-openssl softhsm2 opensc-pkcs11
  libcurl4-openssl-dev
  zlib1g-dev libzip-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libjpeg62-turbo-dev fonts-dejavu-core
  libzint-dev
  libcups2-dev cups-daemon printer-driver-cups-pdf
  libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-lxml python3-aiosmtpd
  poppler-utils zbar-tools
  valgrind
  ca-certificates
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
