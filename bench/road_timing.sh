#!/usr/bin/env bash
# Times the whole scheduled run of the demo's document against the bundled
# branch-office simulators: for each run the wall time of the program and
# its own CPU time (user + system, from wait4), the rest being time spent
# waiting for the peers. The first run fetches the appliance files; later
# runs take them from the data cache, as a scheduled run normally does.
#   bench/road_timing.sh [RUNS]      (default 5 later runs; preset $PRESET or release)
# Both documents of the demo are timed: the weekly report (-docid:12) and the
# application-risk report (-docid:13), each against its goal. With
# ROAD_BASELINE=BUILD_FOLDER (e.g. a build of an older commit) that build's
# program runs in turns with this one, for figures side by side. With
# ROAD_STRACE=1 one more run of each is traced and its blocking waits listed.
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
    /usr/bin/python3 - "$build/app/VeltraneTabulon" "$runs" "$bench_dir" "${ROAD_BASELINE:-}" <<'EOF'
import statistics, sys
program, runs, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[4]
sys.path.insert(0, sys.argv[3])
from timed_run import run_once
# The two documents of the demo and the wall time each should stay within.
documents = [("weekly", "12", 0.30), ("app-risk", "13", 0.20)]
builds = [("this", program)] + ([("baseline", baseline + "/app/VeltraneTabulon")] if baseline else [])
print("%-10s %-9s %-14s %9s %9s %9s %6s" % ("document", "build", "run", "wall s", "own CPU s", "waiting s", "CPU %"))
def show(document, build, name, wall, cpu):
    print("%-10s %-9s %-14s %9.3f %9.3f %9.3f %5.1f%%" % (document, build, name, wall, cpu, wall - cpu, 100 * cpu / wall))
medians = {}
for document, docid, goal in documents:
    later = {name: [] for name, _ in builds}
    for name, path in builds:
        show(document, name, "first", *run_once(path, ["-docid:" + docid])[:2])
    # Side by side: the builds take turns, so that both see the same load.
    for i in range(runs):
        for name, path in builds:
            wall, cpu, _ = run_once(path, ["-docid:" + docid])
            later[name].append((wall, cpu))
            show(document, name, "later %d" % (i + 1), wall, cpu)
    for name, _ in builds:
        wall = statistics.median(w for w, _ in later[name])
        cpu = statistics.median(c for _, c in later[name])
        show(document, name, "later, median", wall, cpu)
        medians[(document, name)] = wall
print()
for document, docid, goal in documents:
    wall = medians[(document, "this")]
    line = "goal: %s report (-docid:%s) median wall %.3f s <= %.2f s: %s" % (
        document, docid, wall, goal, "met" if wall <= goal else "NOT met")
    if (document, "baseline") in medians:
        line += " (baseline %.3f s)" % medians[(document, "baseline")]
    print(line)
EOF
    if [ -n "${ROAD_STRACE:-}" ]; then
        # Every blocking wait of one later run of each document; the goal is none above 5 ms.
        for docid in 12 13; do
            (cd / && strace -f -T -qq -o "$work/strace.$docid" \
                -e trace=poll,ppoll,select,pselect6,epoll_wait,read,recvfrom,connect,nanosleep,clock_nanosleep \
                "$build/app/VeltraneTabulon" "-docid:$docid") >/dev/null 2>&1
            /usr/bin/python3 - "$work/strace.$docid" "$docid" <<'EOF'
import re, sys
waits = []
for line in open(sys.argv[1]):
    m = re.search(r"^(?:\d+\s+)?(\w+)\(.*<(\d+\.\d+)>$", line.strip())
    if m:
        waits.append((float(m.group(2)), line.strip()))
long = [w for w in waits if w[0] > 0.005]
print("strace -docid:%s: %d calls, longest wait %.1f ms, %d above 5 ms" % (
    sys.argv[2], len(waits), 1000 * max([w for w, _ in waits] or [0]), len(long)))
for seconds, line in sorted(long, reverse=True)[:8]:
    print("    %6.1f ms  %s" % (1000 * seconds, line[:150]))
EOF
        done
    fi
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
[ -z "${ROAD_BASELINE:-}" ] || ROAD_BASELINE=$(realpath "$ROAD_BASELINE")
export ROAD_BASELINE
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
