#!/usr/bin/env bash
# Builds the release tree from scratch and writes what an integrator
# receives, in build/release/:
#   ZRUDiskCtrl-<version>-win32.zip          the product: the stripped DLL, its
#       PDB and debug file, ZRUDiskCtrl.h, INTEGRATION.md, the audit file's
#       schema, CHANGELOG.md, NOTICE.txt, SHA256SUMS;
#   ZRUDiskCtrl-<version>-win32-support.zip  the support kit: the host
#       simulator, the simulated-device module (for testing only), every
#       scenario, SUPPORT.md, NOTICE.txt, SHA256SUMS.
# The same commit gives the same zips wherever it is built, unsigned: every
# time inside comes from the commit's time (SOURCE_DATE_EPOCH), no build path
# and no link time.
#   bash scripts/release.sh [--allow-changes]
# A checkout with uncommitted or untracked changes is refused unless
# --allow-changes (or ZR_RELEASE_ALLOW_CHANGES=1) is given; the build is then
# a private one. Signing (Authenticode, SHA-256) when ZR_SIGN_PFX names a
# PKCS#12 file and ZR_SIGN_PASSWORD_FILE a file holding its password;
# ZR_SIGN_TIMESTAMP_URL adds an RFC 3161 time stamp from that server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"

fail() { zr_log "release: $*"; exit 1; }

allow_changes=${ZR_RELEASE_ALLOW_CHANGES:-0}
for arg in "$@"; do
  case $arg in
    --allow-changes) allow_changes=1 ;;
    *) fail "unknown argument $arg (usage: bash scripts/release.sh [--allow-changes])" ;;
  esac
done

version=$(head -n 1 VERSION)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "VERSION holds \"$version\", not major.minor.patch"
# The integrator's documents are shipped as the checkout has them; a release
# without them is not a release.
for doc in "${ZR_RELEASE_DOCUMENTS[@]}" README.md; do
  [ -f "$ZR_ROOT/$doc" ] || fail "$doc is missing from the checkout; it is part of every release"
done

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$ZR_ROOT" log -1 --format=%ct HEAD 2>/dev/null) \
    || fail "not a git checkout: set SOURCE_DATE_EPOCH to the sources' time"
fi
export SOURCE_DATE_EPOCH
commit=$(git -C "$ZR_ROOT" rev-parse --short=12 HEAD 2>/dev/null || echo 'no commit')
if [ -n "$(git -C "$ZR_ROOT" status --porcelain --untracked-files=normal 2>/dev/null)" ]; then
  [ "$allow_changes" = 1 ] || fail "the checkout has uncommitted or untracked changes (git status): a release is made from a commit. Commit them, or give --allow-changes (ZR_RELEASE_ALLOW_CHANGES=1) for a private build"
  zr_log "the checkout has uncommitted changes (allowed): this is a PRIVATE BUILD (VS_FF_PRIVATEBUILD, commit marked -dirty)"
fi
if git -C "$ZR_ROOT" tag --points-at HEAD 2>/dev/null | grep -qx "v$version"; then
  kind="release v$version"
else
  kind="PRE-RELEASE of $version"
  zr_log "HEAD ($commit) carries no tag v$version: this is a PRE-RELEASE (VS_FF_PRERELEASE in the version resource). Tag the commit (git tag v$version) and run again for a release"
fi

# Signing is checked before anything is built: a release that was asked to
# be signed is never written unsigned.
signing=0
if [ -n "${ZR_SIGN_PFX:-}" ] || [ -n "${ZR_SIGN_PASSWORD_FILE:-}" ]; then
  [ -n "${ZR_SIGN_PFX:-}" ] && [ -n "${ZR_SIGN_PASSWORD_FILE:-}" ] \
    || fail "signing needs both ZR_SIGN_PFX (the PKCS#12 file) and ZR_SIGN_PASSWORD_FILE (a file holding its password)"
  [ -r "$ZR_SIGN_PFX" ] || fail "ZR_SIGN_PFX: cannot read $ZR_SIGN_PFX"
  [ -r "$ZR_SIGN_PASSWORD_FILE" ] || fail "ZR_SIGN_PASSWORD_FILE: cannot read $ZR_SIGN_PASSWORD_FILE"
  signing=1
fi

zr_ensure_packages

# SUPPORT.md: the README's sections on the host simulator, as they stand,
# after a few lines on the kit itself.
support_document() {
  local text
  text=$(awk '/^## The host simulator$/ { on = 1 } /^## / && on && !/^## (The host simulator|Running the simulator on real Windows)$/ { exit } on' "$ZR_ROOT/README.md")
  [ -n "$text" ] || return 1
  {
    printf '%s\n' "# ZRUDiskCtrl $version support kit" "" \
      "This folder is the support kit of ZRUDiskCtrl $version: the host simulator \`zr_host.exe\`," \
      "its scenarios in \`scenarios\\\`, and \`$ZR_SIMULATED_MODULE\`, the simulated-device module," \
      "which is for testing only and must never be installed on an endpoint (its device queries are" \
      "answered from a scenario, not by the machine; its name and version resource say so). The" \
      "product, \`ZRUDiskCtrl.dll\`, is in the other zip, ZRUDiskCtrl-$version-win32.zip: unzip both" \
      "side by side and run the simulator from this folder, for example" "" \
      '```bat' \
      "zr_host.exe --scenario default --dll ..\\ZRUDiskCtrl-$version-win32\\ZRUDiskCtrl.dll" \
      "zr_host.exe --scenario devices" \
      '```' "" \
      "or copy \`ZRUDiskCtrl.dll\` beside \`zr_host.exe\`, where scenarios with \`Module=shipped\` look" \
      "for it. INTEGRATION.md, in the product, is the module's guide. What follows is the project's" \
      "description of the simulator; \`scripts/run.sh\` and \`build/\` paths in it belong to the" \
      "project's source tree, where the same program runs under Wine." ""
    printf '%s\n' "$text"
  } >"$1"
}

