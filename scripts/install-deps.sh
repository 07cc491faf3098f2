#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing when
# they are all present. Safe to run again and again.
set -eu

PACKAGES="cmake ninja-build g++ make pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
