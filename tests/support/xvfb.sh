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
