#!/bin/sh
# The socket image under the loader, headless, against the Python echo
# peer: a connect, 1 MiB echoed through callbacks while it yields, the option
# extension and a lookup of "localhost". Its exit code sums what passed.
# Arguments: the loader, the directory of built images, then the emulator
# command if any. Skipped (77) without python3.
. "$(dirname "$0")/../loader/loader_runs.sh"
command -v python3 >/dev/null 2>&1 || { echo "python3 is missing: the echo peer cannot run"; exit 77; }

# The peer runs until its standard input, a pipe held open here, closes.
mkfifo "$work/peer-in"
python3 "$(dirname "$0")/echo_peer.py" <"$work/peer-in" >"$work/peer-out" &
peer=$!
exec 3>"$work/peer-in"
for i in $(seq 100); do
    [ -s "$work/peer-out" ] && break
    sleep 0.1
done
port=$(cut -d' ' -f1 "$work/peer-out")
[ -n "$port" ] || fail "the echo peer gave no port"

dir="$work/net"
mkdir "$dir" && cp "$apps/net/net.vex" "$dir/"
printf '[vex]\nNetPeerPort = %s\n' "$port" >"$dir/vex.kvf"
run "$dir"
exec 3>&-
wait $peer
[ $status -eq 15 ] || fail "net.vex ended with $status, not 15: $out"
echo "$out" | grep -q '^net: sent 1048576, received 1048576, 0 bytes differ$' || fail "net.vex printed: $out"
echo "$out" | grep -q '^net: localhost is 127.0.0.1$' || fail "net.vex printed: $out"
echo "$out"
