#!/usr/bin/env bash
# What cmake/BuildVersion.cmake makes of a checkout, case by case, in a
# scratch repository: the commit, "-dirty", the pre-release and private-build
# flags, the copyright year from the commit's time or SOURCE_DATE_EPOCH.
#   build-version-test.sh <source dir> <scratch dir>
set -euo pipefail
source_dir=$1
scratch=$2
script="$source_dir/cmake/BuildVersion.cmake"
template="$source_dir/control/ZRUDiskCtrlVersion.h.in"
git=$(command -v git)
failures=0

rm -rf "$scratch"
mkdir -p "$scratch/repo"
repo="$scratch/repo"
header="$scratch/ZRUDiskCtrlVersion.h"
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@localhost GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@localhost
export GIT_AUTHOR_DATE="2019-06-30T23:30:00Z" GIT_COMMITTER_DATE="2019-06-30T23:30:00Z"
unset SOURCE_DATE_EPOCH
git -C "$repo" init -q
echo one >"$repo/file.txt"
git -C "$repo" add file.txt
git -C "$repo" commit -q -m one
commit=$(git -C "$repo" rev-parse --short=12 HEAD)

# make <source dir> [git]: the header for that folder.
make_header() {
  rm -f "$header"
  cmake -DZR_SOURCE_DIR="$1" -DZR_TEMPLATE="$template" -DZR_OUTPUT="$header" -DZR_GIT="${2-$git}" \
        -DZR_VERSION=1.2.3 "-DZR_COMPANY_NAME=Orlix Labs" -DZR_PRODUCT_NAME=product -DZR_FILE_DESCRIPTION=description \
        -P "$script"
}
value() { sed -n "s/^#define $1 //p" "$header"; }
# expect <case> <macro> <value>
expect() {
  local got
  got=$(value "$2")
  if [ "$got" != "$3" ]; then
    echo "FAILED $1: $2 is $got, not $3"
    failures=$((failures + 1))
  fi
}

make_header "$repo"
expect "clean commit" ZR_BUILD_COMMIT "\"$commit\""
expect "clean commit" ZR_BUILD_PRIVATE 0
expect "clean commit" ZR_BUILD_TAGGED 0
expect "clean commit" ZR_FILE_FLAGS 0x2
expect "clean commit" ZR_PRODUCT_VERSION_TEXT "\"1.2.3 $commit\""
expect "clean commit" ZR_VERSION_MINOR 2
# 2019-06-30 23:30 UTC is already July in some zones: the year is UTC's.
expect "clean commit" ZR_COPYRIGHT '"Copyright (C) 2019 Orlix Labs"'

echo two >"$repo/file.txt"
make_header "$repo"
expect "changed file" ZR_BUILD_COMMIT "\"$commit-dirty\""
expect "changed file" ZR_BUILD_PRIVATE 1
expect "changed file" ZR_FILE_FLAGS 0xa
expect "changed file" ZR_PRIVATE_BUILD_TEXT "\"uncommitted changes on $commit\""
git -C "$repo" checkout -q file.txt

echo new >"$repo/untracked.txt"
make_header "$repo"
expect "untracked file" ZR_BUILD_COMMIT "\"$commit-dirty\""
expect "untracked file" ZR_FILE_FLAGS 0xa
rm "$repo/untracked.txt"

git -C "$repo" tag v1.2.2
make_header "$repo"
expect "tag of another version" ZR_BUILD_TAGGED 0
expect "tag of another version" ZR_FILE_FLAGS 0x2

git -C "$repo" tag v1.2.3
make_header "$repo"
expect "tagged release" ZR_BUILD_TAGGED 1
expect "tagged release" ZR_FILE_FLAGS 0x0
expect "tagged release" ZR_BUILD_COMMIT "\"$commit\""

SOURCE_DATE_EPOCH=1893456000 make_header "$repo"   # 2030-01-01 UTC
expect "SOURCE_DATE_EPOCH" ZR_COPYRIGHT '"Copyright (C) 2030 Orlix Labs"'

mkdir -p "$repo/sub"
make_header "$repo/sub"
expect "folder inside a checkout" ZR_BUILD_COMMIT '"unknown"'
expect "folder inside a checkout" ZR_FILE_FLAGS 0xa

mkdir -p "$scratch/plain"
make_header "$scratch/plain"
expect "no checkout" ZR_BUILD_COMMIT '"unknown"'
expect "no checkout" ZR_BUILD_PRIVATE 1
expect "no checkout" ZR_PRIVATE_BUILD_TEXT '"built outside a git checkout"'

make_header "$repo" ""
expect "no git" ZR_BUILD_COMMIT '"unknown"'
expect "no git" ZR_FILE_FLAGS 0xa

# An unchanged header is not rewritten, so an unchanged checkout relinks nothing.
make_header "$repo"
touch -d @1000000000 "$header"
cmake -DZR_SOURCE_DIR="$repo" -DZR_TEMPLATE="$template" -DZR_OUTPUT="$header" -DZR_GIT="$git" \
      -DZR_VERSION=1.2.3 "-DZR_COMPANY_NAME=Orlix Labs" -DZR_PRODUCT_NAME=product -DZR_FILE_DESCRIPTION=description \
      -P "$script"
if [ "$(stat -c %Y "$header")" != 1000000000 ]; then
  echo "FAILED unchanged checkout: the header was rewritten"
  failures=$((failures + 1))
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
