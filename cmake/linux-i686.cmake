# The benchmark's 32-bit build on a 64-bit Debian host, the shape the DLL
# ships in: the host's own compiler with -m32 (gcc-multilib, g++-multilib)
# and SSE2, as the DLL is built, linking the peers of the i386 packages
# (libpugixml-dev:i386 and the others; RapidXML is headers only).
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# 64-bit file offsets, as the library's file code requires (and Windows has).
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config (libxml2) and the packages' CMake files from the i386 tree.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
list(APPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu/cmake)
