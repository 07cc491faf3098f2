#!/bin/sh
# Runs every fuzz target for a while (default 60 seconds each) on its own
# corpus under the build folder, seeded from the committed corpus in
# fuzz/corpus/<target> (read, never written). Ends with status 1 when a
# target found something (its crash file is in the build folder); the other
# targets run all the same.
#   fuzz/run.sh [seconds] [build folder] [target...]
set -eu
SECONDS_EACH=${1:-60}
BUILD=${2:-build-fuzz}
SEEDS=$(cd "$(dirname "$0")" && pwd)/corpus
# Leaks inside third-party libraries that are not ours to mend.
LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
status=0
ALL="fuzz_expr fuzz_table_open fuzz_compressed_copy fuzz_import fuzz_backup_stream fuzz_sql fuzz_kxtext
         fuzz_rtf fuzz_html fuzz_kxr fuzz_dbase fuzz_xls fuzz_pupil_xml fuzz_exchange_file"
if [ $# -gt 2 ]; then
    shift 2
    TARGETS="$*"
else
    TARGETS=$ALL
fi
for target in $TARGETS; do
    corpus="$BUILD/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target ($SECONDS_EACH s)"
    if ! (cd "$BUILD" && "./$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
            -max_len=262144 -print_final_stats=1 "corpus/$target" "$SEEDS/$target"); then
        echo "== $target found something"
        status=1
    fi
done
exit $status
