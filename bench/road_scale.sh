#!/usr/bin/env bash
# One document over a consolidation group of many R-Series appliances: the
# demo's "Weekly traffic" reports with the standard layout, each appliance an
# rsim of its own on 127.0.0.10, .11, ... with a week of the demo's data made
# distinct per appliance (other figures, name and serial number). For each
# group size the program runs twice, first fetching the appliance files and
# then, as a scheduled run normally does, taking them from the data cache;
# each run gives the program's wall time, its own CPU time (user + system,
# from wait4), its peak resident set, and the TLS handshakes the appliances
# made per appliance: in full and resumed. With ROAD_KEEP=FOLDER the
# delivered documents and the appliances' transcripts are copied there. With
# ROAD_INSTRUCTIONS=1 the program runs under callgrind and the user-space
# instructions per appliance are printed too (the times are then valgrind's).
#   bench/road_scale.sh [SIZES...]     (default 10 25 50; preset $PRESET or release)
# ROAD_RUNS: how many later runs per size (default 3); their medians are
# judged against the goals, which the script prints at the end: 50
# appliances within 5 s of wall time, and the own CPU time each added
# appliance costs the same (within 25 %) from one size to the next.
set -euo pipefail
cd "$(dirname "$0")/.."
bench_dir="$PWD/bench"
source tests/sim/road/road.sh

preset="${PRESET:-release}"
# ROAD_BUILD: another build folder of the program and tabulon-reg (e.g. of an
# older commit, for figures before a change), used as it is; the appliances
# are always this tree's rsim, which counts the handshakes.
sims="$PWD/build/$preset"
build="${ROAD_BUILD:-$sims}"
first_host=10  # the test PKI's certificates name 127.0.0.10 to 127.0.0.250

# Writes the scenario of appliance NUMBER: the demo's week with every byte and
# session count scaled by a factor of its own, and its own name.
make_scenario() {
    /usr/bin/python3 - tests/sim/road/branch-office.rsim.json "$1" "$2" <<'EOF'
import json, sys
source, number, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
s = json.load(open(source))
factor = 0.6 + (number * 37 % 50) / 50.0
def scaled(rows):
    result = []
    for row in rows:
        f = row.split("|")
        if len(f) >= 3 and f[-1].isdigit() and f[-2].isdigit():
            f[-2] = str(max(0, int(int(f[-2]) * factor)))
            f[-1] = str(max(1 if int(f[-1]) else 0, int(int(f[-1]) * factor)))
        result.append("|".join(f))
    return result
s["tables"] = {k: scaled(v) for k, v in s["tables"].items()}
for flt in s.get("filters", {}).values():
    for k in flt:
        flt[k] = scaled(flt[k])
s["showinfo"] = ["NAME=Branch Office Firewall %d" % number if l.startswith("NAME=") else
                 "RID=%d" % number if l.startswith("RID=") else l for l in s["showinfo"]]
s["boxinfo"] = ["serialnumber=RS-%05d" % (40000 + number) if l.startswith("serialnumber=") else l for l in s["boxinfo"]]
json.dump(s, open(out, "w"), indent=1)
EOF
}

# The configuration: appliances 1..COUNT, consolidation group 1 with all of
# them, the standard layout, a folder delivery, the standard reports and the
# VPN report, document 12 over the group.
write_configuration() {
    local reg=$1 folder=$2 count=$3 root='Software\Veltrane\Tabulon\config' i a r d user password
    road_make_credential_keys
    "$reg" set "$root" Logging dword 0
    user=$(road_protect admin)
    password=$(road_protect secret)
    local members=""
    for ((i = 1; i <= count; ++i)); do
        a="$root\\appliances\\$i"
        "$reg" set "$a" Description sz "Branch office firewall $i"
        "$reg" set "$a" Address sz "127.0.0.$((first_host + i - 1))"
        "$reg" set "$a" Type dword 1
        "$reg" set "$a" Connection dword 1
        "$reg" set "$a" Username sz "$user"
        "$reg" set "$a" Password sz "$password"
        members+="$i;"
    done
    "$reg" set "$root\\consolidations\\1" Description sz "All branch offices"
    "$reg" set "$root\\consolidations\\1" appliances sz "${members%;}"
    "$reg" set "$root\\customizations\\1" Description sz "Standard layout"
    "$reg" set "$root\\customizations\\1" ReportTitle sz "Branch offices: weekly traffic"
    "$reg" set "$root\\customizations\\1" Language sz en
    "$reg" set "$root\\customizations\\1" FontName sz "Arial Regular"
    "$reg" set "$root\\customizations\\1" FontSize dword 10
    "$reg" set "$root\\customizations\\1" PageSize dword 3
    "$reg" set "$root\\delivery\\1" Description sz "Reports folder"
    "$reg" set "$root\\delivery\\1" Type dword 1
    "$reg" set "$root\\delivery\\1" Directory sz "$folder"
    "$reg" set "$root\\delivery\\1" Filename sz weekly-traffic
    r="$root\\reports\\20"
    "$reg" set "$r" Description sz "VPN Usage"
    "$reg" set "$r" Type dword 11
    "$reg" set "$r" NodeType dword 8
    "$reg" set "$r" TimeUnit dword 1
    "$reg" set "$r" TimeSpan dword 7
    "$reg" set "$r" TimeOffset dword 7
    d="$root\\documents\\12"
    "$reg" set "$d" Description sz "Weekly traffic"
    "$reg" set "$d" customization sz 1
    "$reg" set "$d" delivery sz 1
    "$reg" set "$d\\1" Type dword 5
    "$reg" set "$d\\1" reports sz "0;7;8;20"
}

