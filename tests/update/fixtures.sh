#!/usr/bin/env bash
# Fixtures of the update tests, made fresh by each test run in the build tree:
#   fixtures.sh setup <dir> <installer.exe> <library.dll> <server.py>
#     test CA and an unknown CA, TLS certificates for localhost (and
#     proxied.invalid, a name only the test proxies reach), the test
#     installer unsigned, signed by each CA (the unknown one also with its
#     root inside), signed and then changed, empty,
#     and a signed DLL in an installer's place;
#     then starts the local server (ports in <dir>/ports.json).
#   fixtures.sh cleanup <dir>
#     stops the server.
# No key leaves <dir>.
set -euo pipefail
action=$1
dir=$2

stop_server() {
  if [ -f "$dir/server.pid" ]; then
    kill "$(cat "$dir/server.pid")" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
}

if [ "$action" = cleanup ]; then
  stop_server
  exit 0
fi

installer=$3
library=$4
server=$5
stop_server
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

ca() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
leaf() {  # name ca subject extensions
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$3" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf '%b' "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -sha256 -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

ca ca "Corvindle Test Root"
ca unknown-ca "Unknown Test Root"
openssl x509 -in ca.pem -outform der -out ca.der
tls='basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,DNS:proxied.invalid\n'
leaf server ca localhost "$tls"
leaf untrusted-server unknown-ca localhost "$tls"
code='basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n'
leaf signer ca "Corvindle Test Signer" "$code"
leaf unknown-signer unknown-ca "Unknown Test Signer" "$code"

sign() {  # signer input output
  osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -n "Corvindle test installer" \
    -in "$2" -out "$3" >/dev/null
}
cp "$installer" unsigned.exe
sign signer "$installer" trusted.exe
sign unknown-signer "$installer" unknown-ca.exe
# The same with the unknown root inside the signature: a whole chain, to a
# root nobody trusts.
osslsigncode sign -certs unknown-signer.pem -ac unknown-ca.pem -key unknown-signer.key -h sha256 \
  -n "Corvindle test installer" -in "$installer" -out unknown-root.exe >/dev/null
sign signer "$library" trusted-dll.exe
: > empty.exe
# One byte of the code section changed after signing: the digest no longer
# matches.
cp trusted.exe tampered.exe
python3 - tampered.exe <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional_size = struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional_size
for i in range(sections):
    entry = table + 40 * i
    if data[entry:entry + 8].rstrip(b"\0") == b".text":
        offset = struct.unpack_from("<I", data, entry + 20)[0] + 64
        data[offset] ^= 0xFF
        break
else:
    sys.exit("no .text section")
open(path, "wb").write(data)
PY

# The server outlives this script: ctest's cleanup test stops it.
rm -f ports.json
setsid python3 "$server" "$dir" </dev/null >server.log 2>&1 &
echo $! > server.pid
for _ in $(seq 100); do
  [ -f ports.json ] && exit 0
  kill -0 "$(cat server.pid)" 2>/dev/null || break
  sleep 0.1
done
echo "the test server did not start:" >&2
cat server.log >&2
exit 1
