#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing: with
# apt-get as root, otherwise with a message naming the packages. Then the browser console's
# terminal package from npm, pinned by its lock file, into build/web.
set -euo pipefail

PACKAGES=(cmake make python3 g++ g++-multilib gcc-arm-none-eabi libnewlib-arm-none-eabi
          libstdc++-arm-none-eabi-newlib libunicorn-dev googletest mtools dosfstools pkg-config)
# Commands that may come from elsewhere than Debian's packages (a machine's own Node.js):
# their package is wanted only when the command is missing.
COMMANDS=(npm:npm chromium:chromium)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for c in "${COMMANDS[@]}"; do
    command -v "${c%%:*}" >/dev/null || missing+=("${c#*:}")
done
root="$(cd "$(dirname "$0")/.." && pwd)"
install_terminal_package() {
    local web="$root/build/web"
    [ -f "$web/node_modules/@xterm/xterm/lib/xterm.js" ] && return 0
    mkdir -p "$web"
    cp "$root/tools/verdilhost/web/package.json" "$root/tools/verdilhost/web/package-lock.json" "$web/"
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
}

if [ ${#missing[@]} -eq 0 ]; then
    install_terminal_package
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q "${missing[@]}"
    install_terminal_package
else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
