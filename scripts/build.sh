#!/usr/bin/env bash
# Configures (once) and builds everything into build/; programs land in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGWQ_WERROR=ON
ninja -C build
