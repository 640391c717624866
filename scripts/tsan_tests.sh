#!/usr/bin/env bash
# Builds the test programs that start threads (window system, wizard, install thread, sessions
# and queues, update check and FTP client, object store, files) with ThreadSanitizer into
# build-tsan/ and runs their tests (ctest label "threads"). A report of the thread checker fails
# the test it came from (exit code 66).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(test_pm ui_tests engine_install_thread_test sessions_queue_test sessions_session_test update_tests
         wps_store_test os2_test)
[ -f build-tsan/build.ninja ] || cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGWQ_WERROR=ON \
  -DGWQ_SANITIZE=OFF -DGWQ_TSAN=ON
ninja -C build-tsan "${targets[@]}"
# halt_on_error: a report ends the process at once, so that it also fails a test whose child
# process ends through _exit() with an expected code (the answer script's 90 and 91) and would
# otherwise let the report pass unseen; second_deadlock_stack: both stacks of a lock-order report.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir build-tsan --output-on-failure -L threads -j "$(nproc)" "$@"
