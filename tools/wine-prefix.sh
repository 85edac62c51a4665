# shellcheck shell=bash
# Sourced by tools/wine-tests and tools/compare-builds: a Wine prefix of the script's own, so that
# nothing comes from the user's ~/.wine and nothing is left behind.

# wine_prefix WINE NAME LOG: creates the prefix in a fresh folder ${TMPDIR:-/tmp}/NAME.XXXXXX and
# exports WINEPREFIX with the settings for console programs; the prefix goes when the script exits,
# its wineserver stopped first. wineboot's output goes to LOG, shown if it fails. Stops the script
# through the caller's fail function.
wine_prefix() {
    local wine=$1 name=$2 log=$3
    wine_prefix_dir=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX") ||
        fail "creating a folder for the Wine prefix"
    trap wine_prefix_cleanup EXIT
    trap 'exit 130' INT TERM

    export WINEPREFIX=$wine_prefix_dir
    export WINEDEBUG=-all
    # Neither .NET nor the HTML engine is needed; without these Wine would offer to install them.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Console programs only: keep Wine away from any display, so that runs with and without one
    # agree.
    unset DISPLAY WAYLAND_DISPLAY

    "$wine" wineboot --init >"$log" 2>&1 || {
        cat "$log"
        fail "creating the Wine prefix"
    }
    if command -v wineserver >/dev/null; then
        wineserver -w
    fi
    [ -f "$wine_prefix_dir/system.reg" ] || {
        cat "$log"
        fail "creating the Wine prefix (no registry in $wine_prefix_dir)"
    }
}

wine_prefix_cleanup() {
    if command -v wineserver >/dev/null; then
        WINEPREFIX=$wine_prefix_dir wineserver -k 2>/dev/null
    fi
    rm -rf "$wine_prefix_dir"
}
