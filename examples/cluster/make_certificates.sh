#!/usr/bin/env bash
# Makes in the directory $1 what the demo's programs present and trust: the authority ca.pem, and own.pem, which it
# signed, with the unlocked key own.key. The keys are RSA: the ciphers that the platform offers TLS 1.2 need one, and
# with another kind of key only TLS 1.3 would work.
#
# usage: make_certificates.sh DIRECTORY
set -euo pipefail
cd "$1"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj /CN=demo-ca -days 1 -out ca.pem
openssl req -newkey rsa:2048 -nodes -keyout own.key -subj /CN=demo -out own.csr
openssl x509 -req -in own.csr -CA ca.pem -CAkey ca.key -days 1 -out own.pem
