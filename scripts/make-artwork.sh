#!/usr/bin/env bash
# Redraws the pictures in resources/ from scripts/make-artwork.cpp (needs the Qt 6 development packages).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -o "$work/make-artwork" "$here/make-artwork.cpp" $(pkg-config --cflags --libs Qt6Gui)
"$work/make-artwork" "$root/resources"
