#!/usr/bin/env bash
# Runs every benchmark program of a build on the standard database (1,000,000 entries, 200,000 of them in
# one project, interleaved through the table as years of tracking leave them), generated once per build folder.
set -euo pipefail

build_dir="${1:?usage: run-bench.sh BUILD_DIR}"
build_dir="$(cd "$build_dir" && pwd)"
data_dir="$build_dir/bench-data"
db="$data_dir/kalupter-interleaved.db"

if [[ ! -x "$build_dir/bin/kalupter-gendb" ]]; then
    echo "run-bench: $build_dir/bin/kalupter-gendb is missing; build first" >&2
    exit 1
fi

if [[ ! -f "$db" ]]; then
    mkdir -p "$data_dir"
    echo "Generating the benchmark database $db"
    "$build_dir/bin/kalupter-gendb" "$db" --rows 1000000 --projects 200 --big 200000
fi

# A project of 1,000,000 entries, for the full read of bench_docwindow's BM_MillionRowRead.
million="$data_dir/kalupter-million.db"
if [[ ! -f "$million" ]]; then
    echo "Generating the database of a million-entry project $million"
    "$build_dir/bin/kalupter-gendb" "$million" --rows 2000000 --projects 200 --big 1000000
fi

export KALUPTER_BENCH_DB="$db"
export KALUPTER_BENCH_DB_MILLION="$million"
status=0
found=0
for bench in "$build_dir"/bin/bench_*; do
    [[ -x "$bench" && -f "$bench" ]] || continue
    found=1
    echo "== $(basename "$bench")"
    "$bench" || status=1
done
if [[ $found -eq 0 ]]; then
    echo "run-bench: no bench_* programs in $build_dir/bin" >&2
    exit 1
fi
exit $status
