#!/bin/sh
# The X server of the gui-x11 tests, as a CTest fixture:
#   xvfb_fixture.sh start <folder>   starts Xvfb on a free display and writes
#                                    <folder>/display (":N") and <folder>/pid
#   xvfb_fixture.sh stop <folder>    stops it and removes the folder
set -eu

if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
    echo "usage: xvfb_fixture.sh start|stop <folder>" >&2
    exit 2
fi
folder=$2

stop() {
    if [ -f "$folder/pid" ]; then
        pid=$(cat "$folder/pid")
        if kill "$pid" 2>/dev/null; then
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    rm -rf "$folder"
}

stop
[ "$1" = stop ] && exit 0

mkdir -p "$folder"
: >"$folder/displayfd"
# Its own session, and no pipe of CTest's held open: the server outlives this script.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/displayfd" \
    </dev/null >"$folder/xvfb.log" 2>&1 &
echo $! >"$folder/pid"

i=0
while [ $i -lt 100 ]; do
    number=$(head -n 1 "$folder/displayfd")
    case $number in
    [0-9]*)
        echo ":$number" >"$folder/display"
        echo "Xvfb $(cat "$folder/pid") on :$number"
        exit 0
        ;;
    esac
    if ! kill -0 "$(cat "$folder/pid")" 2>/dev/null; then break; fi
    sleep 0.1
    i=$((i + 1))
done
echo "xvfb_fixture: Xvfb did not start:" >&2
cat "$folder/xvfb.log" >&2
stop
exit 1
