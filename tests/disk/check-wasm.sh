#!/usr/bin/env bash
# Compiles the floppy image module as the web module will (wasm32-wasi,
# freestanding, the project's warnings as errors) and checks that, together,
# its files need nothing from outside but the few C functions the web layer
# provides. The build hands in the freestanding options and the include
# folders.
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
for opt in -O0 -O2 -Os; do
  for f in "$@"; do
    "$clang" --target=wasm32-wasi -std=c++20 $opt -ffreestanding -nostdlib "${options[@]}" \
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror -c "$f" \
      -o "$out/$(basename "$f").$opt.o"
  done
  "$nm" --defined-only "$out"/*."$opt".o | awk 'NF >= 2 {print $NF}' | sort -u >"$out/defined"
  for sym in $("$nm" -u "$out"/*."$opt".o | awk 'NF >= 2 {print $NF}' | sort -u); do
    grep -qxF "$sym" "$out/defined" && continue
    case "$allowed" in
      *" $sym "*) ;;
      *) echo "($opt) needs $sym from outside"; status=1 ;;
    esac
  done
  echo "wasm32 $opt: $(for f in "$@"; do basename "$f"; done | tr '\n' ' ')"
done
exit $status
