#!/usr/bin/env bash
# The cluster of this folder at work, on loopback: a name server, two central servers, two configured servers and a
# client. It prints one line a step, checks each, and exits with 1 at the first that fails. Every process that it
# starts, and its scratch folder, are gone when it ends, also on SIGINT or SIGTERM.
#
# usage: demo.sh BIN_DIR [ssl]
#
# With "ssl" the platform's programs speak SSL to each other, on certificates made for the run. The name server
# speaks plain IIOP only, so they reach it with the protocol "mixed", which still accepts SSL only.
set -uo pipefail

[[ $# == 1 || ($# == 2 && $2 == ssl) ]] || { echo "usage: demo.sh BIN_DIR [ssl]" >&2 && exit 2; }
bin=$1
mode=${2:-plain}
kind=pageserver
context=demo
work=
declare -A pid input
started=()

# Each program of the platform ends at the end of its input; the name server is told with SIGTERM. One that is still
# there after two seconds gets SIGTERM, and after one more SIGKILL.
stop_all() {
    local name fd
    for name in client alpha beta cms-b cms-a names; do
        [[ -n ${input[$name]:-} ]] || continue
        fd=${input[$name]}
        exec {fd}>&-
        unset "input[$name]"
    done
    [[ -n ${pid[names]:-} ]] && kill -TERM "${pid[names]}" 2>/dev/null
    for name in "${!pid[@]}"; do
        until_gone "${pid[$name]}" 40 || { kill -TERM "${pid[$name]}" 2>/dev/null && until_gone "${pid[$name]}" 20; } ||
            kill -KILL "${pid[$name]}" 2>/dev/null
        wait "${pid[$name]}" 2>/dev/null
        unset "pid[$name]"
    done
}

# until_gone PID TIMES: whether the process has ended within TIMES twentieths of a second.
until_gone() {
    for ((i = 0; i < $2; ++i)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.05
    done
    return 1
}

finish() {
    trap - EXIT INT TERM
    stop_all
    [[ -z $work ]] || rm -rf "$work"
}
trap finish EXIT
trap 'echo "interrupted: everything stops" >&2; exit 130' INT
trap 'echo "terminated: everything stops" >&2; exit 143' TERM
work=$(mktemp -d "${TMPDIR:-/tmp}/cluster-demo.XXXXXX") || exit 1

fail() {
    echo "FAILED: $*"
    local name
    for name in "${!pid[@]}"; do
        [[ $name != names && -s $work/$name.err ]] && sed "s/^/    $name: /" "$work/$name.err" | tail -n 5
    done
    exit 1
}

# start NAME PROGRAM ARGUMENT...: runs the program with its output in the scratch folder, and its input held open on a
# descriptor of this shell, so that it runs until it is told to stop, or until this shell is gone. It runs in a session
# of its own, so that a Ctrl-C reaches this shell alone, which then stops everything in order.
start() {
    local name=$1 fd
    shift
    exec {fd}> >(exec setsid "$@" >"$work/$name.out" 2>"$work/$name.err")
    pid[$name]=$!
    input[$name]=$fd
    started+=("$!")
}

tell() {
    echo "$2" >&"${input[$1]}"
}

# await NAME PATTERN: the first line of the output (or of the errors, where omniNames writes) that matches, after the count of such lines given as $3 (0); fails
# after ten seconds, or when the process has ended.
await() {
    local name=$1 pattern=$2 skip=${3:-0} line
    for _ in {1..200}; do
        line=$(grep -hE -- "$pattern" "$work/$name.out" "$work/$name.err" 2>/dev/null | sed -n "$((skip + 1))p")
        [[ -n $line ]] && { echo "$line" && return 0; }
        kill -0 "${pid[$name]}" 2>/dev/null || break
        sleep 0.05
    done
    [[ -s $work/$name.out ]] && tail -n 3 "$work/$name.out" >&2
    return 1
}

# A port below the range from which the system hands out ports, that nobody listens on now.
free_port() {
    local port
    for _ in {1..50}; do
        port=$((20000 + RANDOM % 12000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port" && return 0; }
    done
    return 1
}

# The transport settings of the platform's programs, in HUV_CMDLINE, and the certificates that they present.
set_up_ssl() {
    local certs=$work/certs
    mkdir -p "$certs"
    "${BASH_SOURCE%/*}/make_certificates.sh" "$certs" >"$work/openssl.log" 2>&1 ||
        fail "openssl could not make the certificates: $(tail -n 1 "$work/openssl.log")"
    export HUV_CMDLINE="-protocol mixed -ssl_certdir $certs -ssl_mycertificate own.pem -ssl_trustedcertificate ca.pem \
-ssl_mykey own.key -ssl_mykey_passphrase \" \""
}

# Microseconds since the epoch.
microseconds() {
    local now=${EPOCHREALTIME/[.,]/}
    echo $((10#$now))
}
began=$(microseconds)
elapsed() {
    local tenths=$((($(microseconds) - began) / 100000))
    echo "$((tenths / 10)).$((tenths % 10))"
}

secret() {
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n'
}

# What the central servers take: a user's password, and the key with which they sign failover tokens.
CENTRAL_SERVER_PASSWORD=$(secret)
CENTRAL_SERVER_CLUSTER_KEY=$(secret)
export CENTRAL_SERVER_PASSWORD CENTRAL_SERVER_CLUSTER_KEY
export CLIENT_PASSWORD=$CENTRAL_SERVER_PASSWORD

if [[ $mode == ssl ]]; then
    set_up_ssl
    echo "0. SSL between the platform's programs, on certificates made for this run; the name server speaks plain" \
        "IIOP, reached with the protocol mixed"
fi

# 1. The name server, the central servers and the configured servers; discovery through the name service.
# The port that it is given may be taken meanwhile by another program, so it has three tries.
start_name_server() {
    local port
    port=$(free_port) || return 1
    rm -rf "$work/names" && mkdir -p "$work/names"
    start names omniNames -start "$port" -always -ignoreport -datadir "$work/names" \
        -ORBendPoint "giop:tcp:127.0.0.1:$port"
    if await names "Checkpointing completed" >/dev/null; then
        name_server=127.0.0.1:$port
        return 0
    fi
    kill -KILL "${pid[names]}" 2>/dev/null
    wait "${pid[names]}" 2>/dev/null
    unset "pid[names]"
    return 1
}
start_name_server || start_name_server || start_name_server ||
    fail "the name server did not start: $(grep -v '^ *$' "$work/names.err" | tail -n 1)"

start cms-a "$bin/central_server" --cluster demo --name cms-a
cms_a=$(await cms-a '^ready ' | cut -d' ' -f4) || fail "the central server cms-a did not start"
start cms-b "$bin/central_server" --cluster demo --name cms-b --peer "$cms_a"
cms_b=$(await cms-b '^ready ' | cut -d' ' -f4) || fail "the central server cms-b did not start"

for server in alpha beta; do
    start "$server" "$bin/configured_server" --kind "$kind" --name "$server" --name-server "$name_server" \
        --context "$context" --cms "$cms_a" --cms "$cms_b"
done
for server in alpha beta; do
    await "$server" '^ready ' >/dev/null || fail "the configured server $server did not start"
done
discovered=$("$bin/cluster_admin" discover --kind "$kind" --name-server "$name_server" --context "$context" 2>&1)
[[ $discovered == "discovered demo.alpha demo.beta" ]] || fail "discovery gave: $discovered"
configure() {
    "$bin/cluster_admin" configure --cms "$cms_a" --kind "$kind" --server "$@" 2>&1
}
refusal=
if [[ $mode == ssl ]]; then
    # A program without the SSL settings speaks plain IIOP, which no platform's program accepts now.
    plain=$(env -u HUV_CMDLINE "$bin/cluster_admin" configure --cms "$cms_a" --kind "$kind" --server alpha \
        --version 1 --threads 8 2>&1) && fail "a client without SSL was served: $plain"
    refusal="; a client without SSL is refused"
fi
echo "1. registered: alpha and beta, at cms-a ($cms_a) and cms-b ($cms_b), and in the name service at" \
    "$name_server; discovery lists ${discovered#discovered }$refusal ok"

# 2. Configuration messages through setParamEx: each server is enabled with 8 threads; 500 is refused, and 8 stays.
for server in alpha beta; do
    answer=$(configure "$server" --version 1 --threads 8)
    [[ $answer == "response disabled=0 Threads=8" ]] || fail "enabling $server gave: $answer"
    await "$server" '^configured threads=8 enabled$' >/dev/null || fail "$server did not say that it is enabled"
done
refused=$(configure alpha --version 2 --threads 500 --update)
[[ $refused == "response disabled=0 Threads=8 refused=500/61" ]] || fail "the bad value gave: $refused"
kept=$(await alpha '^configured ' 1) || fail "alpha said nothing of the bad value"
[[ $kept == "configured threads=8 enabled" ]] || fail "after the bad value alpha says: $kept"
echo "2. configured: alpha and beta enabled with Threads=8 (${answer#response }); Threads=500 refused" \
    "(${refused##* }), alpha keeps 8 and stays enabled ok"

# 3. The client logs on, and its info store is of a server of the kind that meets the criteria. It names cms-a by
# another name of its host than the one under which the cluster lists it.
client_cms=localhost:${cms_a##*:}
start client "$bin/cluster_client" --cms "$client_cms" --kind "$kind" --criteria "SI_DISABLED = 0" --user demo
await client '^logged on ' >/dev/null || fail "the client did not log on"
tell client call
first=$(await client '^(info object|failed)') || fail "the client's first call gave no answer"
if ! [[ $first =~ ^info\ object\ (alpha|beta)\ kind=$kind\ from\ (alpha|beta)\;.*session\ at\ "$client_cms"$ &&
    ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]]; then
    fail "the first call gave: $first"
fi
chosen=${BASH_REMATCH[1]}
other=$([[ $chosen == alpha ]] && echo beta || echo alpha)
echo "3. client: logged on at cms-a as $client_cms, chose $chosen by kind $kind and criteria 'SI_DISABLED = 0':" \
    "$first ok"

# 4. The chosen server dies, then the central server of the session.
kill -KILL "${pid[$chosen]}"
wait "${pid[$chosen]}" 2>/dev/null
unset "pid[$chosen]"
tell client call
second=$(await client '^(info object|failed)' 1) || fail "the call after $chosen died gave no answer"
[[ $second == "info object $other kind=$kind from $other;"* ]] || fail "the call after $chosen died gave: $second"
kill -KILL "${pid[cms-a]}"
wait "${pid[cms-a]}" 2>/dev/null
unset "pid[cms-a]"
tell client call
third=$(await client '^(info object|failed)' 2) || fail "the call after cms-a died gave no answer"
[[ $third == "info object $other kind=$kind from $other;"*"session at $cms_b" ]] ||
    fail "the call after cms-a died gave: $third"
echo "4. failover: $chosen killed, the next call is answered by $other; cms-a killed, the session moved to" \
    "cms-b ($cms_b) ok"

# 5. Everything stops; nothing of it may be left.
stop_all
# Each program ran in a session of its own, so a session that still has a process is something left behind.
left=0
for session in "${started[@]}"; do
    left=$((left + $(pgrep -s "$session" | wc -l)))
done
((left == 0)) || fail "$left processes of the demo are left"
echo "5. stopped: all ${#started[@]} programs have ended, none left behind, in $(elapsed) s in all ok"
