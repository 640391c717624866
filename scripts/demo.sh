#!/usr/bin/env bash
# The main job: builds the demo product's installer and installs it into a fresh sandbox
# system under an answer script, then shows what changed on that system.
#   scripts/demo.sh [ANSWER-SCRIPT]      (default: demo/express.answers)
set -euo pipefail
cd "$(dirname "$0")/.."
answers=${1:-demo/express.answers}

./scripts/install-deps.sh
./scripts/build.sh

/usr/bin/python3 demo/make_product.py build/demo/package
build/bin/mksfx build build/demo/package/gleamwright.ini -o build/demo/INSTALL.EXE

rm -rf sandbox
mkdir -p sandbox
build/bin/os2sys create sandbox/system
build/bin/os2sys show sandbox/system > sandbox/before.txt
status=0
OS2_SYSTEM=sandbox/system OS2_DISPLAY="script:$answers" OS2_TRANSCRIPT=sandbox/transcript.jsonl \
  build/demo/INSTALL.EXE || status=$?
build/bin/os2sys show sandbox/system > sandbox/after.txt

echo "== What the installation changed on the sandbox system (os2sys show, before and after):"
diff -u --label before --label after sandbox/before.txt sandbox/after.txt || true
echo "== Installer exit code: $status (what it showed: sandbox/transcript.jsonl;" \
     "the whole system: build/bin/os2sys show sandbox/system)"
exit "$status"
