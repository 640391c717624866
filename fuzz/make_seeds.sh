#!/usr/bin/env bash
# Regenerates the fuzz seeds that are made by the project's own tools rather than written by
# hand: real archives (acepack, solid and per file), the data areas of their packed files, the
# encoder's round-trip inputs, installers built by mksfx on a tiny stub, and what a real
# installation of the demo product leaves (install log, CONFIG.SYS, system.ini).
#   fuzz/make_seeds.sh [BIN]      BIN holds acepack, mksfx, os2sys and INSTALL (default: build/bin)
# The same tools give the same bytes: file times and the archives' creation time are pinned
# (SOURCE_DATE_EPOCH), and the local time zone is UTC.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$(cd "${1:-build/bin}" && pwd)
for tool in acepack mksfx os2sys INSTALL; do
  [ -x "$bin/$tool" ] || { echo "make_seeds: no $tool in $bin" >&2; exit 1; }
done

export TZ=UTC
export SOURCE_DATE_EPOCH=946684800  # 2000-01-01 00:00:00
stamp=200001010000.00               # the same instant for touch -t

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Real files, small: the demo product's support files and pieces of this project's own text.
tree=$work/tree
mkdir -p "$tree/DLL" "$tree/empty"
cp demo/support/readme.txt demo/support/license.txt demo/support/driver.tab "$tree/"
head -c 1500 ARCHITECTURE.md >"$tree/DLL/notes.txt"
head -c 700 fuzz/ace/ace_roundtrip_fuzz.cpp >"$tree/DLL/source.cpp"
: >"$tree/empty.txt"
find "$tree" -exec touch -h -t "$stamp" {} +

seeds_decode=fuzz/ace/corpus/decode
seeds_roundtrip=fuzz/ace/corpus/roundtrip
seeds_layout=fuzz/tools/corpus/mksfx_layout
seeds_header=fuzz/package/corpus/header
seeds_log=fuzz/engine/corpus/install_log
seeds_previous=fuzz/probe/corpus/previous_install
seeds_config=fuzz/engine/corpus/config_sys
seeds_ini=fuzz/os2/corpus
seed_dirs=("$seeds_decode" "$seeds_roundtrip" "$seeds_layout" "$seeds_header" "$seeds_log" "$seeds_previous"
           "$seeds_config" "$seeds_ini")
for dir in "${seed_dirs[@]}"; do
  mkdir -p "$dir"
  rm -f "$dir"/gen_*
done

"$bin/acepack" a "$work/per_file.ace" "$tree" >/dev/null
"$bin/acepack" a --solid "$work/solid.ace" "$tree" >/dev/null
"$bin/acepack" a --solid --level 5 "$work/solid_best.ace" "$tree" >/dev/null
"$bin/acepack" a --level 1 "$work/fastest.ace" "$tree" >/dev/null
"$bin/acepack" a --store "$work/stored.ace" "$tree" >/dev/null

# The decoder's sizes: its first byte chooses the reading (odd: a whole archive; even: the data
# area of one packed file whose unpacked size is the byte times 256, bit 1 making it solid).
for n in 512 1024 3072 4096; do
  mkdir -p "$work/size$n"
  head -c "$n" README.md >"$work/size$n/file"
  touch -t "$stamp" "$work/size$n/file" "$work/size$n"
  "$bin/acepack" a --level $((n / 1024 % 4 + 2)) "$work/size$n.ace" "$work/size$n" >/dev/null
done

# An installer on a tiny stub: the readers under test look only at what follows the stub. mksfx
# takes only the installer program as a stub, so the installer is built on it and its stub then
# swapped for the tiny one (nothing behind the stub names an offset).
mkdir -p "$work/product/one" "$work/product/two"
cp demo/support/readme.txt "$work/product/one/"
head -c 300 demo/support/license.txt >"$work/product/two/license.txt"
mkdir -p "$work/product/two/DLL"
head -c 200 demo/support/driver.tab >"$work/product/two/DLL/driver.tab"
find "$work/product" -exec touch -h -t "$stamp" {} +
printf 'MZ tiny stub: the executable part of the installer is not read here\n' >"$work/stub"
cat >"$work/product/small.ini" <<'EOF'
[header]
title = Korvath Gleamwright
version = 7.0
caption = Korvath Gleamwright for OS/2
root = C:\
folders = Korvath Gleamwright,,<WP_DESKTOP>,<GWQ_FOLDER>,ICONVIEW=NONFLOWED;
programs = Gleamwright^Setup,CMD.EXE,,<GWQ_FOLDER>,<GWQ_SETUP>,PARAMETERS=/c %USERPATH%\setup.cmd;
shadows = Read Me,%USERPATH%\readme.txt,<GWQ_FOLDER>,<GWQ_README>
objects = Korvath on the Web,WPUrl,<GWQ_FOLDER>,<GWQ_WEB>,URL=ftp://ftp.korvath.example/pub/gwq/;
set = GWQ_HOME,%USERPATH%,1
lists = LIBPATH,%USERPATH%\DLL
lines = DEVICE=%BOOTDRIVE%:\OS2\GWQHELP.SYS
picture_width = 100
picture_height = 275

[package Support]
dir = one
solid = no

[package Gleamwright]
dir = two
solid = yes
EOF
cat >"$work/product/ready.ini" <<EOF
[header]
title = T
version = 1.0
caption = T
root = D:\\GWQ

