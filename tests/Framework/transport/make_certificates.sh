#!/usr/bin/env bash
# Fills the directory $1 with what the SSL tests present and trust. The certificates of processes all have own.key.
set -euo pipefail
cd "$1"
exec 2>openssl.log

openssl genpkey -algorithm RSA -out own.key
for name in ca branch impostor; do openssl genpkey -algorithm EC -pkeyopt group:P-256 -out $name.key; done

authority() {  # NAME SUBJECT
    openssl req -x509 -key "$1.key" -subj "/CN=$2" -out "$1.pem"
}

issue() {  # NAME KEY ISSUER ISSUER_KEY DAYS IS_AUTHORITY
    openssl req -new -key "$2.key" -subj "/CN=$1" |
        openssl x509 -req -CA "$3.pem" -CAkey "$4.key" -days "$5" -out "$1.pem" -extfile <(
            printf '%s\n' "basicConstraints=CA:$6" authorityKeyIdentifier=none)
}

authority ca Root
authority impostor Root
issue good own ca ca 1 false
issue expired own ca ca -1 false
issue forged own impostor impostor 1 false
issue branch branch ca ca 1 true
issue of_branch own branch branch 1 false
issue no_authority branch ca ca 1 false
issue of_no_authority own no_authority branch 1 false
openssl req -x509 -key own.key -subj /CN=stranger -out stranger.pem

printf ' open sesame\r\n' >phrase.txt
printf 'guess\n' >wrong_phrase.txt
openssl pkcs8 -topk8 -in own.key -passout 'pass:open sesame' -out locked.key
openssl pkcs8 -topk8 -in own.key -passout 'pass:open sesame' -outform DER -out locked_key.der
openssl rsa -in own.key -traditional -outform DER -out own_key.der
for name in ca good; do openssl x509 -in $name.pem -outform DER -out $name.der; done
: >empty
