#!/bin/bash
# road_set_secret hands a protected credential to tabulon-reg on standard
# input: no argument of any process carries it (ps shows arguments), and the
# stored value is the one the program reads back.
#   road_secret_test.sh TABULON_REG
set -euo pipefail
reg_program=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/road.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TABULON_CREDKEY_DIR="$work/keys"
road_make_credential_keys

# Records the arguments of every call, then runs the real program on a store of its own.
cat >"$work/reg" <<WRAP
#!/bin/bash
printf '%s\n' "\$*" >>"$work/arguments"
exec "$reg_program" --file "$work/store.sqlite" "\$@"
WRAP
chmod +x "$work/reg"

key='Software\Veltrane\Tabulon\config\appliances\1'
road_set_secret "$work/reg" "$key" Password 'secret'
stored=$("$reg_program" --file "$work/store.sqlite" get "$key" Password)
status=0
first_line=$(printf '%s\n' "$stored" | head -n1)
if [ -z "$first_line" ] || grep -qF -- "$first_line" "$work/arguments"; then
    echo "FAIL - the protected value was passed as an argument:" >&2
    cat "$work/arguments" >&2
    status=1
fi
revealed=$(printf '%s' "$stored" | base64 -d | openssl pkeyutl -verifyrecover -pubin -inkey "$TABULON_CREDKEY_DIR/credkey.pub.pem" \
    -pkeyopt rsa_padding_mode:pkcs1 2>/dev/null || true)
if [ "$revealed" != secret ]; then
    echo "FAIL - the stored value reveals '$revealed', not the credential" >&2
    status=1
fi
exit "$status"