[package Ready]
archive = $work/size512.ace
EOF
stub_size=$(stat -c %s "$bin/INSTALL")
for name in small ready; do
  "$bin/mksfx" build -q --allow-debug-stub "$work/product/$name.ini" -o "$work/$name.built" 2>/dev/null
  { cat "$work/stub"; tail -c +$((stub_size + 1)) "$work/$name.built"; } >"$work/$name.exe"
  rm "$work/$name.built"
done

# Seeds are valid inputs: every archive passes its checks, every installer reads back whole.
for archive in "$work"/*.ace; do "$bin/acepack" t "$archive" >/dev/null; done
for installer in "$work"/*.exe; do "$bin/mksfx" verify "$installer" >/dev/null; done

# A real installation: the demo product installed into a fresh system under the express answers.
python3 demo/make_product.py "$work/demo" >/dev/null
"$bin/mksfx" build -q --allow-debug-stub "$work/demo/gleamwright.ini" -o "$work/demo.exe" --stub "$bin/INSTALL"
"$bin/os2sys" create "$work/system"
cp "$work/system/drives/C/CONFIG.SYS" "$work/CONFIG.SYS.before"
OS2_SYSTEM="$work/system" OS2_DISPLAY="script:demo/express.answers" "$work/demo.exe"
installed=$work/system/drives/C
# The header's CONFIG.SYS edits (demo/gleamwright.ini) in config_sys_fuzz's leading lines.
edits='GWQ_HOME\n%%USERPATH%%\nDEVICE=%%BOOTDRIVE%%:\\OS2\\GWQHELP.SYS\nSsLRA\n'
for when in before after; do
  config=$work/CONFIG.SYS.before
  [ "$when" = after ] && config=$installed/CONFIG.SYS
  { printf "$edits"; cat "$config"; } >"$seeds_config/gen_demo_$when"
done
cp "$work/system/system.ini" "$seeds_ini/gen_system.ini"  # as os2sys created it (the install keeps it)
# install_log_fuzz: the title and version lines first; previous_install_fuzz: boot drive C first.
{ printf 'Korvath Gleamwright\n7.0\n'; cat "$installed/OS2/INSTALL/TVINST.LOG"; } >"$seeds_log/gen_demo_install"
{ printf '\0'; cat "$installed/OS2/INSTALL/TVINST.LOG"; } >"$seeds_previous/gen_demo_install"

python3 - "$work" "$root" <<'EOF'
import struct, sys
work, root = sys.argv[1], sys.argv[2]

def write(path, data):
    with open(f"{root}/{path}", "wb") as f:
        f.write(data)

def read(name):
    with open(f"{work}/{name}", "rb") as f:
        return f.read()

FILE_BLOCK, HAS_DATA = 1, 0x0001

def first_packed_data(archive):
    """The data area of the archive's first method-1 file and its unpacked size."""
    at = 0
    while at + 4 <= len(archive):
        size = struct.unpack_from("<H", archive, at + 2)[0]
        kind, flags = struct.unpack_from("<BH", archive, at + 4)
        end = at + 4 + size
        if kind == FILE_BLOCK:
            packed, unpacked = struct.unpack_from("<II", archive, at + 7)
            method = archive[at + 27]  # offsetof(AceFileHeader, method)
            if method == 1:
                return archive[end:end + packed], unpacked
            at = end + packed
        else:
            at = end + (struct.unpack_from("<I", archive, at + 7)[0] if flags & HAS_DATA else 0)
    raise SystemExit("make_seeds: no packed file in the archive")

# Whole archives (odd first byte).
for name, mode in [("per_file", 1), ("solid", 3), ("solid_best", 1), ("fastest", 3), ("stored", 1)]:
    write(f"fuzz/ace/corpus/decode/gen_{name}", bytes([mode]) + read(f"{name}.ace"))
# Packed data areas behind the target's own headers (even first byte: size / 256, bit 1 solid).
for n in (512, 1024, 3072, 4096):
    data, unpacked = first_packed_data(read(f"size{n}.ace"))
    assert unpacked == n, (n, unpacked)
    write(f"fuzz/ace/corpus/decode/gen_data_{n}", bytes([n // 256]) + data)

# Round trip: control byte (level 1 + c % 5, bit 3 solid, bit 4 repeated), the cut byte, files.
text = read("tree/readme.txt")[:600]
source = read("tree/DLL/source.cpp")[:400]
for name, control, cut, data in [("lines_level3", 0x02, b"\n", text), ("lines_solid", 0x0A, b"\n", text),
                                 ("words_fastest", 0x00, b" ", source), ("repeated_best_solid", 0x1C, b";", source[:120])]:
    write(f"fuzz/ace/corpus/roundtrip/gen_{name}", bytes([control]) + cut + data)

# mksfx reading an installer back: first byte bit 0 decodes the archives.
write("fuzz/tools/corpus/mksfx_layout/gen_two_packages", b"\x01" + read("small.exe"))
write("fuzz/tools/corpus/mksfx_layout/gen_ready_archive", b"\x00" + read("ready.exe"))
# The loader and locator: package 2 (low bits), no filler; a text 13 bytes from offset 0x40.
write("fuzz/package/corpus/header/gen_mksfx_two_packages", b"\x02\x0c\x40" + read("small.exe"))
write("fuzz/package/corpus/header/gen_mksfx_ready", b"\x01\x05\x10" + read("ready.exe"))
EOF
echo "seeds written: $(find fuzz -path '*corpus*' -name 'gen_*' | wc -l) generated files"
