#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example host,
# which issues one NF-e. Without --config or --servidores it runs against the
# loopback authority of tests/peers/authority, started here on 127.0.0.1 and
# stopped on the way out, with a test certificate made on first use.
#
#   bash scripts/run-example.sh [--uf MG] [--sync] [--ambiente 2] ...
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kroNFeEmissor
EMISSOR=$ROOT/build/examples/kroNFeEmissor

for arg in "$@"; do
  case $arg in
    --config | --servidores | --help | -h) exec "$EMISSOR" "$@" ;;
  esac
done

SHARED=${KRO_SHARED:-$ROOT/../shared}
PKI=$ROOT/build/example-pki
WORK=$ROOT/build/example-run
CNPJ=58716523000119

# Test CA, the authority's server certificate and the issuer's certificate.
if [ ! -f "$PKI/emitente.p12" ]; then
  rm -rf "$PKI"
  mkdir -p "$PKI"
  chmod 700 "$PKI"
  (
    cd "$PKI"
    exec >openssl.log 2>&1
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=AC DE TESTE DO EXEMPLO" \
      -keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >servidor.ext
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost \
      -keyout servidor.key -out servidor.csr
    openssl x509 -req -days 3650 -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -extfile servidor.ext -out servidor.pem
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation,keyEncipherment\nextendedKeyUsage=clientAuth,emailProtection\n' >emitente.ext
    openssl req -newkey rsa:2048 -nodes -subj "/CN=COMERCIAL EXEMPLO DE ROUPAS LTDA:$CNPJ" \
      -keyout emitente.key -out emitente.csr
    openssl x509 -req -days 3650 -in emitente.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -extfile emitente.ext -out emitente.pem
    (umask 077 && openssl rand -hex 16 >senha.txt)
    openssl pkcs12 -export -in emitente.pem -inkey emitente.key -certfile ca.pem \
      -out emitente.p12 -passout file:senha.txt
    rm -f ./*.csr emitente.key
  ) || { echo "openssl falhou; veja $PKI/openssl.log" >&2; exit 1; }
fi

# The schema folder: the shipped Mapping.txt beside the official package,
# which the loopback authority checks every request against too.
if [ ! -d "$SHARED/schemas/PL_009_V4" ]; then
  echo "Os esquemas oficiais não estão em $SHARED/schemas: defina KRO_SHARED." >&2
  exit 1
fi
rm -rf "$WORK/Esquemas"
mkdir -p "$WORK/Esquemas/vm60"
ln -s "$(cd "$SHARED/schemas/PL_009_V4" && pwd)"/* "$WORK/Esquemas/vm60/"
cp Templates/Schemas/vm60/Mapping.txt "$WORK/Esquemas/vm60/"

# The authority, on a free port; it writes the servers file that points at it.
PEER_PID=""
stop_peer() {
  if [ -n "$PEER_PID" ]; then
    kill "$PEER_PID" 2>/dev/null || true
    wait "$PEER_PID" 2>/dev/null || true
  fi
}
trap stop_peer EXIT
rm -f "$WORK/peer.out" "$WORK/nfeServidores.ini"
mkdir -p "$WORK/sefaz"
/usr/bin/python3 tests/peers/authority/authority_service.py \
  --cert "$PKI/servidor.pem" --key "$PKI/servidor.key" --ca "$PKI/ca.pem" \
  --schemas "$SHARED/schemas" --log-dir "$WORK/sefaz" \
  --write-servers-ini "$WORK/nfeServidores.ini" \
  --uf AC,AL,AM,AP,BA,CE,DF,ES,GO,MA,MG,MS,MT,PA,PB,PE,PI,PR,RJ,RN,RO,RR,RS,SC,SE,SP,TO \
  >"$WORK/peer.out" 2>"$WORK/peer.err" &
PEER_PID=$!
for _ in $(seq 300); do
  grep -q '^PORT ' "$WORK/peer.out" 2>/dev/null && break
  kill -0 "$PEER_PID" 2>/dev/null || { cat "$WORK/peer.err" >&2; exit 1; }
  sleep 0.1
done
grep -q '^PORT ' "$WORK/peer.out" || { echo "a autoridade de teste não subiu" >&2; exit 1; }
echo "Autoridade de teste em 127.0.0.1:$(sed -n 's/^PORT //p' "$WORK/peer.out")"

"$EMISSOR" --cnpj "$CNPJ" --certificado "$PKI/emitente.p12" --senha-arquivo "$PKI/senha.txt" \
  --ca "$PKI/ca.pem" --servidores "$WORK/nfeServidores.ini" --templates "$ROOT/Templates" \
  --esquemas "$WORK/Esquemas" --pasta "$WORK" "$@"
