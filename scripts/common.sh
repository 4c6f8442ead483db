# Shared by the README's commands: the packages the project needs, and the
# Wine prefix its Windows programs run in. Sourced, not run.

ZR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ZR_BUILD_ROOT lets a second checkout's worth of work (another engineer, a
# long soak) build and test beside the default tree with its own Wine prefix.
ZR_BUILD_ROOT="${ZR_BUILD_ROOT:-$ZR_ROOT/build}"
ZR_WINDOWS_BUILD="$ZR_BUILD_ROOT/windows"
ZR_NATIVE_BUILD="$ZR_BUILD_ROOT/native"
ZR_NATIVE_I686_BUILD="$ZR_BUILD_ROOT/native-i686"
ZR_FUZZ_BUILD="$ZR_BUILD_ROOT/fuzz"
ZR_CLANG_BUILD="$ZR_BUILD_ROOT/windows-clang"

ZR_PACKAGES=(cmake make g++ g++-mingw-w64-i686-posix wine wine32:i386 wine64 googletest
             libgtest-dev libxml2-dev clang libclang-rt-14-dev locales
             libpugixml-dev librapidxml-dev libtinyxml2-dev libexpat1-dev valgrind zip git
             lld llvm unzip osslsigncode openssl
             # The benchmark's 32-bit build (the shape the DLL ships in): the
             # multilib compiler and the peers of the i386 packages, which
             # install beside the amd64 ones.
             gcc-multilib g++-multilib libpugixml-dev:i386 libtinyxml2-dev:i386 libexpat1-dev:i386
             libxml2-dev:i386)
ZR_LOCALE=zh_CN.UTF-8
# Shipped in the product zip from the checkout, at the top of its folder
# (scripts/release.sh); the support kit's SUPPORT.md is made from README.md.
ZR_RELEASE_DOCUMENTS=(INTEGRATION.md UDiskOperationAlertRecord.xsd CHANGELOG.md control/ZRUDiskCtrl.h)
# The simulated-device module: the support kit's, never the product's.
ZR_SIMULATED_MODULE=ZRUDiskCtrlSimulated-TEST-ONLY.dll
# One fixed folder for every release build of a user on a machine
# (scripts/release.sh): the linker writes its path into the PDB. It sits in a
# folder of the user's own (zr_release_home), never straight in /tmp, where
# another user could have planted a link in its place.
ZR_RELEASE_HOME=/tmp/ZRUDiskCtrl-release-$(id -u)
ZR_RELEASE_TREE=$ZR_RELEASE_HOME/tree

zr_log() { printf '== %s\n' "$*" >&2; }

# Makes ZR_RELEASE_HOME, or accepts it only as this user's own private folder
# (not a link, owned by this user, mode 700), so that nothing in it can have
# been put there by another user.
zr_release_home() {
  mkdir -m 700 "$ZR_RELEASE_HOME" 2>/dev/null || true
  if [ -L "$ZR_RELEASE_HOME" ] || [ ! -d "$ZR_RELEASE_HOME" ] \
     || [ "$(stat -c '%u %a' "$ZR_RELEASE_HOME")" != "$(id -u) 700" ]; then
    zr_log "$ZR_RELEASE_HOME is not a private folder of this user; remove it and release again"
    return 1
  fi
}

# Signs one PE file in place with Authenticode, SHA-256, with the PKCS#12
# file ZR_SIGN_PFX; osslsigncode reads the password from
# ZR_SIGN_PASSWORD_FILE itself, so it is on no command line and in no log.
# With ZR_SIGN_TIMESTAMP_URL the signature gets an RFC 3161 time stamp.
zr_sign() {
  local file=$1 log="$ZR_BUILD_ROOT/sign.log"
  local args=(sign -pkcs12 "$ZR_SIGN_PFX" -readpass "$ZR_SIGN_PASSWORD_FILE" -h sha256
              -n "ZRUDiskCtrl removable-media control module" -in "$file" -out "$file.signed")
  [ -z "${ZR_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$ZR_SIGN_TIMESTAMP_URL")
  if ! osslsigncode "${args[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$file.signed"
    return 1
  fi
  mv "$file.signed" "$file"
}

# Installs only what is missing, so a second run costs nothing.
zr_ensure_packages() {
  local missing=()
  for p in "${ZR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  zr_log "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >"$ZR_BUILD_ROOT/apt.log" 2>&1 || { cat "$ZR_BUILD_ROOT/apt.log" >&2; return 1; }
}

# Wine takes its ANSI code page from the locale: without zh_CN.UTF-8 it would
# fall back to a Western one and the debug channel would lose the Chinese text.
zr_ensure_locale() {
  locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return 0
  zr_log "generating the $ZR_LOCALE locale"
  grep -qx "$ZR_LOCALE UTF-8" /etc/locale.gen 2>/dev/null || echo "$ZR_LOCALE UTF-8" >>/etc/locale.gen
  locale-gen >"$ZR_BUILD_ROOT/locale.log" 2>&1 || { cat "$ZR_BUILD_ROOT/locale.log" >&2; return 1; }
}

zr_build_windows() {
  cmake --preset windows -B "$ZR_WINDOWS_BUILD" >"$ZR_BUILD_ROOT/configure-windows.log" 2>&1 \
    || { cat "$ZR_BUILD_ROOT/configure-windows.log" >&2; return 1; }
  cmake --build "$ZR_WINDOWS_BUILD" --parallel "$(nproc)"
}

