#!/usr/bin/env bash
# Builds the fuzz targets and runs them all at once for SECONDS (default 300), each with JOBS
# workers (default 2), keeping every corpus in DIR (default build/fuzz/corpora).
# Seeds: the Python corpus (fuzz_exec), the corpus compiled to .oxb (fuzz_oxb), drive images
# made with dosfstools (fuzz_fat) and console sessions (fuzz_console). A crash leaves its
# input in DIR/TARGET/crashes and makes the script fail.
#   tests/fuzz/run_all.sh [SECONDS] [JOBS] [DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-300}
jobs=${2:-2}
dir=$(realpath -m "${3:-build/fuzz/corpora}")
cmake -S . -B build/fuzz -DVERDIL_FUZZ=ON -DVERDIL_BUILD_FIRMWARE=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target fuzz_exec fuzz_oxb fuzz_fat fuzz_console
if [ ! -x build/main/tools/oxb-cross/oxb-cross ]; then tools/build.sh --target oxb-cross; fi

mkdir -p "$dir"/{exec,oxb,fat,console}/{corpus,seed,crashes}
for f in tests/python/*/*.py; do cp "$f" "$dir/exec/seed/$(echo "$f" | tr / _)"; done
for f in tests/python/*/*.py; do
    build/main/tools/oxb-cross/oxb-cross -o "$dir/oxb/seed/$(echo "$f" | tr / _).oxb" "$f" 2>/dev/null || true
done
tests/fuzz/make_fat_seeds.sh "$dir/fat/seed"
tests/fuzz/make_console_seeds.py "$dir/console/seed"

# A sanitizer report must end the run with the input saved: UBSan exits quietly by default.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-abort_on_error=1:print_stacktrace=1}
report="runtime error|ERROR: (Address|UndefinedBehavior)Sanitizer"

run() {
    local name=$1 target=$2 max_len=$3

    (cd "$dir/$name/crashes" &&
        "$OLDPWD/build/fuzz/tests/fuzz/$target" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
            -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
            "$dir/$name/corpus" "$dir/$name/seed" >"$dir/$name/log" 2>&1) || true
    grep -h "^stat::number_of_executed_units" "$dir/$name/crashes"/fuzz-*.log 2>/dev/null |
        awk -v t="$target" '{n += $2} END {print t ": " n " executions"}'
    if ls "$dir/$name/crashes" | grep -qE '^(crash|leak|timeout|oom)-'; then
        echo "$target: crashing inputs in $dir/$name/crashes"
    fi
    if grep -qE "$report" "$dir/$name/crashes"/fuzz-*.log; then
        echo "$target: sanitizer reports in $dir/$name/crashes/fuzz-*.log"
    fi
}
rm -f "$dir"/*/crashes/fuzz-*.log
run exec fuzz_exec 2048 &
run oxb fuzz_oxb 8192 &
run fat fuzz_fat 131072 &
run console fuzz_console 4000 &
wait
! ls "$dir"/*/crashes | grep -qE '^(crash|leak|timeout|oom)-' &&
    ! grep -qE "$report" "$dir"/*/crashes/fuzz-*.log
