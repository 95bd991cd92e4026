#!/usr/bin/env bash
# Times the whole scheduled run of the demo's document against the bundled
# branch-office simulators: for each run the wall time of the program and
# its own CPU time (user + system, from wait4), the rest being time spent
# waiting for the peers. The first run fetches the appliance files; later
# runs take them from the data cache, as a scheduled run normally does.
#   bench/road_timing.sh [RUNS]      (default 5 later runs; preset $PRESET or release)
# With ROAD_PROFILE=1 one more run is recorded with perf and its own CPU time
# shown by library and by function (with its callees). With ROAD_SYSTEM_TRUST=1
# the trust file is the system store with the simulators' CA added, as on a
# real installation, instead of the test CA alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bench_dir="$PWD/bench"
source tests/sim/road/road.sh

preset="${PRESET:-release}"
build="$PWD/build/$preset"

if [ "${1:-}" = "--inside" ]; then
    work=$2 runs=$3
    trap 'road_stop "${ROAD_TSIM_PID:-}"; road_stop "${ROAD_RSIM_PID:-}"' EXIT
    road_start_rsim "$build/tests/sim/rsim" tests/sim/road/branch-office.rsim.json "$work/rsim.transcript" "$work/rsim.log"
    road_start_tsim "$build/tests/sim/tsim" tests/sim/road/branch-office.tsim.json "$work/tsim.transcript" "$work/tsim.log"
    export TABULON_CA_FILE="$ROAD_CA_FILE"
    if [ -n "${ROAD_SYSTEM_TRUST:-}" ]; then
        # As on a real installation: the system store, with the simulators' CA added.
        cat /etc/ssl/certs/ca-certificates.crt "$ROAD_CA_FILE" >"$work/trust.pem"
        export TABULON_CA_FILE="$work/trust.pem"
    fi
    road_write_branch_office "$build/tools/tabulon-reg/tabulon-reg" "$work/reports" >/dev/null
    # Logging off: the figures are the program's, not its log's.
    "$build/tools/tabulon-reg/tabulon-reg" set 'Software\Veltrane\Tabulon\config' Logging dword 0
    /usr/bin/python3 - "$build/app/VeltraneTabulon" "$runs" "$bench_dir" <<'EOF'
import sys
program, runs = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
from timed_run import run_once
def once():
    wall, cpu, _ = run_once(program, ["-docid:12"])
    return wall, cpu
print("%-12s %9s %9s %9s %6s" % ("run", "wall s", "own CPU s", "waiting s", "CPU %"))
def show(name, wall, cpu):
    print("%-12s %9.3f %9.3f %9.3f %5.1f%%" % (name, wall, cpu, wall - cpu, 100 * cpu / wall))
show("first", *once())
total_wall = total_cpu = 0.0
for i in range(runs):
    wall, cpu = once()
    total_wall += wall
    total_cpu += cpu
    show("later %d" % (i + 1), wall, cpu)
show("later, mean", total_wall / runs, total_cpu / runs)
EOF
    if [ -n "${ROAD_PROFILE:-}" ]; then
        # Where the program's own CPU time goes in one later run, by library and by function.
        (cd / && perf record -q -F 5000 --call-graph dwarf -o "$work/perf.data" "$build/app/VeltraneTabulon" -docid:12) >/dev/null 2>&1
        perf report -q -i "$work/perf.data" --stdio --no-children --sort dso -g none 2>/dev/null | grep -v '^$' | head -n 15
        echo
        perf report -q -i "$work/perf.data" --stdio --children --sort symbol -g none 2>/dev/null | grep -v '^$' | head -n 40
    fi
    exit 0
fi

runs="${1:-5}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target VeltraneTabulon tabulon-reg rsim-cli tsim-cli >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/tabulon-timing.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" TABULON_REGISTRY="$work/registry.sqlite"
export TABULON_CREDKEY_DIR="$work/home/.config/VeltraneTabulon"
unset DISPLAY WAYLAND_DISPLAY TABULON_CA_FILE
mkdir -p "$XDG_CONFIG_HOME" "$work/reports"
road_in_own_network "$PWD/bench/road_timing.sh" --inside "$work" "$runs"
