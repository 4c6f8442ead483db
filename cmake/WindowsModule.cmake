# The module's code as one static library, linked by the shipped DLL and by the
# test executables alike, so tests exercise exactly the code that ships.

if(MINGW)
  # One file ships: the C++ runtime, libgcc and winpthread go inside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
elseif(MSVC)
  add_compile_options(/W4 /utf-8)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

add_library(zr_module STATIC
  control/DebugLog.cpp
  control/IniValue.cpp
  environment/AgentPath.cpp
  environment/PlatformTable.cpp
  environment/SessionUser.cpp
)
target_include_directories(zr_module PUBLIC ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(zr_module PUBLIC advapi32 shlwapi)