# The linker writes its working folder and the objects' full paths into the
# PDB, so the release tree has one fixed path on every machine; the lock
# keeps two releases on one machine from building in it at once.
tree=$ZR_RELEASE_TREE
zr_release_home || fail "no private folder for the release tree"
exec 9>"$ZR_RELEASE_HOME/lock"
flock 9
rm -rf "$tree"
cmake --preset windows -B "$tree" >"$ZR_BUILD_ROOT/configure-release.log" 2>&1 \
  || { cat "$ZR_BUILD_ROOT/configure-release.log" >&2; fail "configuring the release tree failed"; }
cmake --build "$tree" --parallel "$(nproc)" --target ZRUDiskCtrl zr_host zr_simulated_module \
  >"$ZR_BUILD_ROOT/build-release.log" 2>&1 \
  || { tail -60 "$ZR_BUILD_ROOT/build-release.log" >&2; fail "building the release tree failed"; }

name="ZRUDiskCtrl-$version-win32"
support="$name-support"
out="$ZR_BUILD_ROOT/release"
mkdir -p "$out"
rm -rf "${out:?}/$name" "$out/$support" "$out/$name.zip" "$out/$support.zip" "$out/maps"

# The product.
stage="$out/$name"
mkdir -p "$stage"
cp "$tree/release/ZRUDiskCtrl.dll" "$tree/release/ZRUDiskCtrl.dll.debug" "$tree/release/ZRUDiskCtrl.pdb" "$stage/"
for doc in "${ZR_RELEASE_DOCUMENTS[@]}"; do cp "$ZR_ROOT/$doc" "$stage/"; done
bash "$ZR_ROOT/scripts/notice.sh" "$stage/NOTICE.txt" "ZRUDiskCtrl $version" "$tree" \
  "ZRUDiskCtrl.dll=$tree/control/ZRUDiskCtrl.map"

# The support kit. The programs ship without their symbols; objcopy would
# stamp the time into the file it writes unless told a fixed one.
kit="$out/$support"
mkdir -p "$kit/scenarios"
SOURCE_DATE_EPOCH=0 i686-w64-mingw32-objcopy --strip-all "$tree/bin/zr_host.exe" "$kit/zr_host.exe"
SOURCE_DATE_EPOCH=0 i686-w64-mingw32-objcopy --strip-all "$tree/bin/$ZR_SIMULATED_MODULE" "$kit/$ZR_SIMULATED_MODULE"
cp "$tree/bin/scenarios/"*.ini "$kit/scenarios/"
support_document "$kit/SUPPORT.md" || fail "README.md has no section \"## The host simulator\" to make SUPPORT.md from"
bash "$ZR_ROOT/scripts/notice.sh" "$kit/NOTICE.txt" "ZRUDiskCtrl $version support kit" "$tree" \
  "zr_host.exe=$tree/tools/zr_host.map" "$ZR_SIMULATED_MODULE=$tree/tools/zr_simulated_module.map"
# The maps the notices come from, for the release test; not shipped.
mkdir -p "$out/maps"
cp "$tree/control/ZRUDiskCtrl.map" "$tree/tools/zr_host.map" "$tree/tools/zr_simulated_module.map" "$out/maps/"

if [ "$signing" = 1 ]; then
  for file in "$stage/ZRUDiskCtrl.dll" "$kit/$ZR_SIMULATED_MODULE" "$kit/zr_host.exe"; do
    zr_sign "$file" || fail "signing $file failed"
  done
fi
flock -u 9

# Fixed modes and a fixed order, so that nothing of this machine goes into
# the zips; SHA256SUMS lists every other file, for `sha256sum -c`.
pack() {
  local folder=$1 files
  find "$out/$folder" -type d -exec chmod 755 {} +
  find "$out/$folder" -type f -exec chmod 644 {} +
  (cd "$out/$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >"$out/SHA256SUMS.tmp")
  mv "$out/SHA256SUMS.tmp" "$out/$folder/SHA256SUMS"
  chmod 644 "$out/$folder/SHA256SUMS"
  mapfile -t files < <(cd "$out" && find "$folder" -type f | LC_ALL=C sort)
  # Every entry gets the commit's time (zip keeps local times: UTC here,
  # whatever this machine's zone) and no other attribute of this machine
  # (-X: no owner, no access or change times).
  find "$out/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$out" && TZ=UTC zip -q -X -D "$folder.zip" "${files[@]}") || fail "writing $folder.zip failed"
}
pack "$name"
pack "$support"

signed="unsigned"
[ "$signing" = 1 ] && signed="signed with $(basename "$ZR_SIGN_PFX")${ZR_SIGN_TIMESTAMP_URL:+, time-stamped}"
zr_log "$kind ($commit, $signed):"
zr_log "  $out/$name.zip"
zr_log "  $out/$support.zip"
for folder in "$name" "$support"; do (cd "$out/$folder" && cat SHA256SUMS) >&2; done
