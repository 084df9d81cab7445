#!/usr/bin/env bash
# Creates what the remote screenshot service needs for HTTPS in a certificate
# folder: a CA that clients are checked against, the server certificate and
# its private key (encrypted with a new random pass phrase, which goes into
# the installation's pass phrase file), and one client certificate, also as
# a PKCS#12 file for browsers (its pass phrase in a file beside it).
#
#   make-remote-certs.sh [CERT_FOLDER] [CLIENT_NAME]
#
# CERT_FOLDER defaults to the certs folder beside the built program
# (${GLASSPANE_BUILD_DIR:-build}/bin/certs), which is where the service looks
# unless the FOLDER_CERT or FOLDER_ROOT environment value says otherwise; the
# copy an installation holds (share/glasspane/) uses the installed programs'
# folder, ${XDG_CONFIG_HOME:-~/.config}/glasspane/certs.
# An existing CA and server key are kept, so running it again with another
# name only adds a client; remove kzremotesvc_pkey.pem to make a new server
# key (and pass phrase).
set -euo pipefail
umask 077
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
if [ -d "$here/http/glremotesvc" ]; then
  config=${XDG_CONFIG_HOME:-}
  [ "${config#/}" = "$config" ] && config=$HOME/.config
  default_certs=$config/glasspane/certs
  kzreg=$(command -v kzreg || echo kzreg)
else
  default_certs=${GLASSPANE_BUILD_DIR:-$root/build}/bin/certs
  kzreg="${GLASSPANE_BUILD_DIR:-$root/build}/bin/kzreg"
  [ -x "$kzreg" ] || kzreg=kzreg
fi
certs="${1:-$default_certs}"
client="${2:-client}"
case "$client" in
  */*|.*|"") echo "make-remote-certs: bad client name '$client'" >&2; exit 2 ;;
esac
# The name becomes a file name and a certificate subject: keep it plain.
if ! [[ "$client" =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]]; then
  echo "make-remote-certs: client names use letters, digits, '.', '_' and '-' only: '$client'" >&2
  exit 2
fi
host=$(hostname 2>/dev/null || echo localhost)
days=825

mkdir -p "$certs/trust" "$certs/ca" "$certs/clients"
work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-certs.XXXXXX")
trap 'rm -rf "$work"' EXIT

ca_key="$certs/ca/kzca_pkey.pem"
ca_cert="$certs/trust/kzca_cert.pem"
if [ ! -s "$ca_key" ] || [ ! -s "$ca_cert" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca_key" -out "$ca_cert" -days "$days" \
    -subj "/O=Glasspane/CN=Glasspane remote screenshot CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
fi

# Server: key encrypted with a fresh 36-character pass phrase. An existing
# key stays: the service's settings may name its pass phrase.
pass_file="$certs/kzremotesvc_pkey.pass"
if [ -s "$certs/kzremotesvc_pkey.pem" ] && [ -s "$certs/kzremotesvc_cert.pem" ]; then
  server_note="kept the existing server key and certificate"
else
  openssl rand -base64 27 | tr -d '\n' >"$work/pass"
  printf '\n' >>"$work/pass"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc -pass "file:$work/pass" \
    -out "$work/server_key.pem" 2>/dev/null
  openssl req -new -key "$work/server_key.pem" -passin "file:$work/pass" -out "$work/server.csr" \
    -subj "/O=Glasspane/CN=$host" 2>/dev/null
  printf 'subjectAltName=DNS:%s,DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' "$host" >"$work/server.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$ca_cert" -CAkey "$ca_key" -CAserial "$certs/ca/kzca_cert.srl" -CAcreateserial \
    -out "$work/server_cert.pem" -days "$days" -extfile "$work/server.ext" 2>/dev/null
  mv -f "$work/server_key.pem" "$certs/kzremotesvc_pkey.pem"
  mv -f "$work/server_cert.pem" "$certs/kzremotesvc_cert.pem"
  mv -f "$work/pass" "$pass_file"
  chmod 600 "$pass_file" "$certs/kzremotesvc_pkey.pem"
  chmod 644 "$certs/kzremotesvc_cert.pem" "$ca_cert"
  server_note="new; its pass phrase is in kzremotesvc_pkey.pass"
fi

# Client: key without pass phrase, for curl and browsers.
openssl req -newkey rsa:2048 -nodes -keyout "$certs/clients/${client}_pkey.pem" -out "$work/client.csr" \
  -subj "/O=Glasspane/CN=$client" 2>/dev/null
printf 'extendedKeyUsage=clientAuth\n' >"$work/client.ext"
openssl x509 -req -in "$work/client.csr" -CA "$ca_cert" -CAkey "$ca_key" -CAserial "$certs/ca/kzca_cert.srl" -CAcreateserial \
  -out "$certs/clients/${client}_cert.pem" -days "$days" -extfile "$work/client.ext" 2>/dev/null
chmod 644 "$certs/clients/${client}_cert.pem"

# The same certificate and key in one file that browsers import; PKCS#12
# wants a pass phrase, a new one each time, readable only by the owner.
p12="$certs/clients/${client}.p12"
p12_pass="$certs/clients/${client}.p12.pass"
openssl rand -base64 18 >"$work/p12pass"
openssl pkcs12 -export -in "$certs/clients/${client}_cert.pem" -inkey "$certs/clients/${client}_pkey.pem" \
  -name "Glasspane $client" -passout "file:$work/p12pass" -out "$work/client.p12"
mv -f "$work/client.p12" "$p12"
mv -f "$work/p12pass" "$p12_pass"
chmod 600 "$p12" "$p12_pass"

cat <<TEXT
Certificates are in $certs:
  server:  kzremotesvc_cert.pem, kzremotesvc_pkey.pem ($server_note)
  CA:      trust/kzca_cert.pem (its key: ca/kzca_pkey.pem)
  client:  clients/${client}_cert.pem, clients/${client}_pkey.pem
           clients/${client}.p12 for browsers; its pass phrase: cat "$p12_pass"
Turn HTTPS on:  $kzreg add "HKLM\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzremotesvc" /v SecureConnect /t REG_DWORD /d 1 /f
Then restart the service and try:
  curl --cacert "$certs/trust/kzca_cert.pem" --cert "$certs/clients/${client}_cert.pem" \\
       --key "$certs/clients/${client}_pkey.pem" -o screen.png https://localhost:PORT/screenshot
  (PORT is the service's "http port" setting, 6013 unless changed)
In a browser, import clients/${client}.p12 as your certificate (its pass phrase above) and trust
trust/kzca_cert.pem as an authority for websites, e.g. for Chromium or Chrome on Linux (a new
database first, when the browser has not made one yet: certutil -d "sql:\$HOME/.pki/nssdb" -N --empty-password):
  pk12util -d "sql:\$HOME/.pki/nssdb" -i "$p12" -w "$p12_pass"
  certutil -d "sql:\$HOME/.pki/nssdb" -A -t C,, -n "Glasspane remote screenshot CA" -i "$ca_cert"
or in its settings (Privacy and security, Security, Manage certificates: Your certificates, Import;
Authorities, Import); Firefox: Settings, Privacy & Security, View Certificates, the same two tabs.
Then open https://$host:PORT/ and choose "Glasspane $client" when the browser asks for a certificate.
TEXT
