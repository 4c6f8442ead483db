# The second compiler for the module: Debian's clang for i686-w64-mingw32,
# with the MinGW-w64 headers and import libraries and the C++ runtime of the
# GCC cross compiler (POSIX thread model), linked by lld. It builds the module,
# the simulated-device module and the simulator, so that what one compiler
# lets pass the other may still find.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZR_MINGW_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER   clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET   ${ZR_MINGW_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${ZR_MINGW_TARGET})
set(CMAKE_RC_COMPILER ${ZR_MINGW_TARGET}-windres)
set(CMAKE_OBJCOPY ${ZR_MINGW_TARGET}-objcopy)

# Clang 14 does not find the GCC cross compiler's C++ headers and runtime by
# itself: they are named here, from the POSIX-model installation, where a
# CMAKE_CXX_FLAGS given on the command line does not replace them.
set(ZR_MINGW_GCC_DIR /usr/lib/gcc/${ZR_MINGW_TARGET}/12-posix)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${ZR_MINGW_GCC_DIR}/include/c++
    ${ZR_MINGW_GCC_DIR}/include/c++/${ZR_MINGW_TARGET}
    ${ZR_MINGW_GCC_DIR}/include/c++/backward)
# Nothing from the build machine's own /usr/include, where clang 14 looks
# after the MinGW-w64 headers: a header that MinGW-w64 lacks would otherwise
# come from glibc (<sys/single_threaded.h> turns libstdc++'s reference counts
# into references to glibc's __libc_single_threaded).
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -idirafter /usr/${ZR_MINGW_TARGET}/include")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -idirafter /usr/${ZR_MINGW_TARGET}/include")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wno-unused-command-line-argument")
endforeach()
# lld resolves archives in any order, so the thread library that libstdc++
# and libgcc need may simply be added. -B makes the driver take GCC's
# crtbegin.o and crtend.o, which register the image's unwind tables with
# libgcc's unwinder, instead of MinGW-w64's empty ones: without them every
# C++ exception ends in std::terminate. (lld 14 still drops the unwind
# entries that GCC keeps in ".eh_frame$<function>" sections of libstdc++'s
# template code, so an exception thrown through such a function, a string's
# allocation for one, still ends there: README, Toolchains.)
set(CMAKE_C_STANDARD_LIBRARIES "-fuse-ld=lld -B${ZR_MINGW_GCC_DIR} -L${ZR_MINGW_GCC_DIR} -lpthread")
set(CMAKE_CXX_STANDARD_LIBRARIES "-fuse-ld=lld -B${ZR_MINGW_GCC_DIR} -L${ZR_MINGW_GCC_DIR} -lpthread")

set(CMAKE_FIND_ROOT_PATH /usr/${ZR_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The tests are configured as in the GCC tree (not built by the test command,
# which runs them once, in that tree); built by hand, CTest runs them under Wine.
find_program(ZR_WINE wine)
if(ZR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
endif()
