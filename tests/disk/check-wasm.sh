#!/usr/bin/env bash
# Compiles the floppy image writer as the web module will (wasm32-wasi,
# freestanding, the project's warnings as errors) and checks that it needs
# nothing from outside but the few C functions the web layer provides.
# The build hands in the freestanding options and the include folders.
# Usage: check-wasm.sh CLANG LLVM_NM OPTION... -- SOURCE...
set -eu
clang=$1; nm=$2; shift 2
options=()
while [[ $1 != -- ]]; do options+=("$1"); shift; done
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
allowed=" memchr memcmp strlen memset memcpy __stack_pointer "
status=0
for f in "$@"; do
  for opt in -O0 -O2 -Os; do
    o=$out/$(basename "$f").$opt.o
    "$clang" --target=wasm32-wasi -std=c++20 $opt -ffreestanding -nostdlib "${options[@]}" \
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror -c "$f" -o "$o"
    for sym in $("$nm" -u "$o" | awk '{print $2}'); do
      case "$allowed" in
        *" $sym "*) ;;
        *) echo "$(basename "$f") ($opt) needs $sym from outside"; status=1 ;;
      esac
    done
  done
  echo "wasm32: $(basename "$f")"
done
exit $status
