#!/usr/bin/env bash
# Fetches the public problem sets that the tests and benchmarks read (Netlib, the Netlib
# infeasible set, Maros-Meszaros, SDPLIB, NETGEN min-cost-flow instances) from their public
# repositories at the commits the project was tested with, into the folder the build looks in:
#   scripts/fetch-bench-data.sh [folder]
# The folder defaults to TARVEX_BENCH_DATA, else ../shared/bench beside the checkout (CMake's
# default). Needs git and a network; every file is checked against bench/sets/SHA256SUMS (the
# same bytes the tests were written against), and bench/sets/README.md (sources, licences and
# the optima tables) is copied beside the sets as README.md. Files already there and right
# are kept; the run ends non-zero, naming them, if any file is missing or differs.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$PWD"
target="${1:-${TARVEX_BENCH_DATA:-$checkout/../shared/bench}}"
manifest="$checkout/bench/sets/SHA256SUMS"

for tool in git sha256sum gzip; do
  command -v "$tool" >/dev/null || { echo "fetch-bench-data: $tool is needed" >&2; exit 1; }
done
mkdir -p "$target"
target="$(cd "$target" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarvex-bench-data.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# clone <name> <repository> <commit>: a copy of the repository at the commit in $work/<name>.
clone() {
  local name=$1 url=$2 commit=$3
  echo "fetch-bench-data: $url at $commit"
  git clone --quiet "$url" "$work/$name"
  git -C "$work/$name" -c advice.detachedHead=false checkout --quiet "$commit"
}

# place <set> <file> <found>: copies the file found in a repository into the set's folder.
place() {
  mkdir -p "$target/$1"
  cp "$3" "$target/$1/$2"
}

# The files of a set that the manifest lists.
listed() { sed -n "s|^[0-9a-f]\{64\}  $1/||p" "$manifest"; }

# The manifest's line of a set's file.
entry() { awk -v f="$1/$2" '$2 == f' "$manifest"; }

# True when the set's file is there with the manifest's bytes.
present() {
  [ -f "$target/$1/$2" ] || return 1
  (cd "$target" && entry "$1" "$2" | sha256sum --check --status)
}

# found <repository folder> <name>: the first file of that name in the repository, or nothing.
found() { find "$1" -path "$1/.git" -prune -o -type f -name "$2" -print -quit; }

# fill <set> <repository folder> [prefix]: each listed file of the set not yet present, found
# by its name (after the prefix the repository gives it) anywhere in the repository; a plain
# file the repository holds only gzip-compressed is decompressed (the check below decides).
fill() {
  local set=$1 repo=$2 prefix=${3:-} file path
  for file in $(listed "$set"); do
    present "$set" "$file" && continue
    path="$(found "$repo" "$prefix$file")"
    if [ -n "$path" ]; then
      place "$set" "$file" "$path"
    elif [[ "$file" != *.gz && "$file" != *.bz2 ]]; then
      path="$(found "$repo" "$prefix$file.gz")"
      if [ -n "$path" ]; then
        mkdir -p "$target/$set"
        gzip -dc "$path" > "$target/$set/$file"
      fi
    fi
  done
  return 0
}

clone netlib https://github.com/coin-or-tools/Data-Netlib.git f1cc423
fill netlib "$work/netlib"
clone pcx https://github.com/lpoo/PCx.git 9051cb8
fill netlib "$work/pcx/mps" netlib-
fill netlib "$work/pcx/mps" netlibqap-
clone infeas https://github.com/coin-or-tools/Data-Infeas.git 3ca0be6
fill netlib-infeas "$work/infeas"
clone maros https://github.com/optimizers/maros-meszaros-mirror.git 9adfb57
fill maros-meszaros "$work/maros"
clone sdplib https://github.com/vsdp/SDPLIB.git fa11b45
fill sdplib "$work/sdplib/data"
[ -f "$target/sdplib/LICENSE" ] || place sdplib LICENSE "$work/sdplib/LICENSE"
clone mincostflow https://github.com/gdacciaro/A-Custom-version-of-GMRES-for-Min-Cost-flow-problems.git 0ff8a81
fill mincostflow "$work/mincostflow/graphs"

cp "$checkout/bench/sets/README.md" "$target/README.md"

# Every file of the manifest, with its bytes.
if (cd "$target" && sha256sum --check --quiet "$manifest"); then
  echo "fetch-bench-data: $(wc -l < "$manifest") files checked in $target"
else
  echo "fetch-bench-data: the files above are missing or differ from bench/sets/SHA256SUMS" >&2
  exit 1
fi
