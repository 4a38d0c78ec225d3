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
# model_text, tspl_lines, barcode_builders, vp_decoders. Without NAME: every format corpus and every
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

# Findings besides crashes and sanitizer reports: a request for more than
# 300 MB in one block (the decoder's cap is 257 MiB), a process above
# 2.5 GiB, and an input that runs past 10 s. The largest picture the limits
# admit, stated by a tiny file, decodes in about 0.6 s in a plain build but
# in up to 9 s under this build's instrumentation on a busy machine, so the
# time-out is set above that: a hang still shows, a large picture does not.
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
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=300 \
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
