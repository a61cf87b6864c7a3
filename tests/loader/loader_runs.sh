# Shared by the scripts that run real images through the whole loader.
# Sourced with the script's arguments: the loader, the directory of built
# images, then the emulator command if any. Gives loader, apps, emulator, a
# scratch directory work (removed on exit), fail MESSAGE and run DIR.
set -u
loader="$1"
apps="$2"
shift 2
emulator="$*"
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run DIR: the loader headless in DIR; sets out (what the images print on
# standard output and the messages on standard error, as a terminal shows
# them) and status.
run() {
    out=$(cd "$1" && timeout 120 $emulator "$loader" --headless 2>&1)
    status=$?
}
