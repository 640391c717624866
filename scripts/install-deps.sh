#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Safe to run again: apt-get skips what is already there.
# clang and its libFuzzer run-time are among them: scripts/test.sh ends with a short run of every
# fuzz target (scripts/fuzz_smoke.sh). --fuzz, which once added them, is still accepted.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libtsan2                  # the thread checker's run-time (scripts/tsan_tests.sh)
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev      # the FTP client library's transfers
  regina-rexx               # REXX command files run by the emulated CMD.EXE
  bubblewrap                # the sandbox those command files run in
  python3 python3-pyftpdlib # the loopback FTP server of the update-check tests
  zlib1g-dev libdeflate-dev xz-utils gzip  # codecs the archive benchmarks compare against
  clang libclang-rt-14-dev  # the fuzz targets: libFuzzer, AddressSanitizer under clang
  libsdl2-dev               # the window display driver (loaded when it is chosen)
  libncurses-dev            # the terminal display driver
  libfreetype-dev libpng-dev  # the renderer's text and its PNG pictures
  fonts-liberation          # the renderer's face, Liberation Sans Narrow (os2/pm/font.h)
  xvfb xdotool x11-apps imagemagick tmux  # driving the window and terminal drivers in tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
