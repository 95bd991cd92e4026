#!/bin/sh
# The X server of the gui-x11 tests, as a CTest fixture:
#   xvfb_fixture.sh start <folder>   starts Xvfb on a free display and writes
#                                    <folder>/run-<ctest>/display (":N") and pid
#   xvfb_fixture.sh stop <folder>    stops it and removes that run's folder
# <ctest> is the process id of the CTest run (the parent of every test), so
# two runs in one build folder each have a server and a registration of their
# own; the tests find theirs the same way (TestRunFolder). Registrations of
# runs that are gone are cleaned up at the next start.
# The display is chosen through the lock files /tmp/.X<N>-lock, which every
# X server and xvfb-run respect. "Xvfb -displayfd" would choose by the sockets
# alone: in a network namespace of its own (as the tests run) display 0 always
# looks free, so parallel runs got the same number, wrote no lock and removed
# each other's socket file.
set -eu

if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
    echo "usage: xvfb_fixture.sh start|stop <folder>" >&2
    exit 2
fi
base=$2
folder=$base/run-$PPID

stop() {
    if [ -f "$1/pid" ]; then
        pid=$(cat "$1/pid")
        if kill "$pid" 2>/dev/null; then
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    rm -rf "$1"
}

stop "$folder"
[ "$1" = stop ] && exit 0

# Servers left by runs that ended without their stop (interrupted).
for old in "$base"/run-*; do
    [ -d "$old" ] || continue
    run=${old##*/run-}
    kill -0 "$run" 2>/dev/null || stop "$old"
done

mkdir -p "$folder"
# Spread parallel runs over the numbers; 100 and up stays clear of desktops and xvfb-run.
number=$((100 + $$ % 800))
tries=0
while [ $tries -lt 100 ]; do
    tries=$((tries + 1))
    number=$((number + 1))
    [ -e "/tmp/.X$number-lock" ] && continue
    # Its own session, and no pipe of CTest's held open: the server outlives this script.
    setsid Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$folder/xvfb.log" 2>&1 &
    pid=$!
    i=0
    while [ $i -lt 100 ]; do
        if ! kill -0 "$pid" 2>/dev/null; then break; fi
        # Ready once it holds the lock and listens.
        if [ "$(cat "/tmp/.X$number-lock" 2>/dev/null | tr -d ' \n')" = "$pid" ] && [ -S "/tmp/.X11-unix/X$number" ]; then
            echo "$pid" >"$folder/pid"
            echo ":$number" >"$folder/display"
            echo "Xvfb $pid on :$number for run $PPID"
            exit 0
        fi
        sleep 0.1
        i=$((i + 1))
    done
    # Another server took the number first (or this one did not come up).
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
echo "xvfb_fixture: Xvfb did not start:" >&2
cat "$folder/xvfb.log" >&2
stop "$folder"
exit 1
