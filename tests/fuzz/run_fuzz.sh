#!/bin/sh
# Runs every fuzz target for FUZZ_SECONDS each, two at a time, under the
# sanitizers the fuzz build was made with. The picture target runs once per
# format corpus. Corpora grow in BUILD/corpus/<name>; findings (crashes,
# time-outs, inputs that take too much memory) are written to
# BUILD/findings/<name>/ and make the run fail.
#
#   run_fuzz.sh BUILD SECONDS [NAME...]
# NAME is a corpus name: picture-png, ..., picture-pic (the picture target
# on one format's seeds), picture (on all of them), bmp_rows, gbk_text,
# tspl_lines, barcode_builders, vp_decoders. Without NAME: every format corpus and every
# other target.
set -eu
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

seeds="$build/seeds"
rm -rf "$seeds"
"$here/make_seeds.py" "$seeds"

if [ $# -eq 0 ]; then
    set -- $(ls "$seeds")
fi

# The decoder may take up to 513 MiB in one block; larger requests are
# findings, as is a process above 2.5 GiB or an input that runs past 3 s
# (the largest picture the limits admit decodes in under 1 s under ASan).
run_one() {
    name=$1
    case $name in
    picture) target=fuzz_picture; seed_dirs=$(ls -d "$seeds"/picture-*) ;;
    picture-*) target=fuzz_picture; seed_dirs="$seeds/$name" ;;
    *) target=fuzz_$name; seed_dirs="$seeds/$name" ;;
    esac
    mkdir -p "$build/corpus/$name" "$build/findings/$name"
    log="$build/findings/$name.log"
    if "$build/fuzz/$target" "$build/corpus/$name" $seed_dirs \
        -max_total_time="$seconds" -timeout=3 -rss_limit_mb=2560 -malloc_limit_mb=600 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/$name/" \
        >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "$name: ${runs:-?} executions in ${seconds} s, no finding"
    else
        echo "$name: FINDING, see $log and $build/findings/$name/"
        tail -n 30 "$log"
        return 1
    fi
}

status=0
pids=""
for name in "$@"; do
    run_one "$name" &
    pids="$pids $!"
    if [ "$(echo $pids | wc -w)" -ge 2 ]; then
        for pid in $pids; do wait "$pid" || status=1; done
        pids=""
    fi
done
for pid in $pids; do wait "$pid" || status=1; done
exit $status
