#!/usr/bin/env bash
# Download benchmark of the update's HTTP client, by hand (not a test):
#   tests/update/bench.sh [size in MiB, default 50]
# Serves a body of that size from the local test server, fetches it with
# `curl -o` and with update_bench.exe under Wine (body whole in memory, then
# written to the temporary folder), several rounds each, and prints the
# time ratio and the benchmark process's peak memory against the body size.
# Needs a built tree (scripts/setup).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/${CORVINDLE_PRESET:-windows-release}
mib=${1:-50}
size=$((mib * 1024 * 1024))
rounds=3

# shellcheck source=../../scripts/wine-env
source scripts/wine-env
wine_env_init "$build"

dir=$build/tests/update-bench
bin=$build/tests/update-bin
bash tests/update/fixtures.sh setup "$dir" "$bin/update_marker_installer.exe" \
  "$bin/libupdate_not_a_program.dll" "$root/tests/update/server.py"
trap 'bash tests/update/fixtures.sh cleanup "$dir"' EXIT
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["http"])' "$dir/ports.json")
url=http://127.0.0.1:$port/bench/bytes/$size

wineserver -p 2>/dev/null || true
wine cmd /c exit </dev/null >/dev/null 2>&1

best_curl=
best_ours=
peak_ws=0
peak_pf=0
for round in $(seq $rounds); do
  t_curl=$(curl -s -o "$dir/curl.bin" -w '%{time_total}' "$url")
  [ "$(stat -c %s "$dir/curl.bin")" = "$size" ] || { echo "curl got a short body" >&2; exit 1; }
  line=$(wine "$bin/update_bench.exe" "$url" | tr -d '\r')
  t_ours=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$line")
  ws=$(sed -E 's/.*peak_working_set=([0-9]+).*/\1/' <<<"$line")
  pf=$(sed -E 's/.*peak_pagefile=([0-9]+).*/\1/' <<<"$line")
  base=$(sed -E 's/.*base_working_set=([0-9]+).*/\1/' <<<"$line")
  split=$(sed -E 's/.*download=([0-9.]+) write=([0-9.]+).*/download \1s + write \2s/' <<<"$line")
  echo "round $round: curl ${t_curl}s, update_bench ${t_ours}s ($split), peak working set $ws, peak pagefile $pf (base working set $base)"
  best_curl=$(python3 -c "print(min(float('$t_curl'), float('${best_curl:-inf}')))")
  best_ours=$(python3 -c "print(min(float('$t_ours'), float('${best_ours:-inf}')))")
  peak_ws=$(( ws > peak_ws ? ws : peak_ws ))
  peak_pf=$(( pf > peak_pf ? pf : peak_pf ))
done
python3 - "$size" "$best_curl" "$best_ours" "$peak_ws" "$peak_pf" <<'PY'
import sys
size, t_curl, t_ours, ws, pf = int(sys.argv[1]), *map(float, sys.argv[2:4]), int(sys.argv[4]), int(sys.argv[5])
print(f"body {size} bytes; best of rounds: curl {t_curl:.3f}s, update_bench {t_ours:.3f}s, "
      f"ratio {t_ours / t_curl:.2f} (goal <= 1.3)")
print(f"peak working set {ws} bytes = {ws / size:.2f} x body (the process's own base included); peak pagefile {pf} bytes = {pf / size:.2f} x body "
      f"(goal <= 1.3)")
PY
