#!/usr/bin/env bash
# Builds the release tree from scratch and writes what an integrator
# receives: build/release/ZRUDiskCtrl-<version>-win32.zip with the stripped
# DLL, its debug file, INTEGRATION.md, the audit file's schema, the host
# simulator and its scenarios, and SHA256SUMS over them. The same commit gives
# the same zip wherever it is built: every time inside comes from the
# commit's time (SOURCE_DATE_EPOCH), no build path and no link time.
#   bash scripts/release.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"

fail() { zr_log "release: $*"; exit 1; }

version=$(head -n 1 VERSION)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "VERSION holds \"$version\", not major.minor.patch"
# The integrator's documents are shipped as the checkout has them; a release
# without them is not a release.
for doc in "${ZR_RELEASE_DOCUMENTS[@]}"; do
  [ -f "$ZR_ROOT/$doc" ] || fail "$doc is missing at the top of the checkout; it is part of every release"
done

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$ZR_ROOT" log -1 --format=%ct HEAD 2>/dev/null) \
    || fail "not a git checkout: set SOURCE_DATE_EPOCH to the sources' time"
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$ZR_ROOT" status --porcelain 2>/dev/null)" ]; then
  zr_log "the checkout has uncommitted changes: this is a private build (VS_FF_PRIVATEBUILD, commit marked -dirty)"
fi

zr_ensure_packages

tree="$ZR_BUILD_ROOT/release-tree"
rm -rf "$tree"
cmake --preset windows -B "$tree" >"$ZR_BUILD_ROOT/configure-release.log" 2>&1 \
  || { cat "$ZR_BUILD_ROOT/configure-release.log" >&2; fail "configuring the release tree failed"; }
cmake --build "$tree" --parallel "$(nproc)" --target ZRUDiskCtrl zr_host >"$ZR_BUILD_ROOT/build-release.log" 2>&1 \
  || { tail -60 "$ZR_BUILD_ROOT/build-release.log" >&2; fail "building the release tree failed"; }

name="ZRUDiskCtrl-$version-win32"
out="$ZR_BUILD_ROOT/release"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage/scenarios"
cp "$tree/release/ZRUDiskCtrl.dll" "$tree/release/ZRUDiskCtrl.dll.debug" "$stage/"
for doc in "${ZR_RELEASE_DOCUMENTS[@]}"; do cp "$ZR_ROOT/$doc" "$stage/"; done
cp "$tree/bin/scenarios/"*.ini "$stage/scenarios/"
# The simulator ships without its symbols; objcopy would stamp the time
# into the file it writes unless told a fixed one.
SOURCE_DATE_EPOCH=0 i686-w64-mingw32-objcopy --strip-all "$tree/bin/zr_host.exe" "$stage/zr_host.exe"

# Fixed modes and a fixed order, so that nothing of this machine goes into
# the zip; SHA256SUMS lists every other file, for `sha256sum -c`.
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >"$out/SHA256SUMS.tmp")
mv "$out/SHA256SUMS.tmp" "$stage/SHA256SUMS"
chmod 644 "$stage/SHA256SUMS"
mapfile -t files < <(cd "$out" && find "$name" -type f | LC_ALL=C sort)
# Every entry gets the commit's time (zip keeps local times: UTC here,
# whatever this machine's zone) and no other attribute of this machine
# (-X: no owner, no access or change times).
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$out" && TZ=UTC zip -q -X -D "$name.zip" "${files[@]}") || fail "writing $name.zip failed"

zr_log "release $version ($(git -C "$ZR_ROOT" rev-parse --short=12 HEAD 2>/dev/null || echo 'no commit')): $out/$name.zip"
(cd "$stage" && cat SHA256SUMS) >&2
