#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing when
# they are all present. Safe to run again and again.
set -eu

# The engine needs only the first line (mold links the test executables
# fastest; without it the build falls back to lld or the default linker);
# the program adds Qt 6 (widgets, charts, OpenGL widgets, multimedia),
# libzip for archives and libjpeg for photos, Qt's German translations
# (standard buttons, file dialogs, network errors). The
# user test (make usertest) drives the program on a virtual X server: Xvfb,
# xdotool, xwininfo (x11-utils), ImageMagick for screenshots and a font.
# Reports draw with the Liberation fonts and Code 128 barcodes from libzint;
# their tests read PDF files with poppler's tools and barcodes with zbar.
# The program's pictures come from the Adwaita icon theme (PNG images,
# which Qt draws without an SVG plugin). Exchange files are encrypted with
# nettle's ciphers; the codec's tests check them against the sqlite3 and
# openssl command lines and Python's pycryptodome; the exchange file's
# tests read exported files with the sqlite3 command line.
PACKAGES="cmake ninja-build g++ make mold pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
          qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-multimedia-dev qt6-translations-l10n libzip-dev libjpeg-dev libssl-dev
          xvfb xdotool imagemagick x11-utils fonts-dejavu-core
          fonts-liberation2 libzint-dev poppler-utils zbar-tools libpugixml-dev
          adwaita-icon-theme
          nettle-dev sqlite3 openssl python3-pycryptodome
          libhunspell-dev hunspell-de-de unrtf libsane-dev libtiff-dev libtiff-tools
          python3-dbfread libfreexl-dev python3-xlrd"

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
    if ! command -v sudo >/dev/null 2>&1; then
        echo "These Debian packages are missing:$missing" >&2
        echo "Installing them needs root, and sudo is not installed. Either run, as root:" >&2
        echo "    apt-get install -y --no-install-recommends$missing" >&2
        echo "or run 'make test' / 'make run' once as root (or install sudo), then again as yourself." >&2
        exit 1
    fi
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
