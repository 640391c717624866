#!/usr/bin/env bash
# Runs fuzz targets on their committed seeds and dictionaries, all in parallel, one process each.
#   fuzz/run.sh BIN SECONDS OUTDIR [TARGET...]     (no TARGET: every target)
# Each target gets OUTDIR/TARGET/corpus (what the run finds; the seeds behind it are only read),
# OUTDIR/TARGET/findings/ (crash-, leak-, timeout-, oom- files), OUTDIR/TARGET/log, and the
# process's exit code in OUTDIR/TARGET/rc. The script's exit code is 1 when any target found
# something or failed to run, 0 otherwise; a summary line per target goes to stdout.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# target  seed directories (under fuzz/, ':'-separated)  dictionary (under fuzz/dict/)
targets_table() {
  cat <<'EOF'
package_header_fuzz    package/corpus/header              package_header.dict
variables_fuzz         package/corpus/variables           variables.dict
release_info_fuzz      update/corpus                      release_info.dict
driver_table_fuzz      probe/corpus/driver_table          driver_table.dict
previous_install_fuzz  probe/corpus/previous_install      install_log.dict
config_sys_fuzz        engine/corpus/config_sys           config_sys.dict
install_log_fuzz       engine/corpus/install_log          install_log.dict
answer_script_fuzz     pm/corpus                          answer_script.dict
ini_fuzz               os2/corpus                         ini.dict
mksfx_layout_fuzz      tools/corpus/mksfx_layout          mksfx_layout.dict
stub_identity_fuzz     tools/corpus/stub_identity         stub_identity.dict
entry_names_fuzz       tools/corpus/entry_names           entry_names.dict
ace_decode_fuzz        ace/corpus/decode                  ace.dict
ace_roundtrip_fuzz     ace/corpus/roundtrip               roundtrip.dict
EOF
}

# A unit slower than this is a finding (a hang); generous because the machine may be loaded.
unit_timeout=60
# A run that grows past this is a finding too (libFuzzer's own limit, below the machine's).
rss_limit_mb=1536

if [ "${1:-}" = "--list" ]; then
  targets_table | awk '{print $1}'
  exit 0
fi
if [ $# -lt 3 ]; then
  echo "usage: fuzz/run.sh BIN SECONDS OUTDIR [TARGET...] | fuzz/run.sh --list" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
seconds=$2
out=$3
shift 3
mkdir -p "$out"
out=$(cd "$out" && pwd)

run_one() {
  local name=$1 seeds=$2 dict=$3
  local dir=$out/$name
  mkdir -p "$dir/corpus" "$dir/findings"
  local seed_args=()
  IFS=: read -ra seed_dirs <<<"$seeds"
  for s in "${seed_dirs[@]}"; do seed_args+=("$here/$s"); done
  # Run from the findings directory: a target's stray files land there, not in the caller's.
  (cd "$dir/findings" &&
    "$bin/$name" -max_total_time="$seconds" -print_final_stats=1 -timeout="$unit_timeout" \
      -rss_limit_mb="$rss_limit_mb" -dict="$here/dict/$dict" -artifact_prefix="$dir/findings/" \
      "$dir/corpus" "${seed_args[@]}" >"$dir/log" 2>&1)
  echo $? >"$dir/rc"
}

pids=()
while read -r name seeds dict; do
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  if [ ! -x "$bin/$name" ]; then
    echo "fuzz/run.sh: $bin/$name is not built" >&2
    exit 1
  fi
  run_one "$name" "$seeds" "$dict" &
  pids+=($!)
done < <(targets_table)
for pid in "${pids[@]}"; do wait "$pid"; done

status=0
for dir in "$out"/*/; do
  name=$(basename "$dir")
  [ -f "$dir/rc" ] || continue
  rc=$(cat "$dir/rc")
  findings=$(find "$dir/findings" -type f | wc -l)
  stats=$(grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec):' "$dir/log" | awk '{printf "%s ", $2}')
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' "$dir/log" | tail -1)
  echo "$name rc=$rc findings=$findings units/execs-per-s: $stats $cov"
  if [ "$rc" != 0 ] || [ "$findings" != 0 ]; then status=1; fi
done
exit $status