# The second compiler: the module, the simulated-device module and the
# simulator with clang for i686-w64-mingw32, strict warnings as errors. Its
# tests are the GCC tree's and are not built again.
zr_build_windows_clang() {
  cmake --preset windows-clang -B "$ZR_CLANG_BUILD" >"$ZR_BUILD_ROOT/configure-windows-clang.log" 2>&1 \
    || { cat "$ZR_BUILD_ROOT/configure-windows-clang.log" >&2; return 1; }
  cmake --build "$ZR_CLANG_BUILD" --parallel "$(nproc)" --target ZRUDiskCtrl zr_simulated_module zr_host
}

zr_build_native() {
  cmake --preset native -B "$ZR_NATIVE_BUILD" >"$ZR_BUILD_ROOT/configure-native.log" 2>&1 \
    || { cat "$ZR_BUILD_ROOT/configure-native.log" >&2; return 1; }
  cmake --build "$ZR_NATIVE_BUILD" --parallel "$(nproc)"
}

# The benchmark alone as a 32-bit program (-m32 -msse2, the i386 peers).
zr_build_native_i686() {
  cmake --preset native-i686 -B "$ZR_NATIVE_I686_BUILD" >"$ZR_BUILD_ROOT/configure-native-i686.log" 2>&1 \
    || { cat "$ZR_BUILD_ROOT/configure-native-i686.log" >&2; return 1; }
  cmake --build "$ZR_NATIVE_I686_BUILD" --parallel "$(nproc)" --target xml_bench
}

# The prefix lives in the build tree: a fresh clone gets a fresh one. Win64 so
# that a 32-bit process sees real WoW64 registry views; a Chinese locale so
# that the debug channel (ANSI code page 936) keeps the module's text.
zr_wine_env() {
  export WINEPREFIX="$ZR_WINDOWS_BUILD/wineprefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # For the programs started from here. The C library opens the locale
  # archive once per process: this shell did so when it started, perhaps
  # before zr_ensure_locale added zh_CN.UTF-8, so it may be unable to switch
  # itself, and bash would print a setlocale warning on a fresh machine. The
  # programs it starts open the archive anew and find the locale.
  { export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8; } 2>/dev/null
}

# Wine's helpers inherit file descriptors: their output always goes to files.
zr_start_wine() {
  zr_wine_env
  # Marked first: from the prefix's preparation on, a server may be running,
  # and zr_stop_wine must stop it.
  ZR_WINE_STARTED=1
  mkdir -p "$ZR_WINDOWS_BUILD"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    zr_log "preparing the Wine prefix"
    wineboot -i </dev/null >"$ZR_WINDOWS_BUILD/wineboot.log" 2>&1
    wineserver -w </dev/null >>"$ZR_WINDOWS_BUILD/wineboot.log" 2>&1
  fi
  zr_configure_test_drives
  # A persistent server keeps each test start fast; it forks, so stop it
  # with -k rather than by pid.
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  # Starts the prefix's services now, with their output going to a file, so
  # that no test pays for them or hands them its descriptors.
  wine cmd /c exit </dev/null >>"$ZR_WINDOWS_BUILD/wineboot.log" 2>&1
}

# The real drive scan's test wants a removable drive (Wine's "floppy") and a
# CD-ROM drive beside the fixed C: and Z:. Wine takes drive types from the
# registry when its server starts, so this runs once per prefix, before the
# persistent server, and the server that served the edit is stopped.
zr_configure_test_drives() {
  local marker="$WINEPREFIX/zr-test-drives"
  [ -f "$marker" ] && return 0
  zr_log "configuring the test drives (D: floppy, E: cdrom)"
  local log="$ZR_WINDOWS_BUILD/wineboot.log" entry letter type
  for entry in d:floppy e:cdrom; do
    letter=${entry%%:*}
    type=${entry#*:}
    mkdir -p "$WINEPREFIX/zr-drive-$letter"
    ln -sfn "$WINEPREFIX/zr-drive-$letter" "$WINEPREFIX/dosdevices/$letter:"
    wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$type" /f /reg:64 </dev/null >>"$log" 2>&1 || return 1
  done
  wineserver -k </dev/null >>"$log" 2>&1 || true
  wineserver -w </dev/null >>"$log" 2>&1 || true
  touch "$marker"
}

zr_stop_wine() {
  if [ "${ZR_WINE_STARTED:-0}" = 1 ]; then
    zr_wine_env
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ZR_WINE_STARTED=0
  fi
}

# A real full disk for the tests that need one: a 64 KiB tmpfs mapped as the
# Wine drive Q:, named to the tests by ZR_FULL_VOLUME. Where mounting is
# refused the variable stays unset and those tests skip with a message.
zr_mount_small_volume() {
  local dir="$ZR_WINDOWS_BUILD/small-volume"
  mkdir -p "$dir"
  # Named before the mount, so that zr_unmount_small_volume finds it whenever
  # the mount may have happened.
  ZR_SMALL_VOLUME="$dir"
  if mountpoint -q "$dir" || mount -t tmpfs -o size=64k tmpfs "$dir" 2>/dev/null; then
    ln -sfn "$dir" "$WINEPREFIX/dosdevices/q:"
    export ZR_FULL_VOLUME='Q:'
  else
    zr_log "mounting a small tmpfs was refused: the full-volume tests will skip"
  fi
}

zr_unmount_small_volume() {
  if [ -n "${ZR_SMALL_VOLUME:-}" ]; then
    [ -z "${WINEPREFIX:-}" ] || rm -f "$WINEPREFIX/dosdevices/q:"
    ! mountpoint -q "$ZR_SMALL_VOLUME" || umount "$ZR_SMALL_VOLUME" 2>/dev/null || true
    ZR_SMALL_VOLUME=
  fi
}
