#!/usr/bin/env bash
# A Release build ships without the sanitizers' run-time and the Debug build keeps it: the
# source tree is configured afresh as Release in a temporary folder, the installer stub and mksfx
# are built there, and the programs themselves are read for the run-time's symbols and libraries;
# then the stub of the build running this test is read the same way.
#   release_build_test.sh SOURCE-DIR THIS-BUILD-BIN sanitized|release
set -euo pipefail
source_dir=$1 this_bin=$2 this_kind=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/gwq-release-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# What of the run-time a program names: its symbols (__asan_init, __ubsan_handle_...) and the
# shared libraries it needs (libasan, libubsan), one a line; nothing for a release program.
runtime_of() {
  local listing
  listing=$(readelf -W --syms --dyn-syms --dynamic "$1") || fail "readelf cannot read $1"
  grep -Eo '__(asan|ubsan)_[A-Za-z0-9_]+|lib(asan|ubsan)\.so[.0-9]*' <<<"$listing" | sort -u || true
}

cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the Release configure failed"; }
grep -q "sanitizers OFF" "$work/configure.log" || { cat "$work/configure.log"; fail "the Release configure did not say: sanitizers OFF"; }
ninja -C "$work/build" gwq_install mksfx > "$work/build.log" 2>&1 || { tail -50 "$work/build.log"; fail "the Release build failed"; }

for program in INSTALL mksfx; do
  found=$(runtime_of "$work/build/bin/$program")
  [ -z "$found" ] || fail "the Release build's $program carries the sanitizer run-time:" $(head -3 <<<"$found") ...
done
echo "the Release build's INSTALL and mksfx name no sanitizer symbol and need no sanitizer library"

# The Release mksfx takes its own stub without being asked and reads it as a release one.
mkdir -p "$work/product"
echo "readme" > "$work/product/readme.txt"
printf '[header]\ntitle = T\nversion = 1\ncaption = C\nroot = C:\\\n\n[package Product]\ndir = product\n' > "$work/product.ini"
"$work/build/bin/mksfx" build "$work/product.ini" -o "$work/INSTALL.EXE" || fail "the Release mksfx refused its own stub"
listing=$("$work/build/bin/mksfx" list "$work/INSTALL.EXE") || fail "mksfx list failed"
grep -qx "stub: release" <<<"$listing" || { echo "$listing"; fail "mksfx list does not say: stub: release"; }

this=$(runtime_of "$this_bin/INSTALL")
case "$this_kind" in
  sanitized)
    grep -qx "__asan_init" <<<"$this" || fail "this build's INSTALL has no __asan_init symbol"
    grep -q "^__ubsan_handle_" <<<"$this" || fail "this build's INSTALL has no __ubsan_handle_ symbol"
    echo "this (Debug) build's INSTALL carries AddressSanitizer and UBSan";;
  release)
    [ -z "$this" ] || fail "this build's INSTALL carries the sanitizer run-time:" $(head -3 <<<"$this") ...
    echo "this build's INSTALL carries no sanitizer run-time";;
  *) fail "the third argument is sanitized or release, not $this_kind";;
esac
