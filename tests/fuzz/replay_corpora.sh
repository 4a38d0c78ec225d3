#!/bin/sh
# Runs every corpus of a libFuzzer build through the replay programs of a
# GCC build: replay_corpora.sh REPLAY_BUILD FUZZ_BUILD
set -eu
replay=$1
fuzz=$2
status=0
for corpus in "$fuzz"/corpus/*; do
    [ -d "$corpus" ] || continue
    name=$(basename "$corpus")
    case $name in
    picture*) target=fuzz_picture ;;
    *) target=fuzz_$name ;;
    esac
    if "$replay/fuzz/$target" "$corpus" >"$replay/$name.replay.log" 2>&1; then
        echo "$name: $(tail -n 1 "$replay/$name.replay.log")"
    else
        echo "$name: FAILED, see $replay/$name.replay.log"
        status=1
    fi
done
exit $status
