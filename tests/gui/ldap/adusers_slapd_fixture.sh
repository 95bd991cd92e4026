#!/bin/sh
# The AD windows' directory server, as a CTest fixture of each CTest run:
#   adusers_slapd_fixture.sh start <slapd_fixture> <folder>
#   adusers_slapd_fixture.sh stop <slapd_fixture> <folder>
# The server lives in <folder>/run-<ctest> (the process id of the CTest run,
# the parent of every test), so runs in one build folder keep to their own;
# servers of runs that are gone are stopped at the next start.
set -eu

if [ $# -ne 3 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
    echo "usage: adusers_slapd_fixture.sh start|stop <slapd_fixture> <folder>" >&2
    exit 2
fi
fixture=$2
base=$3
folder=$base/run-$PPID

if [ "$1" = stop ]; then
    exec "$fixture" stop "$folder"
fi
for old in "$base"/run-*; do
    [ -d "$old" ] || continue
    run=${old##*/run-}
    kill -0 "$run" 2>/dev/null || "$fixture" stop "$old"
done
mkdir -p "$base"
ldif=$base/adusers-$PPID.ldif
/usr/bin/python3 "$(dirname "$0")/make_adusers_ldif.py" >"$ldif"
status=0
"$fixture" start "$folder" "$ldif" || status=$?
rm -f "$ldif"
exit $status
