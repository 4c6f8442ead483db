#!/usr/bin/env bash
# The release as an integrator receives it, from the test command:
# - two clean clones of the committed HEAD, in folders of different names and
#   depths, each built by scripts/release.sh: each zip holds exactly the
#   release's files with matching SHA256SUMS, and both builds give the same
#   bytes, file by file and zip by zip;
# - the PDB matches the DLL (GUID and age) and names its export;
# - NOTICE.txt has an entry and a licence for every third-party file that the
#   linker maps show in each binary;
# - both zips unpacked into a fresh Wine prefix: every shipped scenario plays
#   from there with the exit code it must give, the guide's field-report
#   procedure runs, and ZRUDiskCtrl.h compiles as C and C++ and calls the DLL;
# - a build signed with a throw-away certificate verifies against it, and its
#   signed DLL plays the default scenario.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"

work="$ZR_BUILD_ROOT/release-test"
head=$(git rev-parse HEAD)
version=$(head -n 1 VERSION)
name="ZRUDiskCtrl-$version-win32"
support="$name-support"
if [ -n "$(git status --porcelain)" ]; then
  zr_log "release test: builds the committed HEAD ${head:0:12}; the checkout's uncommitted changes are not in it"
fi
rm -rf "$work"
mkdir -p "$work"
clones=("$work/a/ZRUDiskCtrl" "$work/second/folder/much/deeper/b-clone")
status=0
failed() { zr_log "release test: $*"; status=1; }

# release <clone> [VAR=value ...]: scripts/release.sh in the clone, in its
# own build/ with its own times: nothing of this run's environment but the
# machine itself and the variables given.
release() {
  local clone=$1
  shift
  (unset ZR_BUILD_ROOT SOURCE_DATE_EPOCH ZR_SIGN_PFX ZR_SIGN_PASSWORD_FILE ZR_SIGN_TIMESTAMP_URL
   cd "$clone" && env "$@" bash scripts/release.sh) >"$clone.release.log" 2>&1
}

for clone in "${clones[@]}"; do
  git clone -q --no-hardlinks "$ZR_ROOT" "$clone"
  git -C "$clone" checkout -q --detach "$head"
  release "$clone" || { cat "$clone.release.log" >&2; zr_log "release test: release.sh FAILED in $clone"; exit 1; }
done
grep -q "PRE-RELEASE" "${clones[0]}.release.log" || git tag --points-at HEAD | grep -qx "v$version" \
  || failed "release.sh did not say that an untagged HEAD gives a pre-release"
# A checkout with changes is refused before anything is built, unless told.
touch "${clones[0]}/untracked-file"
if release "${clones[0]}"; then
  failed "release.sh made a release from a checkout with an untracked file"
else
  grep -q -- "--allow-changes" "${clones[0]}.release.log" || failed "release.sh refused a changed checkout without saying how to allow it"
fi
rm "${clones[0]}/untracked-file"

# --- The files of each zip, and nothing else ---
expected_product=("$name/CHANGELOG.md" "$name/INTEGRATION.md" "$name/NOTICE.txt" "$name/SHA256SUMS"
                  "$name/UDiskOperationAlertRecord.xsd" "$name/ZRUDiskCtrl.dll" "$name/ZRUDiskCtrl.dll.debug"
                  "$name/ZRUDiskCtrl.h" "$name/ZRUDiskCtrl.pdb")
expected_support=("$support/NOTICE.txt" "$support/SHA256SUMS" "$support/SUPPORT.md"
                  "$support/$ZR_SIMULATED_MODULE" "$support/zr_host.exe")
