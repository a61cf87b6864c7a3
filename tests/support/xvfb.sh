# Sourced by the tests that look at a real window: runs the calling script
# again inside a fresh Xvfb screen of the given size ("--inside" then comes
# first among its arguments), or skips the test (status 77) where Xvfb, xwd
# or the window manager is missing.
#   vex_xvfb_reexec WxHxDEPTH "$0" "$@"
vex_xvfb_reexec() {
    screen="$1"
    shift
    for tool in xvfb-run xwd matchbox-window-manager; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is missing"
            exit 77
        fi
    done
    script="$1"
    shift
    exec xvfb-run -a -s "-screen 0 $screen -nolisten tcp" sh "$script" --inside "$@"
}

# A dialog would wait under Xvfb for a click that never comes: in place of
# zenity, a stand-in that notes each dialog in DIR/dialogs and answers at once.
#   vex_no_dialogs DIR
vex_no_dialogs() {
    mkdir -p "$1/bin"
    printf '#!/bin/sh\necho "$*" >>"%s/dialogs"\nexit 0\n' "$1" >"$1/bin/zenity"
    chmod +x "$1/bin/zenity"
    PATH="$1/bin:$PATH"
    export PATH
}

# Inside the fresh screen, for a script that runs one image in the loader's
# window: takes the loader, the directory of built images, then the emulator
# command if any; sets loader, apps, emulator, a scratch directory work
# (removed on exit, together with a loader still running), fail MESSAGE,
# dialogs answered at once, and SDL's own video driver.
#   vex_desktop_begin "$@"
vex_desktop_begin() {
    loader="$1"
    apps="$2"
    shift 2
    emulator="$*"
    work=$(mktemp -d)
    run=""
    trap '[ -n "$run" ] && kill -CONT "$run" 2>/dev/null && kill "$run" 2>/dev/null; rm -rf "$work"' EXIT
    unset SDL_VIDEODRIVER
    vex_no_dialogs "$work"
}
fail() {
    echo "FAIL: $*"
    exit 1
}

# Starts the loader in the background (its process in run) on a directory
# holding only the built image NAME and an empty configuration; what it
# prints goes to work/out and work/err.
#   vex_desktop_start NAME
vex_desktop_start() {
    mkdir "$work/app" && cp "$apps/$1/$1.vex" "$work/app/"
    printf '[vex]\n' >"$work/app/vex.kvf"
    # shellcheck disable=SC2086
    (cd "$work" && exec $emulator "$loader" "$work/app") >"$work/out" 2>"$work/err" &
    run=$!
}
