#!/bin/sh
# Compiles every core source as the DOS build will: 16-bit real-mode code,
# freestanding, no exceptions, no RTTI, no library.
# Usage: check-core-16bit.sh SOURCE_DIR GENERATED_DIR SOURCE...
set -eu
src=$1; gen=$2; shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in "$@"; do
  g++ -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib \
      -Wall -Wextra -Werror -I"$src/src/core" -I"$src/src" -I"$gen" -c "$src/$f" -o "$out/$(basename "$f").o"
  echo "16-bit: $f"
done
