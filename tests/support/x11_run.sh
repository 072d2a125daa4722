#!/bin/sh
# Runs a test program on a virtual X server of its own:
#   x11_run.sh [--screen=WxHxD] [--x11-wm=NAME] PROGRAM ARGS...
# Xvfb picks a free display itself (-displayfd), so any number of these run side by side without
# meeting each other's server. --x11-wm names the window manager the desktop tests start (KX_X11_WM).
# Listing a GoogleTest program's tests needs no server. Exits 77 (skipped) where Xvfb or a tool the
# desktop tests drive is missing, else with the program's status.
screen=1024x768x24
for a; do
    shift
    case $a in
        --screen=*) screen=${a#--screen=} ;;
        --x11-wm=*) KX_X11_WM=${a#--x11-wm=}; export KX_X11_WM ;;
        *) set -- "$@" "$a" ;;
    esac
done
case " $* " in
    *" --gtest_list_tests"*) exec "$@" ;;
esac
command -v Xvfb >/dev/null 2>&1 || { echo "x11_run: Xvfb is not installed" >&2; exit 77; }
if [ "${KX_X11_DESKTOP:-}" = 1 ]; then
    for t in "${KX_X11_WM:-openbox}" xdotool wmctrl xwd xprop xwininfo xmessage trayer python3; do
        command -v "$t" >/dev/null 2>&1 || { echo "x11_run: $t is not installed" >&2; exit 77; }
    done
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/kx-x11.XXXXXX") || exit 1
# -noreset: the server stays as it is when its last client leaves (a test that starts a second
# window manager, or connects twice, would otherwise meet a server that is resetting).
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# The display number is written once the server accepts connections.
n=0
while ! grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$n" -ge 1200 ]; then
        echo "x11_run: Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        kill "$xvfb" 2>/dev/null
        rm -rf "$dir"
        exit 1
    fi
    sleep 0.05
    n=$((n + 1))
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy TZ=UTC
# SDL's X11 and D-Bus client libraries keep allocations until exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
[ -n "${KX_X11_SHOTS:-}" ] || { KX_X11_SHOTS=$PWD/x11-shots; export KX_X11_SHOTS; }
unset WAYLAND_DISPLAY XAUTHORITY
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$status"
