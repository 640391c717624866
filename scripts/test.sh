#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (unit and end-to-end), then the tests of
# the programs that start threads under the thread checker, then gives every fuzz target a
# short run on its seeds (scripts/fuzz_smoke.sh; GWQ_FUZZ_SECONDS=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
./scripts/tsan_tests.sh
[ "${GWQ_FUZZ_SECONDS:-30}" = 0 ] || ./scripts/fuzz_smoke.sh
