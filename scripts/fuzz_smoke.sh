#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs every one of them, all at once, for
# a short while on its committed seeds (30 seconds unless GWQ_FUZZ_SECONDS says otherwise).
# A crash, a leak, a hang or an out-of-memory in any target fails the run (exit code 1) and
# leaves the input that did it in the findings directory named at the end; a run that finds
# nothing passes. The corpus a run grows is thrown away: only the committed seeds carry over.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${GWQ_FUZZ_SECONDS:-30}
for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz_smoke: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
[ -f build-fuzz/build.ninja ] ||
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DGWQ_FUZZ=ON -DGWQ_SANITIZE=OFF "${launcher[@]}"
mapfile -t targets < <(fuzz/run.sh --list)
ninja -C build-fuzz "${targets[@]}"

out=$(mktemp -d "${TMPDIR:-/tmp}/gwq-fuzz-smoke.XXXXXX")
if fuzz/run.sh build-fuzz/bin "$seconds" "$out"; then
  rm -rf "$out"
  echo "fuzz_smoke: ${#targets[@]} targets ran ${seconds} s each and found nothing"
  exit 0
fi
for dir in "$out"/*/; do
  if [ "$(cat "$dir/rc")" != 0 ] || [ -n "$(ls -A "$dir/findings")" ]; then
    echo "---- $(basename "$dir"): the end of its log" >&2
    tail -n 40 "$dir/log" >&2
  fi
done
echo "fuzz_smoke: FAILED; the inputs found are kept in $out/*/findings" >&2
exit 1
