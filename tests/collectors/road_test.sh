#!/usr/bin/env bash
# One scheduled report from end to end, with real peers on a loopback of its
# own: rsim (R-Series, the appliances' real ports), tsim (T-Series), slapd (the
# directory) and the SMTP peer. The configuration is written into a throw-away
# store the way the program keeps it; "VeltraneTabulon -docid:N" runs as a
# process, as cron starts it. Checked: the PDF lands in the folder and in the
# e-mail byte for byte, its text names both appliances, the directory's users
# and "Risk Rating"; the Japanese layout gives a PDF too; a later run fetches
# no appliance file again (the data cache answers) and, run from a program
# folder without the window module, maps no GTK or wxWidgets library.
#
#   road_test.sh BUILD_DIR SOURCE_DIR
# Exit code 0 passed, 1 failed, 77 skipped (everything passed but the
# appliances' names, which this build does not draw yet).
set -euo pipefail
build=$1
source_dir=$2
source "$source_dir/tests/sim/road/road.sh"

program="$build/app/VeltraneTabulon"
reg="$build/tools/tabulon-reg/tabulon-reg"
rsim="$build/tests/sim/rsim"
tsim="$build/tests/sim/tsim"
slapd_fixture="$build/tests/sim/slapd_fixture"
fixtures="$source_dir/tests/collectors/fixtures"
root='Software\Veltrane\Tabulon\config'

fail() {
    echo "FAIL - $*" >&2
    exit 1
}

