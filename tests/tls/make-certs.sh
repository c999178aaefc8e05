#!/usr/bin/env bash
# Makes a test CA and server certificates for TLS tests in DIR (default: a new temporary
# folder, printed on stdout). Nothing here is trusted anywhere until a test says so.
#   ca.pem / ca.key         the test CA
#   good.pem / good.key     signed by the CA, for 127.0.0.1, ::1 and localhost, valid now
#   wrongname.pem / .key    signed by the CA, for other.example only
#   expired.pem / .key      signed by the CA, for 127.0.0.1 and localhost, expired
#   self.pem / self.key     self-signed, for 127.0.0.1 and localhost
#   otherca.pem, unknown.pem / unknown.key   a second CA nobody trusts, and a leaf of it
set -euo pipefail
dir=${1:-$(mktemp -d /tmp/setup-tls.XXXXXX)}
mkdir -p "$dir"
cd "$dir"
[ -f good.pem ] && { echo "$dir"; exit 0; }

q() { "$@" >/dev/null 2>&1; }
san_local="subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"

make_ca() { # name, subject
  q openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign
}

leaf() { # name, ca, san, start, end
  q openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$1.ext"
  # openssl x509 -days cannot make a certificate that ended in the past; ca can.
  q openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -out "$1.pem" -days 825 -extfile "$1.ext"
  if [ -n "${4:-}" ]; then
    mkdir -p "ca-$1"; : >"ca-$1/index.txt"; echo 01 >"ca-$1/serial"
    cat >"ca-$1/ca.cnf" <<CNF
[ca]
default_ca=d
[d]
dir=ca-$1
database=ca-$1/index.txt
serial=ca-$1/serial
new_certs_dir=ca-$1
certificate=$2.pem
private_key=$2.key
default_md=sha256
policy=p
copy_extensions=none
[p]
commonName=supplied
CNF
    q openssl ca -batch -config "ca-$1/ca.cnf" -in "$1.csr" -out "$1.pem" \
      -startdate "$4" -enddate "$5" -extfile "$1.ext" -notext
  fi
  rm -f "$1.csr" "$1.ext"
}

make_ca ca "Setup Test CA"
make_ca otherca "Unknown Test CA"
leaf good ca "$san_local"
leaf wrongname ca "subjectAltName=DNS:other.example"
leaf expired ca "$san_local" 20200101000000Z 20200201000000Z
leaf unknown otherca "$san_local"
q openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 825 \
  -subj "/CN=127.0.0.1" -addext "$san_local"
echo "$dir"
