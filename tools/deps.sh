#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes sure the Debian packages a task needs are installed. As root it installs what is missing;
# otherwise it prints the apt-get line to run.
#   tools/deps.sh                  building Velmor and its tests (make build, make test)
#   tools/deps.sh PACKAGE...       the same and more: clang-format (make format-check), debhelper
#                                  lintian ... (tools/package-check.sh), clang-14 ... (fuzz/run.sh)
#   tools/deps.sh --only PACKAGE...  just these (tools/screenshot.sh)
set -euo pipefail
packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libvterm-dev ncurses-base)
if [ "${1:-}" = --only ]; then
    shift
    packages=()
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