if [ "${3:-}" != "--inside" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/tabulon-road.XXXXXX")
    [ -n "${ROAD_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
    export TABULON_REGISTRY="$work/registry.sqlite"
    export TABULON_CREDKEY_DIR="$HOME/.config/VeltraneTabulon"
    unset DISPLAY WAYLAND_DISPLAY TABULON_CA_FILE TABULON_FONTS_DIR
    mkdir -p "$XDG_CONFIG_HOME" "$work/reports" "$work/mail"
    echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
    road_in_own_network /bin/bash "$0" "$build" "$source_dir" --inside "$work"
    exit $?
fi

work=$4
smtp_pid=""
cleanup() {
    road_stop "$smtp_pid"
    road_stop "${ROAD_TSIM_PID:-}"
    road_stop "${second_rsim:-}"
    road_stop "${first_rsim:-}"
    "$slapd_fixture" stop "$work/slapd" >/dev/null 2>&1 || true
}
trap cleanup EXIT

road_start_rsim "$rsim" "$fixtures/road.rsim.json" "$work/rsim.transcript" "$work/rsim.log"
first_rsim=$ROAD_RSIM_PID
# A second R-Series box for the consolidation group, on an address of its own.
road_start_rsim "$rsim" "$fixtures/road.rsim.json" "$work/rsim2.transcript" "$work/rsim2.log" 127.0.0.10
second_rsim=$ROAD_RSIM_PID
road_start_tsim "$tsim" "$fixtures/road.tsim.json" "$work/tsim.transcript" "$work/tsim.log"
"$slapd_fixture" start "$work/slapd" >"$work/slapd.log" 2>&1 || { cat "$work/slapd.log"; fail "slapd did not start"; }
ldap_port=$(awk '$1 == "ldap" {print $2}' "$work/slapd/state")
/usr/bin/python3 "$source_dir/tests/sim/smtp/smtp_peer.py" --outdir "$work/mail" >"$work/smtp.log" 2>&1 &
smtp_pid=$!
smtp_port=$(road_wait_line "$work/smtp.log" '^PORT ' 30 "$smtp_pid" | awk '{print $2}')

# One trust file: the appliances' test CA and the directory's.
cat "$ROAD_CA_FILE" "$work/slapd/ca.pem" >"$work/trust.pem"
export TABULON_CA_FILE="$work/trust.pem"

road_make_credential_keys
"$reg" set "$root" Logging dword 1
a="$root\\appliances"
"$reg" set "$a\\1" Description sz "Branch firewall"
"$reg" set "$a\\1" Address sz 127.0.0.1
"$reg" set "$a\\1" Type dword 1
"$reg" set "$a\\1" Connection dword 1
road_set_secret "$reg" "$a\\1" Username admin
road_set_secret "$reg" "$a\\1" Password secret
"$reg" set "$a\\2" Description sz "Edge gateway"
"$reg" set "$a\\2" Address sz "127.0.0.1:$ROAD_TSIM_PORT"
"$reg" set "$a\\2" Type dword 2
"$reg" set "$a\\2" Connection dword 1
road_set_secret "$reg" "$a\\2" Username tsim-key
road_set_secret "$reg" "$a\\2" Password tsim-secret
"$reg" set "$a\\3" Description sz "Branch firewall, second floor"
"$reg" set "$a\\3" Address sz 127.0.0.10
"$reg" set "$a\\3" Type dword 1
"$reg" set "$a\\3" Connection dword 1
road_set_secret "$reg" "$a\\3" Username admin
road_set_secret "$reg" "$a\\3" Password secret
"$reg" set "$root\\consolidations\\7" Description sz "Both branch firewalls"
"$reg" set "$root\\consolidations\\7" appliances sz "1;3"
s="$root\\adserver\\1"
"$reg" set "$s" Description sz "Corp directory"
"$reg" set "$s" ADServer sz 127.0.0.1
"$reg" set "$s" ADPort sz "$ldap_port"
"$reg" set "$s" UseSSL dword 0
road_set_secret "$reg" "$s" Username "cn=svc-reporter,ou=Service,dc=corp,dc=test"
road_set_secret "$reg" "$s" Password "svc-Passw0rd"
r="$root\\reports\\21"
"$reg" set "$r" Description sz "Sales users"
"$reg" set "$r" Type dword 2
"$reg" set "$r" NodeType dword 2
"$reg" set "$r" UserCount dword 10
"$reg" set "$r" TimeUnit dword 1
"$reg" set "$r" TimeSpan dword 7
"$reg" set "$r" TimeOffset dword 7
"$reg" set "$r" AdQueryFilter sz "(memberOf=cn=Sales,ou=Groups,dc=corp,dc=test)"
"$reg" set "$r" AdQueryFilterType dword 1
c="$root\\customizations"
"$reg" set "$c\\1" Description sz "English layout"
"$reg" set "$c\\1" ReportTitle sz "Weekly traffic"
"$reg" set "$c\\1" Language sz en
"$reg" set "$c\\1" FontName sz "Arial Regular"
"$reg" set "$c\\1" FontSize dword 10
"$reg" set "$c\\2" Description sz "Japanese layout"
"$reg" set "$c\\2" ReportTitle sz "週間トラフィック"
"$reg" set "$c\\2" Language sz ja
"$reg" set "$c\\2" FontName sz "MS Gothic Regular"
"$reg" set "$c\\2" FontSize dword 10
v="$root\\delivery"
"$reg" set "$v\\1" Description sz "Reports folder"
"$reg" set "$v\\1" Type dword 1
"$reg" set "$v\\1" Directory sz "$work/reports"
"$reg" set "$v\\1" Filename sz road
"$reg" set "$v\\2" Description sz "Mail to the admins"
"$reg" set "$v\\2" Type dword 2
"$reg" set "$v\\2" Sender sz "tabulon@branch.example"
"$reg" set "$v\\2" Receivers sz "admin@branch.example"
"$reg" set "$v\\2" EmailSubject sz "Weekly traffic"
"$reg" set "$v\\2" EmailText sz "The weekly report is attached."
"$reg" set "$v\\2" SMTPServerAddress sz 127.0.0.1
"$reg" set "$v\\2" SMTPServerPort dword "$smtp_port"
"$reg" set "$v\\2" SMTPUseTLS dword 0
"$reg" set "$v\\2" SMTPAnonymousAuth dword 1
"$reg" set "$v\\3" Description sz "Japanese reports folder"
"$reg" set "$v\\3" Type dword 1
"$reg" set "$v\\3" Directory sz "$work/reports-ja"
"$reg" set "$v\\3" Filename sz road-ja
# Document 1 (English): Top Applications and Application Usage and Risk
# (standard items 0 and 6) and the directory-filtered users, from both
# appliances; to the folder and by mail. Document 2: the same in Japanese.
for doc in 1 2; do
    d="$root\\documents\\$doc"
    "$reg" set "$d" Description sz "Road $doc"
    "$reg" set "$d" customization sz "$doc"
    "$reg" set "$d" adserver sz 1
    "$reg" set "$d\\1" Type dword 1
    "$reg" set "$d\\1" reports sz "0;6;21"
    "$reg" set "$d\\2" Type dword 1
    "$reg" set "$d\\2" reports sz "0;21"
    "$reg" set "$d\\7" Type dword 5
    "$reg" set "$d\\7" reports sz 0
done
"$reg" set "$root\\documents\\1" delivery sz "1;2"
"$reg" set "$root\\documents\\2" delivery sz 3
mkdir -p "$work/reports-ja"

log="$HOME/Documents/VeltraneKVTabulon/VeltraneTabulon.log"
run() {
    local status=0
    (cd / && "$program" "-docid:$1") || status=$?
    [ "$status" -eq 0 ] || { cat "$log" >&2; fail "-docid:$1 ended with exit code $status"; }
}

run 1
# The directory filter: Sales has alice and bob; carol and dave are not asked for.
for user in alice bob; do
    grep -qF "filter user $(printf %s "$user" | base64) " "$work/rsim.transcript" ||
        fail "no statistics query filtered by the directory user $user"
done
if grep -E "filter user ($(printf carol | base64)|$(printf dave | base64)) " "$work/rsim.transcript"; then
    fail "a user outside the directory group was asked for"
fi
downloads='"line":"(showappfile files/|showipsfile files/|showapppngs)'
grep -Eq "$downloads" "$work/rsim.transcript" || fail "the first run fetched no appliance file"

# The Japanese document: a new process; the files come from the data cache.
# It runs from a program folder without the window module (as where the GUI
# toolkit is not installed), and no GTK or wxWidgets library may show in the
# process's mappings while it runs.
bare="$work/program"
mkdir -p "$bare"
for entry in "$(dirname "$program")"/*; do
    case "$(basename "$entry")" in
    VeltraneTabulon-window.so) ;;
    VeltraneTabulon) cp "$entry" "$bare/" ;;  # a copy: the program folder is where the file is
    *) ln -s "$entry" "$bare/" ;;
    esac
done
before=$(wc -l <"$work/rsim.transcript")
(cd / && exec "$bare/VeltraneTabulon" -docid:2) &
pid=$!
seen=""
while maps=$(cat "/proc/$pid/maps" 2>/dev/null) && [ -n "$maps" ]; do
    # Only a view after the program's own libraries are in counts.
    grep -q libhpdf <<<"$maps" && seen+=$(grep -E 'lib(gtk|gdk|wx_)' <<<"$maps" || true)$'\n'"ok"$'\n'
done
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$log" >&2; fail "-docid:2 without the window module ended with exit code $status"; }
grep -q '^ok$' <<<"$seen" || fail "the unattended run's mappings were never seen"
if grep -E 'lib(gtk|gdk|wx_)' <<<"$seen"; then fail "the unattended run mapped GUI toolkit libraries"; fi
if tail -n +"$((before + 1))" "$work/rsim.transcript" | grep -E "$downloads"; then
    fail "the second run downloaded files again"
fi

pdf=$(ls "$work"/reports/road*.pdf 2>/dev/null | head -n1)
[ -n "$pdf" ] || { cat "$log" >&2; fail "no PDF in the delivery folder"; }
pdfinfo "$pdf" >/dev/null || fail "pdfinfo refuses $pdf"

# The mail's attachment is the same file.
eml="$work/mail/1.eml"
[ -f "$eml" ] || { cat "$log" "$work/smtp.log" >&2; fail "no mail reached the SMTP peer"; }
/usr/bin/python3 - "$eml" "$work/attached.pdf" <<'EOF2'
import email, sys
from email import policy
message = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=policy.default)
parts = [p for p in message.iter_attachments() if p.get_content_type() == "application/pdf"]
if len(parts) != 1:
    sys.exit("FAIL - the mail carries %d PDF attachments" % len(parts))
open(sys.argv[2], "wb").write(parts[0].get_payload(decode=True))
EOF2
cmp "$pdf" "$work/attached.pdf" || fail "the mailed PDF differs from the delivered one"

text=$(pdftotext -layout "$pdf" - 2>/dev/null)
for expected in "alice" "bob" "Risk Rating"; do
    grep -qF "$expected" <<<"$text" || { echo "$text" >&2; fail "the report does not show \"$expected\""; }
done
# The group adds up its members: HTTP Proxy has 120 sessions on each box.
grep -Eq "HTTP Proxy .* 240$" <<<"$text" || { echo "$text" >&2; fail "the group's report does not add up its members"; }
# The appliances' names come with their status sub-reports, drawn once the
# status renderer is registered.
names_drawn=1
grep -q "kReportDataTypeStatus" "$source_dir/app/pdf/renderers/RendererFactory.cpp" || names_drawn=0
if [ "$names_drawn" -eq 1 ]; then
    for expected in "Road Runner R400" "Coyote Edge T-100"; do
        grep -qF "$expected" <<<"$text" || { echo "$text" >&2; fail "the report does not show \"$expected\""; }
    done
    # Each status page: the name, the address under it, and what the
    # appliance told about itself.
    for expected in "Road Runner R400" "127.0.0.1" "Managed by: 192.0.2.1" "Model: R400" "Serial: RS-0001" \
        "Coyote Edge T-100" "127.0.0.1:$ROAD_TSIM_PORT" "Model: T-100" "Serial: TS0417" "System Time: 2026-12-17 06:00:00"; do
        grep -qF -- "$expected" <<<"$text" ||
            { echo "$text" >&2; fail "no status page shows \"$expected\""; }
    done
fi

pdf_ja=$(ls "$work"/reports-ja/road-ja*.pdf 2>/dev/null | head -n1)
[ -n "$pdf_ja" ] || { cat "$log" >&2; fail "no Japanese PDF in its folder"; }
pdfinfo "$pdf_ja" >/dev/null || fail "pdfinfo refuses $pdf_ja"
text_ja=$(pdftotext "$pdf_ja" - 2>/dev/null)
grep -qF "週間トラフィック" <<<"$text_ja" || fail "the Japanese report lacks its title"
if [ "$names_drawn" -eq 0 ]; then
    echo "SKIP - everything else passed; this build draws no appliance status, so the appliances' names were not checked" >&2
    exit 77
fi
echo "passed: the delivered and the mailed PDF are identical; the second run fetched no files"
