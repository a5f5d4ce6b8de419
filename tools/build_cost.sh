#!/usr/bin/env bash
# What a cold `make test` build costs: clones a commit (HEAD by default) into
# a temporary folder, configures the ci preset with ccache off, builds
# everything and prints wall and CPU seconds, our lines of C++ and CPU seconds
# per thousand lines.
#
#   tools/build_cost.sh [commit] [jobs]      (defaults: HEAD, nproc)
#
# CPU seconds are user + system time of the build and all its children; they
# barely depend on the number of jobs or on other load, wall time does.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
commit="${1:-HEAD}"
jobs="${2:-$(nproc)}"
work="$(mktemp -d /tmp/tarvo2-build-cost.XXXXXX)"
trap 'rm -rf "$work"' EXIT

git clone --quiet --no-checkout "$repo" "$work/src"
git -C "$work/src" checkout --quiet "$(git -C "$repo" rev-parse "$commit")"

cd "$work/src"
export CCACHE_DISABLE=1
cmake --preset ci -B "$work/build" -DTARVO2_CCACHE=OFF >/dev/null

times="$work/times"
/usr/bin/time -f "%e %U %S" -o "$times" cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || {
  tail -30 "$work/build.log"
  echo "build_cost: the build failed" >&2
  exit 1
}
read -r wall user sys <"$times"

lines=$(git ls-files '*.cpp' '*.hpp' | xargs cat | wc -l)
objects=$(find "$work/build" -name '*.o' | wc -l)
awk -v wall="$wall" -v user="$user" -v sys="$sys" -v lines="$lines" -v jobs="$jobs" \
    -v objects="$objects" -v commit="$(git rev-parse --short HEAD)" 'BEGIN {
  cpu = user + sys
  printf "commit           %s (ci preset, ccache off, -j%d)\n", commit, jobs
  printf "wall seconds     %.0f\n", wall
  printf "CPU seconds      %.0f (user %.0f, sys %.0f)\n", cpu, user, sys
  printf "object files     %d\n", objects
  printf "lines of C++     %d\n", lines
  printf "CPU s / 1000 ln  %.1f\n", cpu / (lines / 1000)
}'