for scenario in tools/scenarios/*.ini; do expected_support+=("$support/scenarios/$(basename "$scenario")"); done

# check_zip <clone> <folder> <expected files...>
check_zip() {
  local clone=$1 folder=$2
  shift 2
  local zip="$clone/build/release/$folder.zip" unpacked="$clone.unpacked" expected listed summed others
  mapfile -t expected < <(printf '%s\n' "$@" | LC_ALL=C sort)
  [ -f "$zip" ] || { failed "no $zip"; return; }
  mkdir -p "$unpacked"
  mapfile -t listed < <(unzip -Z1 "$zip" | LC_ALL=C sort)
  if [ "${listed[*]}" != "${expected[*]}" ]; then
    failed "$zip holds"
    printf '  %s\n' "${listed[@]}" >&2
    zr_log "instead of"
    printf '  %s\n' "${expected[@]}" >&2
  fi
  (cd "$unpacked" && unzip -q -o "$zip")
  # SHA256SUMS names every other file once, and each sum holds.
  mapfile -t summed < <(sed 's/^[0-9a-f]\{64\}  //' "$unpacked/$folder/SHA256SUMS" | LC_ALL=C sort)
  mapfile -t others < <(printf '%s\n' "${expected[@]}" | grep -v "^$folder/SHA256SUMS$" | sed "s|^$folder/||")
  [ "${summed[*]}" = "${others[*]}" ] || failed "$folder/SHA256SUMS lists ${summed[*]}"
  (cd "$unpacked/$folder" && sha256sum --check --quiet --strict SHA256SUMS) >&2 \
    || failed "a checksum in $zip does not hold"
}
for clone in "${clones[@]}"; do
  check_zip "$clone" "$name" "${expected_product[@]}"
  check_zip "$clone" "$support" "${expected_support[@]}"
  # The documents are the checkout's own.
  for doc in "${ZR_RELEASE_DOCUMENTS[@]}"; do
    cmp -s "$clone.unpacked/$name/$(basename "$doc")" "$clone/$doc" || failed "$doc differs from the checkout's"
  done
done

# --- Reproducible: the same bytes from both folders ---
for file in "${expected_product[@]}" "${expected_support[@]}"; do
  a="${clones[0]}.unpacked/$file"
  b="${clones[1]}.unpacked/$file"
  cmp -s "$a" "$b" || failed "$file differs between the two builds ($(cmp "$a" "$b" 2>&1 | head -1))"
done
for zip in "$name.zip" "$support.zip"; do
  cmp -s "${clones[0]}/build/release/$zip" "${clones[1]}/build/release/$zip" || failed "the two $zip differ"
done
product="${clones[0]}.unpacked/$name"
kit="${clones[0]}.unpacked/$support"

# When the Windows tree was last built from this clean commit (as the test
# command does first), it shipped the same DLL as the release: the file the
# module tests examined.
built=$(sed -n 's/^#define ZR_BUILD_COMMIT "\(.*\)"$/\1/p' "$ZR_WINDOWS_BUILD/generated/ZRUDiskCtrlVersion.h" 2>/dev/null || true)
if [ "$built" = "${head:0:12}" ] && [ -f "$ZR_WINDOWS_BUILD/release/ZRUDiskCtrl.dll" ]; then
  for file in ZRUDiskCtrl.dll ZRUDiskCtrl.dll.debug; do
    cmp -s "$product/$file" "$ZR_WINDOWS_BUILD/release/$file" \
      || failed "$file of the release differs from the tested $ZR_WINDOWS_BUILD/release/$file"
  done
else
  zr_log "release test: $ZR_WINDOWS_BUILD was not built from the clean HEAD (${built:-not built}); its DLL is not compared"
fi

# --- The PDB: its GUID and age are the DLL's CodeView record's ---
# The record's GUID bytes in the registry form the PDB reader prints.
dll_guid=$(llvm-readobj --coff-debug-directory "$product/ZRUDiskCtrl.dll" | sed -n 's/.*PDBGUID: (\(.*\))/\1/p' |
  awk '{ printf "{%s%s%s%s-%s%s-%s%s-%s%s-%s%s%s%s%s%s}", $4,$3,$2,$1, $6,$5, $8,$7, $9,$10, $11,$12,$13,$14,$15,$16 }')
dll_age=$(llvm-readobj --coff-debug-directory "$product/ZRUDiskCtrl.dll" | sed -n 's/.*PDBAge: //p')
dll_pdb=$(llvm-readobj --coff-debug-directory "$product/ZRUDiskCtrl.dll" | sed -n 's/.*PDBFileName: //p')
pdb_guid=$(llvm-pdbutil dump -summary "$product/ZRUDiskCtrl.pdb" | sed -n 's/^ *GUID: //p')
pdb_age=$(llvm-pdbutil dump -summary "$product/ZRUDiskCtrl.pdb" | sed -n 's/^ *Age: //p')
[ -n "$dll_guid" ] && [ "$dll_guid" = "$pdb_guid" ] || failed "the DLL's CodeView GUID ${dll_guid:-none} is not the PDB's ${pdb_guid:-none}"
[ -n "$dll_age" ] && [ "$dll_age" = "$pdb_age" ] || failed "the DLL's CodeView age ${dll_age:-none} is not the PDB's ${pdb_age:-none}"
[ "$dll_pdb" = "ZRUDiskCtrl.pdb" ] || failed "the DLL names its PDB \"$dll_pdb\", not ZRUDiskCtrl.pdb (a path would differ per build)"
# A symbol reader with the stripped DLL and the PDB beside it names the export.
export_rva=$(llvm-readobj --coff-exports "$product/ZRUDiskCtrl.dll" | awk '/Name: UDiskCtrl$/ { found = 1 } found && /RVA:/ { print $2; exit }')
named=$(cd "$product" && llvm-symbolizer --obj=ZRUDiskCtrl.dll --relative-address "$export_rva" | head -n 1)
[ "$named" = "UDiskCtrl" ] || failed "the PDB names the export's address $export_rva \"$named\", not UDiskCtrl"

# --- NOTICE.txt: an entry and a licence for every linked third-party file ---
# Read from the maps' list of input sections (not the list of archive
# members that notice.sh reads): every archive or object outside the build
# tree that gave the output a non-empty section.
maps="${clones[0]}/build/release/maps"
contributors() {
  awk '$1 ~ /^\./ && NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/ && $3 != "0x0" { print $4 }
       $1 ~ /^0x/ && $2 ~ /^0x/ && $2 != "0x0" && NF == 3 && prev ~ /^ \./ { print $3 }
       { prev = $0 }' "$1" |
    sed 's/(.*$//' | grep -E '^/' | while IFS= read -r file; do realpath -m "$file"; done |
    grep -v "^$ZR_RELEASE_TREE/" | LC_ALL=C sort -u
}
# check_notice <NOTICE.txt> <binary> <map>: quiet, non-zero on a missing entry.
check_notice() {
  local notice=$1 binary=$2 map=$3 file package copyright entries
  entries=$(awk -v b="$binary" '$0 == b { on = 1; next } on && /^$/ { exit } on' "$notice")
  local files
  mapfile -t files < <(contributors "$map")
  [ ${#files[@]} -ge 3 ] || { echo "$map: too few linked files found (${#files[@]})"; return 1; }
  for file in "${files[@]}"; do
    package=$(dpkg-query -S "$file" | head -n 1 | cut -d: -f1)
    awk -v f="$file" -v p="$package" '$1 == f && $2 == p { found = 1 } END { exit !found }' <<<"$entries" \
      || { echo "$binary: no entry for $file ($package)"; return 1; }
    copyright=$(realpath "/usr/share/doc/$package/copyright")
    awk -v p="$package" -v c="$copyright" 'index($0, "Package ") == 1 && index($0, " " p " ") && substr($0, length($0) - length(c) + 1) == c { found = 1 }
         END { exit !found }' "$notice" || { echo "$binary: no licence of $package"; return 1; }
  done
}
notices=("$product/NOTICE.txt ZRUDiskCtrl.dll $maps/ZRUDiskCtrl.map"
         "$kit/NOTICE.txt zr_host.exe $maps/zr_host.map"
         "$kit/NOTICE.txt $ZR_SIMULATED_MODULE $maps/zr_simulated_module.map")
for entry in "${notices[@]}"; do
  # shellcheck disable=SC2086
  why=$(check_notice $entry) || failed "NOTICE.txt: $why"
done
# The check fails when a linked runtime has no entry.
sed '/libstdc++\.a/d' "$product/NOTICE.txt" >"$work/NOTICE-without-libstdc++.txt"
if check_notice "$work/NOTICE-without-libstdc++.txt" ZRUDiskCtrl.dll "$maps/ZRUDiskCtrl.map" >/dev/null; then
  failed "the NOTICE check passes a NOTICE.txt without libstdc++"
fi

# SUPPORT.md is the README's simulator section, with every scenario the kit has.
grep -qx '## The host simulator' "$kit/SUPPORT.md" || failed "SUPPORT.md has no section on the host simulator"
for scenario in tools/scenarios/*.ini; do
  grep -qF "$(basename "$scenario")" "$kit/SUPPORT.md" || failed "SUPPORT.md does not name $(basename "$scenario")"
done

# --- Signed: a throw-away certificate, then the third build ---
signing="$work/signing"
mkdir -p "$signing"
openssl rand -hex 16 >"$signing/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ZRUDiskCtrl release test/O=Orlix Labs" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$signing/key.pem" -out "$signing/cert.pem" >"$signing/openssl.log" 2>&1
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -out "$signing/release.pfx" \
  -passout "file:$signing/password" >>"$signing/openssl.log" 2>&1
signed_clone="${clones[1]}"
release "$signed_clone" "ZR_SIGN_PFX=$signing/release.pfx" "ZR_SIGN_PASSWORD_FILE=$signing/password" &
signed_build=$!

# --- Both zips in a fresh prefix ---
prefix="$work/wineprefix"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
{ export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8; } 2>/dev/null
# The crash and hang scenarios end in the host's verdict, never in Wine's debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
stop_prefix() { WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap 'stop_prefix; kill "$signed_build" 2>/dev/null || true' EXIT
wineboot -i </dev/null >"$work/wineboot.log" 2>&1
setsid wineserver -p </dev/null >/dev/null 2>&1 &
here="$prefix/drive_c/release"
mkdir -p "$here"
(cd "$here" && unzip -q "${clones[0]}/build/release/$name.zip" && unzip -q "${clones[0]}/build/release/$support.zip")
dll="C:\\release\\$name\\ZRUDiskCtrl.dll"

# host <log> <arguments...>: zr_host.exe of the kit, from its own folder.
host() {
  local log=$1
  shift
  (cd "$here/$support" && wine zr_host.exe --color never "$@" </dev/null >"$log" 2>&1)
}
for scenario in "$here/$support/scenarios/"*.ini; do
  scenario_name=$(basename "$scenario" .ini)
  # A device call that faults or never returns ends in the host's verdict.
  want=0
  grep -qE '^Fail=[A-Za-z]+:(crash|block)' "$scenario" && want=1
  args=(--scenario "$scenario_name")
  grep -qx 'Module=shipped' "$scenario" && args+=(--dll "$dll")
  got=0
  host "$work/scenario-$scenario_name.log" "${args[@]}" || got=$?
  if [ "$got" != "$want" ]; then
    tail -30 "$work/scenario-$scenario_name.log" >&2
    failed "scenario $scenario_name from the kit ended with $got, not $want"
  else
    zr_log "release test: scenario $scenario_name from the kit: exit code $got"
  fi
  host "$work/clean-$scenario_name.log" --clean || failed "zr_host.exe --clean after $scenario_name failed"
done

# The guide's field report: a copy of devices.ini made the customer's, its
# files kept; the registry value and demo folder put back afterwards.
sed -e 's/^Title=.*/Title=field report/' -e 's/^User=.*/User=fieldreport/' \
    "$here/$support/scenarios/devices.ini" >"$here/$support/report.ini"