if [ "${1:-}" = "--inside" ]; then
    work=$2
    shift 2
    pids=()
    stop_all() {
        local pid
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
        pids=()
    }
    trap stop_all EXIT
    printf '%-10s %-6s %8s %9s %12s %9s %11s %11s\n' appliances run "wall s" "own CPU s" "CPU ms/appl" "peak MB" \
        "full TLS/a" "resumed/a"
    for count in "$@"; do
        rm -rf "$work/home" "$work/registry.sqlite" "$work/reports"
        mkdir -p "$XDG_CONFIG_HOME" "$work/reports"
        for ((i = 1; i <= count; ++i)); do
            [ -f "$work/scenario-$i.json" ] || make_scenario "$i" "$work/scenario-$i.json"
        done
        configured=""
        runs=(first)
        for ((r = 1; r <= ${ROAD_RUNS:-3}; ++r)); do runs+=(later); done
        for run in "${runs[@]}"; do
            # A fresh set of appliances per run, so that each run's handshakes are its own.
            # (the first rsim makes the test PKI and removes it when it ends)
            unset ROAD_PKI
            for ((i = 1; i <= count; ++i)); do
                road_start_rsim "$sims/tests/sim/rsim" "$work/scenario-$i.json" "$work/rsim-$i.transcript" \
                    "$work/rsim-$i.log" "127.0.0.$((first_host + i - 1))"
                pids+=("$ROAD_RSIM_PID")
            done
            export TABULON_CA_FILE="$ROAD_CA_FILE"
            if [ -z "$configured" ]; then
                write_configuration "$build/tools/tabulon-reg/tabulon-reg" "$work/reports" "$count" >/dev/null
                configured=yes
            fi
            if [ -n "${ROAD_INSTRUCTIONS:-}" ]; then
                # Under callgrind: the count of user-space instructions does not follow the machine's load.
                rm -f "$work/callgrind.out"
                figures=$(/usr/bin/python3 "$bench_dir/timed_run.py" /usr/bin/valgrind --tool=callgrind \
                    --callgrind-out-file="$work/callgrind.out" "$build/app/VeltraneTabulon" -docid:12)
                instructions=$(sed -n 's/^totals: \([0-9]*\).*/\1/p' "$work/callgrind.out")
                echo "$count $run: $((instructions / count / 1000000)) M instructions per appliance" >&2
            else
                figures=$(/usr/bin/python3 "$bench_dir/timed_run.py" "$build/app/VeltraneTabulon" -docid:12)
            fi
            stop_all
            full=0 resumed=0
            for ((i = 1; i <= count; ++i)); do
                read -r f r < <(sed -n 's/^tls: \([0-9]*\) full handshakes, \([0-9]*\) resumed$/\1 \2/p' "$work/rsim-$i.log")
                full=$((full + ${f:-0}))
                resumed=$((resumed + ${r:-0}))
            done
            read -r wall cpu rss <<<"$figures"
            echo "$count $run $wall $cpu" >>"$work/figures"
            /usr/bin/python3 -c 'import sys
count, run, wall, cpu, rss, full, resumed = sys.argv[1:]
count = int(count)
print("%-10d %-6s %8.3f %9.3f %12.1f %9.1f %11.2f %11.2f" % (count, run, float(wall), float(cpu),
      1000 * float(cpu) / count, float(rss), int(full) / count, int(resumed) / count))' \
                "$count" "$run" "$wall" "$cpu" "$rss" "$full" "$resumed"
        done
        [ -n "$(ls "$work/reports")" ] || { echo "road_scale: no document was delivered" >&2; exit 1; }
        if [ -n "${ROAD_KEEP:-}" ]; then
            mkdir -p "$ROAD_KEEP/$count"
            cp "$work"/reports/* "$work"/rsim-*.transcript "$ROAD_KEEP/$count/"
        fi
    done
    /usr/bin/python3 - "$work/figures" <<'EOF'
import statistics, sys
later = {}
for line in open(sys.argv[1]):
    count, run, wall, cpu = line.split()
    if run == "later":
        later.setdefault(int(count), []).append((float(wall), float(cpu)))
medians = {n: (statistics.median(w for w, _ in runs), statistics.median(c for _, c in runs))
           for n, runs in sorted(later.items())}
print()
for n, (wall, cpu) in medians.items():
    print("%d appliances, later runs: median wall %.3f s, own CPU %.3f s" % (n, wall, cpu))
if 50 in medians:
    wall = medians[50][0]
    print("goal: 50 appliances median wall %.3f s <= 5 s: %s" % (wall, "met" if wall <= 5.0 else "NOT met"))
sizes = sorted(medians)
steps = [(a, b, (medians[b][1] - medians[a][1]) / (b - a)) for a, b in zip(sizes, sizes[1:])]
for a, b, per in steps:
    print("own CPU per added appliance, %d -> %d: %.1f ms" % (a, b, 1000 * per))
if len(steps) >= 2:
    low, high = min(p for *_, p in steps), max(p for *_, p in steps)
    linear = low > 0 and high <= 1.25 * low
    print("goal: own CPU per added appliance the same within 25 %%: %s" % ("met" if linear else "NOT met"))
EOF
    exit 0
fi

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 25 50)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target VeltraneTabulon tabulon-reg rsim-cli >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/tabulon-scale.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" TABULON_REGISTRY="$work/registry.sqlite"
export TABULON_CREDKEY_DIR="$work/home/.config/VeltraneTabulon"
unset DISPLAY WAYLAND_DISPLAY TABULON_CA_FILE
road_in_own_network "$PWD/bench/road_scale.sh" --inside "$work" "${sizes[@]}"
