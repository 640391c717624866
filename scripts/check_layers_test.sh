#!/usr/bin/env bash
# The layer check must catch what it is for: an include that reaches up, a peer include, a table
# entry that reaches up and a link group; and pass a tree without them.
set -euo pipefail
check="$(dirname "$0")/check_layers.py"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/core" "$work/engine" "$work/update" "$work/ui" "$work/build"
echo '#pragma once' > "$work/core/state.h"
echo '#pragma once' > "$work/ui/wizard.h"
echo '#pragma once' > "$work/update/check.h"
printf '#include "core/state.h"\n' > "$work/engine/good.cpp"
printf 'build bin/INSTALL: LINK main.o | engine/libgwq_engine.a\n' > "$work/build/build.ninja"

expect() {  # expect STATUS TEXT: the check's exit status and a line of its output
  set +e; out=$(python3 "$check" --root "$work" --build "$work/build" 2>&1); status=$?; set -e
  if [ "$status" -ne "$1" ] || ! grep -qF -- "$2" <<<"$out"; then
    echo "expected status $1 and \"$2\", got $status:"; echo "$out"; exit 1
  fi
}

expect 0 "0 faults"
printf '#include "ui/wizard.h"\n' > "$work/engine/up.cpp"
expect 1 "engine/up.cpp: includes ui/wizard.h, but engine/ may not use ui/"
rm "$work/engine/up.cpp"
printf '#include "update/check.h"\n' > "$work/engine/peer.cpp"
expect 1 "engine/peer.cpp: includes update/check.h, but engine/ may not use update/"
rm "$work/engine/peer.cpp"
printf 'build bin/INSTALL: LINK main.o -Wl,--start-group a.a b.a -Wl,--end-group\n' > "$work/build/build.ninja"
expect 1 "the installer bin/INSTALL is linked with a link group"
printf 'build bin/INSTALL: LINK main.o\n' > "$work/build/build.ninja"
printf 'target_link_libraries(x "$<LINK_GROUP:RESCAN,a,b>")\n' > "$work/CMakeLists.txt"
expect 1 "CMakeLists.txt: asks for a link group"
rm "$work/CMakeLists.txt"
sed 's/^    "ace": \["core"\],$/    "ace": ["core", "engine"],/' "$check" > "$work/check_layers.py"
check="$work/check_layers.py"
expect 1 "ALLOWED lets ace/ use engine/, which is not below it"
echo "the layer check catches every fault it is for"
