#!/usr/bin/env bash
# Writes NOTICE.txt for shipped binaries: for each, the third-party files that
# its linker map says went into it (archives whose members were taken, and
# start-up objects), the Debian package each came from, and then, once per
# package, that package's own copyright file as installed on this machine.
# Nothing of it is kept in the repository; a linked file that no package
# owns, or a package without a copyright file, stops the release.
#   bash scripts/notice.sh OUT TITLE BUILD-TREE BINARY=MAP [BINARY=MAP ...]
set -euo pipefail

out=$1
title=$2
tree=$(realpath -m "$3")
shift 3

fail() { printf '== notice: %s\n' "$*" >&2; exit 1; }

# The third-party files of one GNU ld map, one absolute path a line: the
# archives named in "Archive member included to satisfy reference", and the
# objects it loaded whole. Files of the build tree are the product's own.
linked_files() {
  local map=$1
  [ -f "$map" ] || fail "no linker map $map"
  {
    awk '/^(Allocating common symbols|Discarded input sections|Memory Configuration)/ { exit } { print }' "$map" |
      sed -n 's/^\([^ ][^(]*\.a\)(.*)$/\1/p'
    sed -n 's/^LOAD \(.*\.o\)$/\1/p' "$map"
  } | while IFS= read -r file; do
    case $file in /*) ;; *) file="$(dirname "$map")/$file" ;; esac
    file=$(realpath -m "$file")
    case $file in "$tree"/*) continue ;; esac
    printf '%s\n' "$file"
  done | LC_ALL=C sort -u
}

package_of() {
  local owner
  owner=$(dpkg-query -S "$1" 2>/dev/null | head -n 1) || true
  [ -n "$owner" ] || fail "no installed package owns $1, which is linked in: its notice cannot be found"
  printf '%s\n' "${owner%%:*}" | sed 's/,.*//'
}

# Debian points the documentation of packages built from one source at one
# folder; the copyright file is that folder's.
copyright_of() {
  local file
  file=$(realpath -e "/usr/share/doc/$1/copyright" 2>/dev/null) || fail "package $1 has no copyright file"
  printf '%s\n' "$file"
}

declare -A packages=()
body=$(mktemp)
trap 'rm -f "$body"' EXIT
for entry in "$@"; do
  binary=${entry%%=*}
  map=${entry#*=}
  mapfile -t files < <(linked_files "$map")
  [ ${#files[@]} -gt 0 ] || fail "$map names no third-party file: not a map of a static MinGW link"
  {
    printf '%s\n' "$binary"
    for file in "${files[@]}"; do
      package=$(package_of "$file")
      packages[$package]=1
      printf '  %-44s %s %s\n' "$file" "$package" "$(dpkg-query -W -f='${Version}' "$package")"
    done
    printf '\n'
  } >>"$body"
done

{
  printf '%s: third-party notices\n\n' "$title"
  printf '%s\n' \
    "Each binary below is linked statically with the files listed under it, from" \
    "the MinGW-w64 cross toolchain of Debian (the C and C++ runtimes, the thread" \
    "library, the compiler's support and stack-protector libraries, and the start-up" \
    "objects), as its linker map records them; it needs no other DLL than those of" \
    "Windows. Each file's package and version follow its path. After the list, each" \
    "of those packages' copyright file, as Debian installs it with the package, gives" \
    "the licences and notices of what the package holds." ""
  cat "$body"
  # Packages of one source share one copyright file: it is given once.
  declare -A shared=()
  for package in $(printf '%s\n' "${!packages[@]}" | LC_ALL=C sort); do
    copyright=$(copyright_of "$package")
    shared[$copyright]+="${shared[$copyright]:+, }$package $(dpkg-query -W -f='${Version}' "$package")"
  done
  for copyright in $(printf '%s\n' "${!shared[@]}" | LC_ALL=C sort); do
    printf '%s\n' "================================================================================"
    printf 'Package %s: %s\n' "${shared[$copyright]}" "$copyright"
    printf '%s\n' "================================================================================"
    cat "$copyright"
    printf '\n'
  done
} >"$out"
