#!/usr/bin/env bash
# Runs every libFuzzer program (fuzz_NAME) of a build folder for a while,
# each from its seed corpora. Used by `make fuzz`.
#
#   scripts/fuzz.sh BUILD_DIR
#
# FUZZ_SECONDS   seconds per target (default 60)
# FUZZ_TARGETS   names to run (default: all), e.g. "image_bmp image_png"
#
# New inputs that reach new code go to BUILD_DIR/fuzz/work/NAME (kept between
# runs); a crashing input goes to BUILD_DIR/fuzz/artifacts/NAME/ and makes
# the script fail. Each run's output is in BUILD_DIR/fuzz/NAME.log.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}

shopt -s nullglob
programs=()
for p in "$build"/fuzz/fuzz_*; do
  [ -f "$p" ] && [ -x "$p" ] && programs+=("$p")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz_* programs in $build/fuzz (configure with clang and -DKOVE_FUZZ=ON)" >&2
  exit 1
fi

failed=()
for program in "${programs[@]}"; do
  name=${program##*/fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then
    continue
  fi
  work="$build/fuzz/work/$name"
  artifacts="$build/fuzz/artifacts/$name"
  log="$build/fuzz/$name.log"
  mkdir -p "$work" "$artifacts"
  # The first folder receives new inputs; the seed folders are only read.
  corpora=("$work")
  for dir in "$root/fuzz/corpus/$name" "$build/fuzz/corpus/$name"; do
    [ -d "$dir" ] && corpora+=("$dir")
  done
  echo "== $name (${seconds}s)"
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${corpora[@]}" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/   /' || true
  if [ "$status" -ne 0 ]; then
    echo "   FAILED (exit $status); last lines of $log:"
    tail -n 30 "$log" | sed 's/^/   | /'
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: failures in: ${failed[*]} (inputs in $build/fuzz/artifacts/)" >&2
  exit 1
fi
echo "fuzz.sh: all targets ran clean"
