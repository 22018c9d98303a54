#!/usr/bin/env bash
# Builds the firmware and the simulator, then boots the board with its serial console on
# this terminal. The drive image is kept in verdil-drive.img (pass --drive to choose).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh" --target firmware verdil-sim >/dev/null
exec "$root/build/main/verdil-sim" --drive "${VERDIL_DRIVE:-verdil-drive.img}" "$@" \
    "$root/build/main/firmware/verdil.elf"
