#!/usr/bin/env bash
# The release as an integrator receives it, from the test command: two clean
# clones of the committed HEAD, in folders of different names and depths,
# each built by scripts/release.sh; their zips must hold exactly the release's
# files with matching SHA256SUMS, and the same bytes, file by file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"

work="$ZR_BUILD_ROOT/release-test"
head=$(git rev-parse HEAD)
version=$(head -n 1 VERSION)
name="ZRUDiskCtrl-$version-win32"
if [ -n "$(git status --porcelain)" ]; then
  zr_log "release test: builds the committed HEAD ${head:0:12}; the checkout's uncommitted changes are not in it"
fi
rm -rf "$work"
clones=("$work/a/ZRUDiskCtrl" "$work/second/folder/much/deeper/b-clone")
status=0

for clone in "${clones[@]}"; do
  git clone -q --no-hardlinks "$ZR_ROOT" "$clone"
  git -C "$clone" checkout -q --detach "$head"
  # Each clone builds in its own build/ with its own times: nothing of this
  # run's environment but the machine itself.
  (unset ZR_BUILD_ROOT SOURCE_DATE_EPOCH; cd "$clone" && bash scripts/release.sh) \
    >"$clone.release.log" 2>&1 || { cat "$clone.release.log" >&2; zr_log "release test: release.sh FAILED in $clone"; exit 1; }
done

# The files a release holds, and nothing else.
expected=("$name/INTEGRATION.md" "$name/SHA256SUMS" "$name/UDiskOperationAlertRecord.xsd"
          "$name/ZRUDiskCtrl.dll" "$name/ZRUDiskCtrl.dll.debug" "$name/zr_host.exe")
for scenario in tools/scenarios/*.ini; do expected+=("$name/scenarios/$(basename "$scenario")"); done
mapfile -t expected < <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)

for clone in "${clones[@]}"; do
  zip="$clone/build/release/$name.zip"
  unpacked="$clone.unpacked"
  mkdir -p "$unpacked"
  [ -f "$zip" ] || { zr_log "release test: no $zip"; status=1; continue; }
  mapfile -t listed < <(cd "$unpacked" && cmake -E tar tf "$zip" | LC_ALL=C sort)
  if [ "${listed[*]}" != "${expected[*]}" ]; then
    zr_log "release test: $zip holds"
    printf '  %s\n' "${listed[@]}" >&2
    zr_log "instead of"
    printf '  %s\n' "${expected[@]}" >&2
    status=1
  fi
  (cd "$unpacked" && cmake -E tar xf "$zip")
  # SHA256SUMS names every other file once, and each sum holds.
  mapfile -t summed < <(sed 's/^[0-9a-f]\{64\}  //' "$unpacked/$name/SHA256SUMS" | LC_ALL=C sort)
  mapfile -t others < <(printf '%s\n' "${expected[@]}" | grep -v "^$name/SHA256SUMS$" | sed "s|^$name/||")
  [ "${summed[*]}" = "${others[*]}" ] || { zr_log "release test: SHA256SUMS lists ${summed[*]}"; status=1; }
  (cd "$unpacked/$name" && sha256sum --check --quiet --strict SHA256SUMS) >&2 \
    || { zr_log "release test: a checksum in $zip does not hold"; status=1; }
  # The documents are the checkout's own.
  for doc in "${ZR_RELEASE_DOCUMENTS[@]}"; do
    cmp -s "$unpacked/$name/$doc" "$clone/$doc" || { zr_log "release test: $doc differs from the checkout's"; status=1; }
  done
done

# Reproducible: the same bytes from both folders, the DLL and its debug file
# above all. A difference is named file by file.
a="${clones[0]}.unpacked/$name"
b="${clones[1]}.unpacked/$name"
for file in "${expected[@]}"; do
  file=${file#"$name/"}
  if ! cmp -s "$a/$file" "$b/$file"; then
    zr_log "release test: $file differs between the two builds ($(cmp "$a/$file" "$b/$file" 2>&1 | head -1))"
    status=1
  fi
done
cmp -s "${clones[0]}/build/release/$name.zip" "${clones[1]}/build/release/$name.zip" \
  || { zr_log "release test: the two zips differ"; status=1; }

# When the Windows tree was last built from this clean commit (as the test
# command does first), it shipped the same DLL as the release: the file the
# module tests examined.
built=$(sed -n 's/^#define ZR_BUILD_COMMIT "\(.*\)"$/\1/p' "$ZR_WINDOWS_BUILD/generated/ZRUDiskCtrlVersion.h" 2>/dev/null || true)
if [ "$built" = "${head:0:12}" ] && [ -f "$ZR_WINDOWS_BUILD/release/ZRUDiskCtrl.dll" ]; then
  for file in ZRUDiskCtrl.dll ZRUDiskCtrl.dll.debug; do
    cmp -s "$a/$file" "$ZR_WINDOWS_BUILD/release/$file" \
      || { zr_log "release test: $file of the release differs from the tested $ZR_WINDOWS_BUILD/release/$file"; status=1; }
  done
else
  zr_log "release test: $ZR_WINDOWS_BUILD was not built from the clean HEAD (${built:-not built}); its DLL is not compared"
fi

if [ $status = 0 ]; then
  zr_log "release test: ${#expected[@]} files, checksums hold, both builds byte-identical ($(sha256sum "${clones[0]}/build/release/$name.zip" | cut -c1-16)…)"
else
  zr_log "release test FAILED"
fi
exit $status
