# Shell helpers shared by scripts/demo and the end-to-end test: a network of
# our own on loopback, the appliance simulators as background processes, and
# configuration values written the way the program stores them.
# Source this file from bash; every function fails loudly (set -e callers).

# Runs "$@" in a network namespace of its own with loopback up, so that the
# appliances' ports below 1024 can be bound on 127.0.0.1 and nothing of the
# host's network is seen or disturbed. An ordinary user gets a user namespace
# too (mapped to root inside it); nobody is asked for sudo.
road_in_own_network() {
    local ip=/usr/sbin/ip
    [ -x "$ip" ] || ip=/sbin/ip
    if [ "$(id -u)" -eq 0 ]; then
        unshare --net -- /bin/bash -c '"$0" link set lo up && shift && exec "$@"' "$ip" -- "$@"
    else
        unshare --user --map-root-user --net -- /bin/bash -c '"$0" link set lo up && shift && exec "$@"' "$ip" -- "$@"
    fi
}

# Waits until FILE holds a line matching the extended regular expression
# PATTERN and prints it; fails after SECONDS (default 20) or when process
# PID (optional) has ended.
road_wait_line() {
    local file=$1 pattern=$2 seconds=${3:-20} pid=${4:-} tries
    for ((tries = 0; tries < seconds * 10; ++tries)); do
        if grep -Eq "$pattern" "$file" 2>/dev/null; then
            grep -E -m1 "$pattern" "$file"
            return 0
        fi
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    echo "road: no line /$pattern/ in $file" >&2
    cat "$file" >&2 || true
    return 1
}

# Starts rsim on ADDRESS (default 127.0.0.1) with the appliances' real ports.
# Sets ROAD_RSIM_PID. The first one sets ROAD_PKI (the folder of the test PKI
# it made, which it removes when it ends) and ROAD_CA_FILE (that PKI's CA);
# later ones present certificates of the same PKI.
#   road_start_rsim RSIM SCENARIO TRANSCRIPT LOGFILE [ADDRESS]
road_start_rsim() {
    local rsim=$1 scenario=$2 transcript=$3 log=$4 address=${5:-127.0.0.1} pki=()
    [ -z "${ROAD_PKI:-}" ] || pki=(--pki "$ROAD_PKI")
    "$rsim" --address "$address" --ports real --scenario "$scenario" --transcript "$transcript" \
        --idle 3600 "${pki[@]}" >"$log" 2>&1 &
    ROAD_RSIM_PID=$!
    road_wait_line "$log" '^READY ' 30 "$ROAD_RSIM_PID" >/dev/null
    if [ -z "${ROAD_PKI:-}" ]; then
        ROAD_CA_FILE=$(sed -n 's/^ca //p' "$log" | head -n1)
        ROAD_PKI=$(dirname "$ROAD_CA_FILE")
    fi
}

# Starts tsim with the test PKI of rsim. Sets ROAD_TSIM_PID and ROAD_TSIM_PORT.
#   road_start_tsim TSIM SCENARIO TRANSCRIPT LOGFILE
road_start_tsim() {
    local tsim=$1 scenario=$2 transcript=$3 log=$4
    "$tsim" --scenario "$scenario" --transcript "$transcript" --idle 3600 --pki "$ROAD_PKI" >"$log" 2>&1 &
    ROAD_TSIM_PID=$!
    ROAD_TSIM_PORT=$(road_wait_line "$log" '^READY ' 30 "$ROAD_TSIM_PID" | awk '{print $3}')
}

# Ends a background process that this shell started and waits for it.
road_stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# A fresh credential key pair in $TABULON_CREDKEY_DIR, as the program makes it.
road_make_credential_keys() {
    mkdir -p "$TABULON_CREDKEY_DIR"
    chmod 700 "$TABULON_CREDKEY_DIR"
    (umask 077 && openssl genrsa -traditional -out "$TABULON_CREDKEY_DIR/credkey.pem" 2048 2>/dev/null)
    openssl rsa -in "$TABULON_CREDKEY_DIR/credkey.pem" -RSAPublicKey_out \
        -out "$TABULON_CREDKEY_DIR/credkey.pub.pem" 2>/dev/null
}

# The stored form of a credential: Base64 of the private-key operation with
# PKCS#1 v1.5 padding over its bytes (what the configuration window saves).
road_protect() {
    printf '%s' "$1" | openssl pkeyutl -sign -inkey "$TABULON_CREDKEY_DIR/credkey.pem" \
        -pkeyopt rsa_padding_mode:pkcs1 | base64 -w 76
}

# Writes a protected credential value: road_set_secret REG KEY NAME TEXT.
# The value goes to "REG import -" on standard input, as .reg text with the
# value as UTF-16LE bytes (it holds line breaks): an argument would show in ps.
road_set_secret() {
    local text bytes
    text=$(road_protect "$4")
    bytes=$(printf '%s' "$text" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ',')
    bytes=${bytes#,}
    bytes=${bytes%,}
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\%s]\n"%s"=hex(1):%s,00,00\n' \
        "$2" "$3" "$bytes" | "$1" import -
}