host "$work/field-report.log" --scenario '.\report.ini' --keep-files 'C:\release\kept' \
  || { tail -30 "$work/field-report.log" >&2; failed "the field-report procedure failed"; }
kept=$(find "$here/kept" -name '*.xml' 2>/dev/null | wc -l || true)
[ "$kept" -ge 1 ] && grep -lq '<User>fieldreport</User>' "$here/kept/"*.xml 2>/dev/null \
  || failed "the field report kept $kept files, none of the report's device"
host "$work/listen.log" --listen 1 || failed "zr_host.exe --listen 1 failed"
host "$work/clean.log" --clean || failed "zr_host.exe --clean failed"

# ZRUDiskCtrl.h as a host's code uses it, from the product alone: C linked
# against the DLL, C++ loading it; both call the export in the prefix.
for lang in c cpp; do
  case $lang in
    c) compiler=(i686-w64-mingw32-gcc-posix -std=c89 -Wall -Wextra -pedantic -Werror) src=tests/header/HeaderCTest.c ;;
    cpp) compiler=(i686-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -pedantic -Werror -municode) src=tests/header/HeaderCppTest.cpp ;;
  esac
  exe="$here/$name/header-$lang.exe"
  extra=()
  [ $lang = c ] && extra=("$here/$name/ZRUDiskCtrl.dll")
  "${compiler[@]}" -I"$here/$name" "$src" "${extra[@]}" -o "$exe" -static >"$work/header-$lang.log" 2>&1 \
    || { cat "$work/header-$lang.log" >&2; failed "ZRUDiskCtrl.h does not compile as $lang"; continue; }
  (cd "$here/$name" && wine "header-$lang.exe" </dev/null >>"$work/header-$lang.log" 2>&1) \
    || { cat "$work/header-$lang.log" >&2; failed "calling UDiskCtrl through ZRUDiskCtrl.h from $lang failed"; }
  rm -f "$exe"
