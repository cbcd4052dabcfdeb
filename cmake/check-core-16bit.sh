#!/usr/bin/env bash
# Compiles every core and helper source as the DOS build will: 16-bit
# real-mode code, freestanding, no exceptions, no RTTI, no library. The build
# hands in the DOS build's options and the core's include folders.
# Usage: check-core-16bit.sh OPTION... -- SOURCE...
set -eu
options=()
while [[ $1 != -- ]]; do options+=("$1"); shift; done
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in "$@"; do
  g++ -std=c++20 "${options[@]}" -Wall -Wextra -Werror -c "$f" -o "$out/$(basename "$f").o"
  echo "16-bit: $f"
done
