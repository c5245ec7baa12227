#!/usr/bin/env bash
# Registers a built kalupter with the current user's desktop: the launcher (.desktop file whose Exec names
# the given binary), the MIME types of .klp and .kls files, and the icon, all below $XDG_DATA_HOME
# (default ~/.local/share). Safe to run again and again: files are rewritten only when they change, and
# nothing is printed unless something needs attention. It never fails: a problem gives a warning on
# standard error and the script still ends with 0, so it cannot break a build or a start.
#
# Usage: scripts/install-desktop.sh /path/to/bin/kalupter

set -u

warn() {
    printf 'install-desktop: %s\n' "$*" >&2
}

# Quotes one argument for the Exec key by the freedesktop.org desktop-entry rules: quoting, then string
# escaping.
exec_argument() {
    local s=$1
    s=${s//%/%%}
    local reserved='[[:space:]"'"'"'\><~|&;$*?#()`]'
    if [[ $s =~ $reserved ]]; then
        s=${s//\\/\\\\}
        s=${s//\"/\\\"}
        s=${s//\`/\\\`}
        s=${s//\$/\\\$}
        s="\"$s\""
    fi
    s=${s//\\/\\\\}
    printf '%s' "$s"
}

# Puts the content of $2 at $1 when it differs; prints "changed" when it wrote.
place() {
    local target=$1 source=$2
    if [[ -f $target ]] && cmp -s "$source" "$target"; then
        return 0
    fi
    mkdir -p "$(dirname "$target")" 2>/dev/null || return 1
    install -m 0644 "$source" "$target" 2>/dev/null || return 1
    echo changed
}

main() {
    local binary=${1:-}
    if [[ -z $binary ]]; then
        warn "no program given; usage: $0 /path/to/bin/kalupter"
        return 0
    fi
    if [[ ! -x $binary || -d $binary ]]; then
        warn "$binary is no program; the desktop entry is left as it is"
        return 0
    fi
    binary=$(cd "$(dirname "$binary")" && pwd -P)/$(basename "$binary") || return 0
    if [[ $binary == *$'\n'* ]]; then
        warn "the program's path holds a line break; no desktop entry written"
        return 0
    fi

    local here source data
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P) || return 0
    source=$here/../resources/desktop
    for f in kalupter.desktop kalupter-mime.xml kalupter.svg; do
        if [[ ! -f $source/$f ]]; then
            warn "$source/$f is missing"
            return 0
        fi
    done
    data=${XDG_DATA_HOME:-}
    if [[ $data != /* ]]; then # the XDG rule: a relative value is ignored
        if [[ -z ${HOME:-} ]]; then
            warn "neither XDG_DATA_HOME nor HOME is set"
            return 0
        fi
        data=$HOME/.local/share
    fi

    local work
    work=$(mktemp -d) || { warn "no temporary folder"; return 0; }
    trap 'rm -rf "$work"' RETURN

    local exec_value try_value
    exec_value="$(exec_argument "$binary") %F"
    try_value=${binary//\\/\\\\}
    if ! EXEC_VALUE=$exec_value TRY_VALUE=$try_value awk '
        /^Exec=/ { print "Exec=" ENVIRON["EXEC_VALUE"]; print "TryExec=" ENVIRON["TRY_VALUE"]; next }
        /^TryExec=/ { next }
        { print }' "$source/kalupter.desktop" >"$work/kalupter.desktop"; then
        warn "cannot build the desktop entry"
        return 0
    fi

    local changed
    changed=$(place "$data/applications/kalupter.desktop" "$work/kalupter.desktop") ||
        warn "cannot write $data/applications/kalupter.desktop"
    if [[ -n $changed ]]; then
        if command -v update-desktop-database >/dev/null 2>&1; then
            update-desktop-database -q "$data/applications" >/dev/null 2>&1 ||
                warn "update-desktop-database failed"
        else
            warn "update-desktop-database not found; file managers may offer Kalupter for" \
                ".klp/.kls files only later"
        fi
    fi

    local placed=yes
    changed=$(place "$data/mime/packages/kalupter-mime.xml" "$source/kalupter-mime.xml") || {
        warn "cannot write $data/mime/packages/kalupter-mime.xml"
        placed=
    }
    if [[ -n $placed && ( -n $changed || ! -f $data/mime/mime.cache ) ]]; then
        if command -v update-mime-database >/dev/null 2>&1; then
            update-mime-database "$data/mime" >/dev/null 2>&1 || warn "update-mime-database failed"
        else
            warn "update-mime-database not found; .klp and .kls files stay unknown to the desktop"
        fi
    fi

    changed=$(place "$data/icons/hicolor/scalable/apps/kalupter.svg" "$source/kalupter.svg") ||
        warn "cannot write the icon below $data/icons"
    if [[ -n $changed ]]; then
        touch "$data/icons/hicolor" 2>/dev/null || true # icon caches look at the folder's time
    fi
    return 0
}

main "$@" || true
exit 0
