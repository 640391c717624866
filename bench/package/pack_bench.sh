#!/bin/sh
# mksfx build on product trees, one encoder and one per core: wall time, peak memory (maximum
# resident set from /usr/bin/time -v), the installers compared byte for byte, the load beside
# each figure. Give a Release build's bin/ and one or more product folders, each holding
# yes.ini and no.ini (the same description with the product package solid or per file):
#
#   bench/package/pack_bench.sh build-rel/bin /tmp/p200 /tmp/p20 ...
#
# With GZIP_XZ=1 it also times gzip -9 and xz -6 on the same product as one tar stream.
set -eu
bin=$1
shift
jobs=${JOBS:-$(nproc)}
# The archives' creation time fixed, so that two builds can be compared byte for byte.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() { # label command...
  label=$1
  shift
  load=$(cut -d' ' -f1 /proc/loadavg)
  /usr/bin/time -v "$@" 2>"$work/time" >/dev/null
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  user=$(sed -n 's/.*User time (seconds): //p' "$work/time")
  printf '%-30s %8s wall %8s s user %5d MB max RSS  load %s\n' "$label" "$wall" "$user" $((rss / 1024)) "$load"
}

for product in "$@"; do
  name=$(basename "$product")
  echo "== $name: $(du -sb "$product/product" | cut -f1) bytes in $(find "$product/product" -type f | wc -l) files"
  for solid in yes no; do
    kind=$([ "$solid" = yes ] && echo solid || echo per-file)
    measure "$name $kind --jobs 1" "$bin/mksfx" build "$product/$solid.ini" -o "$work/serial.exe" --jobs 1
    measure "$name $kind --jobs $jobs" "$bin/mksfx" build "$product/$solid.ini" -o "$work/parallel.exe" --jobs "$jobs"
    size=$(stat -c %s "$work/serial.exe")
    if cmp -s "$work/serial.exe" "$work/parallel.exe"; then same="byte-identical"; else same="DIFFERENT"; fi
    echo "   installer $size bytes; serial and parallel $same"
    "$bin/mksfx" verify "$work/parallel.exe" | tail -1
  done
  if [ "${GZIP_XZ:-0}" = 1 ]; then
    measure "$name tar | gzip -9" sh -c "tar -C '$product' -cf - product | gzip -9 > '$work/p.gz'"
    echo "   $(stat -c %s "$work/p.gz") bytes"
    measure "$name tar | xz -6" sh -c "tar -C '$product' -cf - product | xz -6 -T1 > '$work/p.xz'"
    echo "   $(stat -c %s "$work/p.xz") bytes"
  fi
done