# The demo's configuration: document 12 "Weekly traffic" over the R-Series
# simulator on 127.0.0.1 and the T-Series one on port $ROAD_TSIM_PORT, with
# the standard layout, delivered into FOLDER; document 13 "Application risk",
# the application-risk report of the R-Series firewall (report data item 6
# alone on its source, as that report needs), delivered beside it.
# Needs $TABULON_CREDKEY_DIR.
#   road_write_branch_office REG FOLDER
road_write_branch_office() {
    local reg=$1 folder=$2 root='Software\Veltrane\Tabulon\config' a r d l
    road_make_credential_keys
    "$reg" set "$root" Logging dword 1
    a="$root\\appliances"
    "$reg" set "$a\\1" Description sz "Branch office firewall"
    "$reg" set "$a\\1" Address sz 127.0.0.1
    "$reg" set "$a\\1" Type dword 1
    "$reg" set "$a\\1" Connection dword 1
    road_set_secret "$reg" "$a\\1" Username admin
    road_set_secret "$reg" "$a\\1" Password secret
    "$reg" set "$a\\2" Description sz "Branch edge gateway"
    "$reg" set "$a\\2" Address sz "127.0.0.1:$ROAD_TSIM_PORT"
    "$reg" set "$a\\2" Type dword 2
    "$reg" set "$a\\2" Connection dword 1
    road_set_secret "$reg" "$a\\2" Username tsim-key
    road_set_secret "$reg" "$a\\2" Password tsim-secret
    l="$root\\customizations"
    "$reg" set "$l\\1" Description sz "Standard layout"
    "$reg" set "$l\\1" ReportTitle sz "Branch office: weekly traffic"
    "$reg" set "$l\\1" Language sz en
    "$reg" set "$l\\1" FontName sz "Arial Regular"
    "$reg" set "$l\\1" FontSize dword 10
    "$reg" set "$l\\1" PageSize dword 3
    "$reg" set "$l\\2" Description sz "Application risk layout"
    "$reg" set "$l\\2" ReportTitle sz "Branch office: application usage and risk"
    "$reg" set "$l\\2" Language sz en
    "$reg" set "$l\\2" FontName sz "Arial Regular"
    "$reg" set "$l\\2" FontSize dword 10
    "$reg" set "$l\\2" PageSize dword 3
    "$reg" set "$root\\delivery\\1" Description sz "Reports folder"
    "$reg" set "$root\\delivery\\1" Type dword 1
    "$reg" set "$root\\delivery\\1" Directory sz "$folder"
    "$reg" set "$root\\delivery\\1" Filename sz weekly-traffic
    "$reg" set "$root\\delivery\\2" Description sz "Reports folder, application risk"
    "$reg" set "$root\\delivery\\2" Type dword 1
    "$reg" set "$root\\delivery\\2" Directory sz "$folder"
    "$reg" set "$root\\delivery\\2" Filename sz application-risk
    r="$root\\reports"
    "$reg" set "$r\\20" Description sz "VPN Usage"
    "$reg" set "$r\\20" Type dword 11
    "$reg" set "$r\\20" NodeType dword 8
    "$reg" set "$r\\20" TimeUnit dword 1
    "$reg" set "$r\\20" TimeSpan dword 7
    "$reg" set "$r\\20" TimeOffset dword 7
    # The standard "Application Usage and Risk" item with the names for its
    # cover and sentences: who prepared the report, and for whom.
    "$reg" set "$r\\6" Description sz "Application Usage and Risk"
    "$reg" set "$r\\6" Type dword 10
    "$reg" set "$r\\6" NodeType dword 6
    "$reg" set "$r\\6" TimeUnit dword 1
    "$reg" set "$r\\6" TimeSpan dword 7
    "$reg" set "$r\\6" TimeOffset dword 7
    for count in ApplicationCount ProtocolCount URLCount TargetCount SourceCount RiskCount CategoryCount; do
        "$reg" set "$r\\6" "$count" dword 50
    done
    "$reg" set "$r\\6" UrlCatCount dword 25
    "$reg" set "$r\\6" GeoSourceCount dword 10
    "$reg" set "$r\\6" GeoDestCount dword 10
    "$reg" set "$r\\6" UserCount dword 0
    "$reg" set "$r\\6" Flag dword 0
    "$reg" set "$r\\6" AnonymizeIP dword 1
    "$reg" set "$r\\6" ReportPrepBy sz "Network operations"
    "$reg" set "$r\\6" ReportPrepFor sz "Branch office"
    d="$root\\documents\\12"
    "$reg" set "$d" Description sz "Weekly traffic"
    "$reg" set "$d" customization sz 1
    "$reg" set "$d" delivery sz 1
    # The standard reports: Top Applications, IPS Report and Threat Report;
    # the VPN report for the R-Series box.
    "$reg" set "$d\\1" Type dword 1
    "$reg" set "$d\\1" reports sz "0;7;8;20"
    "$reg" set "$d\\2" Type dword 1
    "$reg" set "$d\\2" reports sz "0"
    d="$root\\documents\\13"
    "$reg" set "$d" Description sz "Application risk"
    "$reg" set "$d" customization sz 2
    "$reg" set "$d" delivery sz 2
    "$reg" set "$d\\1" Type dword 1
    "$reg" set "$d\\1" reports sz "6"
}
