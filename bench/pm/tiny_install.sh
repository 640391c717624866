#!/bin/sh
# Installs a product of many tiny files with the installer of a build's bin directory: the wall
# and processor time of one plain run, then the system calls of the whole process counted by
# perf stat (tracepoints, which do not slow the process down) and by strace -f -c (which does:
# each system call then takes far longer, so fewer waits end within a spin). The futex calls
# per file are mostly the hand-off between the install thread and the wizard. The figures of
# the README beside this script.
#   bench/pm/tiny_install.sh BIN_DIR [FILES] [WORK_DIR]      (default 20000 files)
# A work folder given again keeps its product tree and packs it anew with BIN_DIR's mksfx.
set -eu
bin=$(cd "$1" && pwd)
files=${2:-20000}
work=${3:-$(mktemp -d)}
mkdir -p "$work/support" "$work/product/USERDIR"
cd "$work"
if [ ! -f product.ini ]; then
  # 100 folders; files of 40 to 640 bytes (about 340 on average) of licence text.
  i=0
  while [ "$i" -lt "$files" ]; do
    dir=product/USERDIR/d$((i % 100))
    mkdir -p "$dir"
    head -c $((40 + (i * 7919) % 601)) /usr/share/common-licenses/GPL-3 > "$dir/f$i.txt"
    i=$((i + 1))
  done
  printf '0 1234:1111 BENCH.DLL ; emulated VGA\r\n' > support/driver.tab
  printf 'Benchmark licence\r\n' > support/license.txt
  printf '[header]\ntitle = Benchmark Product\nversion = 1.0\ncaption = Benchmark Product Installation\nroot = C:\\\npicture_width = 100\npicture_height = 275\n\n[package Support]\ndir = support\nsolid = no\n\n[package Product]\ndir = product\nsolid = yes\n' > product.ini
fi
"$bin/mksfx" build product.ini -o INSTALL.EXE > pack.log
# Welcome, licence, no update check, express into C:\GWQ, start, "Reboot later", finish.
printf 'expect 330\nclick 371\nexpect 331\ncheck 361\nclick 371\nexpect 332\nclick 363\nclick 371\nexpect 336\nclick 362\nclick 371\nexpect 339\nclick 371\nexpect 341\nclick 368\nclick 371\n' > express.answers
install() {
  rm -rf system
  "$bin/os2sys" create system > /dev/null
  sync
  echo "load: $(uptime | sed 's/.*load average: //')"
  OS2_SYSTEM=$work/system OS2_DISPLAY=script:$work/express.answers "$@"
  installed=$(find system/drives/C/GWQ -type f | wc -l)
  [ "$installed" -eq "$files" ] || { echo "installed $installed files, not $files" >&2; exit 1; }
}
install /usr/bin/time -f 'wall %e s, user %U s, system %S s, peak %M KB' ./INSTALL.EXE
per_file() { echo "scale=2; $1 / $files" | bc; }
if perf stat -x, -o perf.txt -e syscalls:sys_enter_futex -- true 2> /dev/null; then
  install perf stat -x, -o perf.txt -e syscalls:sys_enter_futex,raw_syscalls:sys_enter,context-switches ./INSTALL.EXE
  count() { awk -F, -v e="$1" '$3 == e { print $1 }' perf.txt; }
  echo "perf: futex $(count syscalls:sys_enter_futex) ($(per_file "$(count syscalls:sys_enter_futex)") a file)," \
    "all system calls $(count raw_syscalls:sys_enter), context switches $(count context-switches)" \
    "($(per_file "$(count context-switches)") a file)"
fi
install strace -f -c -o strace.txt ./INSTALL.EXE
futex=$(awk '$NF == "futex" { print $4 }' strace.txt)
echo "strace: futex $futex ($(per_file "$futex") a file)"
head -8 strace.txt