done

# --- The signed build ---
if wait "$signed_build"; then
  grep -q "signed with release.pfx" "$signed_clone.release.log" || failed "release.sh did not say that it signed"
  grep -qF "$(cat "$signing/password")" "$signed_clone.release.log" "$signed_clone/build/sign.log" \
    && failed "the certificate's password appears in the release's log"
  signed="$work/signed"
  mkdir -p "$signed"
  (cd "$signed" && unzip -q "$signed_clone/build/release/$name.zip" && unzip -q "$signed_clone/build/release/$support.zip")
  for file in "$name/ZRUDiskCtrl.dll" "$support/$ZR_SIMULATED_MODULE" "$support/zr_host.exe"; do
    osslsigncode verify -CAfile "$signing/cert.pem" -in "$signed/$file" >"$work/verify.log" 2>&1 \
      || { cat "$work/verify.log" >&2; failed "the signature of $file does not verify against the test certificate"; }
    grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" || failed "$file is not signed with SHA-256"
    cmp -s "$signed/$file" "$product/../$file" && failed "$file of the signed build is the unsigned file"
  done
  (cd "$signed/$name" && sha256sum --check --quiet --strict SHA256SUMS) || failed "the signed zip's checksums do not hold"
  cp "$signed/$name/ZRUDiskCtrl.dll" "$here/signed-ZRUDiskCtrl.dll"
  got=0
  host "$work/signed-default.log" --scenario default --dll 'C:\release\signed-ZRUDiskCtrl.dll' || got=$?
  [ "$got" = 0 ] || { tail -30 "$work/signed-default.log" >&2; failed "the signed DLL's default scenario ended with $got"; }
  host "$work/clean-signed.log" --clean || true
else
  cat "$signed_clone.release.log" >&2
  failed "release.sh with a certificate FAILED"
fi

if [ $status = 0 ]; then
  zr_log "release test: ${#expected_product[@]} + ${#expected_support[@]} files, checksums hold, both builds byte-identical ($(sha256sum "${clones[0]}/build/release/$name.zip" | cut -c1-16)…); PDB matches; notices complete; every scenario, the field report and the header from the zips; signed build verifies and plays"
else
  zr_log "release test FAILED"
fi
exit $status
