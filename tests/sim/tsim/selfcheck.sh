#!/bin/bash
# The T-Series simulator checked with tools that share nothing with our
# client: curl for HTTPS, openssl's command line for the HMAC signature,
# Python for the web login's password mask. One line per check, "FAIL - "
# for a failed one; exit code 0 when none failed.
#
#   selfcheck.sh <tsim program>
set -u
TSIM=${1:?usage: selfcheck.sh <tsim program>}
PYTHON=/usr/bin/python3
WORK=$(mktemp -d)
trap 'kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null; rm -rf "$WORK"' EXIT
failed=0
passed=0
check() {  # name, expected, actual
    if [ "$2" = "$3" ]; then
        echo "ok - $1"; passed=$((passed + 1))
    else
        echo "FAIL - $1: expected '$2', got '$3'"; failed=$((failed + 1))
    fi
}

cat > "$WORK/scenario.json" <<'JSON'
{"apiKey": "self-key", "secret": "self-secret", "user": "admin", "password": "p+w/d=x\u00e9",
 "featureLevel": "3", "files": {"files/appid.csv": "1001|web|2\n"},
 "tables": {"app": "1001|50|20\n"}, "quotedFields": false}
JSON

start() {  # scenario file
    coproc TSIM_PROC { exec "$TSIM" --scenario "$1" --transcript "$WORK/transcript" --idle 20; }
    PID=$TSIM_PROC_PID
    CA=""; PORT=""
    while read -r -t 10 word rest <&"${TSIM_PROC[0]}"; do
        case "$word" in
            ca) CA=$rest ;;
            READY) PORT=${rest#* }; break ;;
        esac
    done
    [ -n "$PORT" ] || { echo "FAIL - tsim did not start"; exit 1; }
    BASE="https://127.0.0.1:$PORT"
}

sign() {  # secret, time, path
    printf '%s' "$2:$3:GET" | openssl dgst -sha1 -hmac "$1" -binary | base64 | tr -d '='
}

rest() {  # word, query, hash override; prints "status body"
    local t path hash
    t=$(date +%s); path="/restapi/v1/appstat/$1"
    hash=${3:-$(sign self-secret "$t" "$path")}
    curl -s --http1.0 --cacert "$CA" -o "$WORK/body" -w '%{http_code}' \
        -H "Authorization: VELTREST apikey=self-key, hash=$hash, timestamp=$t" "$BASE$path$2"
    printf ' %s' "$(cat "$WORK/body")"
}

start "$WORK/scenario.json"
check "REST boxinfo signed" "200 NAME=tsim-fw" "$(rest boxinfo '' | head -1)"
check "REST wrong hash" "401" "$(rest boxinfo '' 'AAAAAAAAAAAAAAAAAAAAAAAAAAA' | cut -d' ' -f1)"
check "REST feature level" "200 3" "$(rest appidfeaturelevel '')"
check "REST appfile at level 3" "200 1001|web|2" "$(rest appfile '?api_params=files/appid.csv')"
check "REST file at level 3 refused" "404" "$(rest file '?api_params=files/appid.csv' | cut -d' ' -f1)"
check "REST statistics" "200 --app" "$(rest data '?api_params=stat2,days,0,7,tables,app,10' | head -1)"
check "REST unknown word" "404" "$(rest nothing '' | cut -d' ' -f1)"

# Web interface: login page, cookie, hidden fields, masked password.
curl -s --http1.0 --cacert "$CA" -D "$WORK/head" -o "$WORK/page" "$BASE/cgi-mod/index.cgi"
COOKIE=$(sed -n 's/^Set-Cookie: CGISESSID=\([^;]*\).*/\1/p' "$WORK/head" | tr -d '\r')
ENC=$(sed -n 's/.*name=enc_key value=\([^>]*\)>.*/\1/p' "$WORK/page")
ET=$(sed -n 's/.*name=et value=\([^>]*\)>.*/\1/p' "$WORK/page")
CSRF=$(sed -n 's/.*name="csrf_token"[^>]*value="\([^"]*\)".*/\1/p' "$WORK/page")
check "web login page sets a cookie" "yes" "$([ -n "$COOKIE" ] && echo yes || echo no)"
check "web hidden fields" "ek-4711 1700000000 csrf-0815" "$ENC $ET $CSRF"
MASKED=$("$PYTHON" - <<'PY'
import base64
key = bytes([0x5A, 0x3C, 0x96])
pw = "p+w/d=x\u00e9".encode()
b = base64.b64encode(bytes(c ^ key[i % 3] for i, c in enumerate(pw))).decode()
print(b.replace("+", "%2B").replace("/", "%2F").replace("=", "%3D"))
PY
)
login() {  # password text
    curl -s --http1.0 --cacert "$CA" -H "Cookie: CGISESSID=$COOKIE" \
        "$BASE/cgi-mod/index.cgi?enctype=bc&login_page=1&user=admin&password=$1&enc_key=$ENC&et=$ET&csrf_token=$CSRF&locale=en_US"
}
check "web login with a wrong password" '{"success":"false","error":"bad login"}' "$(login QUJD)"
check "web API before login gets the login page" "<!DOCTYPE html>" \
    "$(curl -s --http1.0 --cacert "$CA" -H "Cookie: CGISESSID=$COOKIE" "$BASE/cgi-mod/index.cgi?ajax_action=appstat_api&api_action=boxinfo" | head -1)"
check "web login" '{"success":"true","redirect":"/cgi-mod/index.cgi?auth_type=Local&et=1700000000"}' "$(login "$MASKED")"
check "web API call with the cookie" "NAME=tsim-fw" \
    "$(curl -s --http1.0 --cacert "$CA" -H "Cookie: CGISESSID=$COOKIE" "$BASE/cgi-mod/index.cgi?auth_type=Local&et=$ET&ajax_action=appstat_api&api_action=boxinfo" | head -1)"
check "web API call on the base without a query" "1001|web|2" \
    "$(curl -s --http1.0 --cacert "$CA" -H "Cookie: CGISESSID=$COOKIE" "$BASE/cgi-mod/index.cgi&ajax_action=appstat_api&api_action=showappfile&api_params=files/appid.csv")"
check "transcript masks the password" "0" "$(grep -c "$MASKED" "$WORK/transcript")"
check "transcript masks the key" "0" "$(grep -c "self-key" "$WORK/transcript")"

# The quoted form of the hidden fields.
kill "$PID"; wait "$PID" 2>/dev/null
echo '{"quotedFields": true, "csrf": false}' > "$WORK/quoted.json"
start "$WORK/quoted.json"
curl -s --http1.0 --cacert "$CA" -o "$WORK/page" "$BASE/cgi-mod/index.cgi"
check "quoted hidden fields" "2" "$(grep -c 'type="hidden" value="' "$WORK/page")"
check "no csrf field" "0" "$(grep -c csrf_token "$WORK/page")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
