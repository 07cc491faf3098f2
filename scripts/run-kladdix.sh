#!/bin/sh
# Starts the built program on a run folder of its own below the build tree:
# its own HOME (settings, data folder, temporary files), so a development run
# never touches the user's. When the data folder holds no school, the sample
# school is unpacked and made the last school first.
#   scripts/run-kladdix.sh [build folder] [program arguments ...]
set -e
BUILD_DIR=${1:-build}
[ $# -gt 0 ] && shift
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
RUN_DIR="$BUILD_DIR/run"
mkdir -p "$RUN_DIR/home/.config" "$RUN_DIR/home/.local/share" "$RUN_DIR/home/.cache" "$RUN_DIR/home/Dokumente"
mkdir -p -m 0700 "$RUN_DIR/home/.run"
export HOME="$RUN_DIR/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$HOME/.run"
export XDG_DOCUMENTS_DIR="$HOME/Dokumente"
# The build runs with the address sanitizer; the libraries of the desktop
# leave blocks behind at exit that are not the program's.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
echo "Run folder: $RUN_DIR"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/app/kladdix-run-setup"
exec "$BUILD_DIR/app/kladdix" "$@"
