#!/usr/bin/env bash
# The main job: builds the demo product's installer and installs it into a fresh sandbox
# system under an answer script, then shows what changed on that system.
#   scripts/demo.sh [ANSWER-SCRIPT]      (default: demo/express.answers)
#   scripts/demo.sh --interactive        the wizard for a person: in a window when there is a
#                                        display, else on this terminal
# Only what the demo runs is built (the installer stub, mksfx, os2sys), as a vendor builds it:
# Release, into build-release/ (the tests build everything else, into build/).
set -euo pipefail
cd "$(dirname "$0")/.."
interactive=
if [ "${1:-}" = --interactive ]; then
  interactive=yes
  shift
fi
answers=${1:-demo/express.answers}
bin=build-release/bin
out=build-release/demo

./scripts/install-deps.sh
# The compiler's output goes to a log: GCC 12 warns at -O2 about copies inside the standard
# library's string and vector code that cannot overrun, and a first run need not show that.
echo "== Building the installer stub, mksfx and os2sys (Release, build-release/; log: $out/build.log)"
mkdir -p "$out"
./scripts/build.sh --release gwq_install mksfx os2sys > "$out/build.log" 2>&1 || { tail -40 "$out/build.log"; exit 1; }

/usr/bin/python3 demo/make_product.py "$out/package"
"$bin/mksfx" build "$out/package/gleamwright.ini" -o "$out/INSTALL.EXE"

rm -rf sandbox
mkdir -p sandbox
"$bin/os2sys" create sandbox/system
"$bin/os2sys" show sandbox/system > sandbox/before.txt
status=0
if [ -n "$interactive" ]; then
  # No OS2_DISPLAY: the installer takes the window when there is a display, else the terminal.
  echo "== The wizard is yours (what you did, as an answer script: sandbox/recorded.answers)"
  OS2_SYSTEM=sandbox/system OS2_TRANSCRIPT=sandbox/transcript.jsonl OS2_RECORD=sandbox/recorded.answers \
    "$out/INSTALL.EXE" || status=$?
else
  OS2_SYSTEM=sandbox/system OS2_DISPLAY="script:$answers" OS2_TRANSCRIPT=sandbox/transcript.jsonl \
    "$out/INSTALL.EXE" || status=$?
fi
"$bin/os2sys" show sandbox/system > sandbox/after.txt

echo "== What the installation changed on the sandbox system (os2sys show, before and after):"
diff -u --label before --label after sandbox/before.txt sandbox/after.txt || true
echo "== Installer exit code: $status (what it showed: sandbox/transcript.jsonl;" \
     "the whole system: $bin/os2sys show sandbox/system)"
exit "$status"
