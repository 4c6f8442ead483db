# Cross toolchain for the shipped module: 32-bit Windows through MinGW-w64.
# The POSIX thread model is required because GoogleTest needs std::mutex,
# which GCC 12's win32 thread model does not provide.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_OBJCOPY i686-w64-mingw32-objcopy)

# Test executables run under Wine; CTest prefixes every command with this.
# Without Wine the tree still configures and builds, and the tests report
# themselves skipped (tests/CMakeLists.txt).
find_program(ZR_WINE wine)
if(ZR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
endif()
