#!/usr/bin/env bash
# Configures (once) and builds; programs land in BUILD-DIR/bin.
#   scripts/build.sh [TARGET...]            build/: Debug with AddressSanitizer and UBSan, what
#                                           the tests run (warnings are errors)
#   scripts/build.sh --release [TARGET...]  build-release/: Release without the sanitizers, the
#                                           installer stub and tools a vendor ships
# Without targets everything is built: the installer, the tools and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build type=Debug werror=ON
if [ "${1:-}" = "--release" ]; then
  # Warnings stay warnings here: a vendor's newer compiler may find new ones in code that works.
  dir=build-release type=Release werror=OFF
  shift
fi
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DGWQ_WERROR="$werror"
ninja -C "$dir" "$@"
