#!/usr/bin/env bash
# CPU use of the whole program while it tracks and nothing changes: a private Xvfb display with openbox, one
# xterm in front, a project current (opened from its .klp file), the palette shown. Reads utime+stime of the
# program from /proc over the given time, and compares it with what sampling by spawning
# "xdotool getactivewindow getwindowname getwindowpid" once a second costs over the same time.
# Usage: measure-idle-cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail

build_dir="$(cd "${1:?usage: measure-idle-cpu.sh BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-60}"
program="$build_dir/bin/kalupter"
[[ -x "$program" ]] || { echo "measure-idle-cpu: $program is missing; build first" >&2; exit 1; }
for tool in Xvfb openbox xterm xdotool sqlite3; do
    command -v "$tool" >/dev/null || { echo "measure-idle-cpu: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"
openbox --sm-disable 2>/dev/null &
pids+=($!)
sleep 1

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_DIRS="$work/none" QT_QPA_PLATFORM=xcb LANGUAGE=de
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/Projekt"
chmod 700 "$XDG_RUNTIME_DIR"

# First run: the program makes its database; then one project on the base profile gets its .klp file.
"$program" >/dev/null 2>&1 &
first=$!
for _ in $(seq 100); do [[ -f "$XDG_DATA_HOME/kalupter/kalupter.db" ]] && break; sleep 0.1; done
sleep 5
kill -TERM "$first"
wait "$first" || true
sqlite3 "$XDG_DATA_HOME/kalupter/kalupter.db" \
    "INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, Abgeschlossen, ImProjektWechsler,
     ProfilID) VALUES ('Projekt', '', '', 0, 0, 0, 1, 1)"
printf 'Projekt\n1\n' >"$work/Projekt/Projekt.klp"

xterm -class Arbeit -T arbeit -e sleep 100000 &
pids+=($!)
"$program" "$work/Projekt/Projekt.klp" >/dev/null 2>&1 &
main=$!
pids+=($main)
sleep 10
xdotool search --name '^arbeit$' windowactivate --sync >/dev/null 2>&1 || true
sleep 3

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"
start="$(cpu_ticks "$main")"
sleep "$seconds"
end="$(cpu_ticks "$main")"
rss_kb="$(awk '/VmRSS/ {print $2}' "/proc/$main/status")"

# The simple way: one xdotool process per second, measured as the children's CPU time.
spawn_file="$work/spawn"
bash -c "for i in \$(seq $seconds); do xdotool getactivewindow getwindowname getwindowpid >/dev/null 2>&1; \
sleep 1; done; times >'$spawn_file'"
spawn_ticks="$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/);
    printf "%d", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * '"$hz"' }' "$spawn_file")"

awk -v a="$start" -v b="$end" -v s="$seconds" -v hz="$hz" -v sp="$spawn_ticks" -v rss="$rss_kb" 'BEGIN {
    prog = (b - a) / hz; spawn = sp / hz;
    printf "kalupter: %.3f s CPU in %d s = %.3f %% of one core, %d MB resident\n", prog, s, 100 * prog / s, rss / 1024;
    printf "xdotool once a second: %.3f s CPU in %d s = %.3f %% of one core\n", spawn, s, 100 * spawn / s;
    if (prog > 0) printf "ratio (xdotool / kalupter): %.1f\n", spawn / prog;
}'
kill -TERM "$main"
wait "$main" 2>/dev/null || true
sqlite3 "$XDG_DATA_HOME/kalupter/kalupter.db" "SELECT AppName, count(*), total(Dauer) / 60 FROM Zeit GROUP BY AppName"
