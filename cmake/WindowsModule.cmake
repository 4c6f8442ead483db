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

# Every program and the DLL land in one folder, so a test finds the DLL beside itself.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

add_library(zr_module STATIC
  control/DebugLog.cpp
  control/IniValue.cpp
  control/PolicyPass.cpp
  control/ControlLoop.cpp
  detection/DriveScan.cpp
  environment/AgentPath.cpp
  environment/PlatformTable.cpp
  environment/SessionUser.cpp
)
target_include_directories(zr_module PUBLIC ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(zr_module PUBLIC advapi32 shlwapi)

# The shipped module: one export (control/ZRUDiskCtrl.def), a version resource,
# and nothing but Windows system DLLs among its imports.
configure_file(control/ZRUDiskCtrlVersion.h.in ${CMAKE_BINARY_DIR}/generated/ZRUDiskCtrlVersion.h)
add_library(ZRUDiskCtrl SHARED
  control/ModuleEntry.cpp
  control/ZRUDiskCtrl.def
  control/ZRUDiskCtrl.rc
)
target_include_directories(ZRUDiskCtrl PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(ZRUDiskCtrl PRIVATE zr_module)
set_target_properties(ZRUDiskCtrl PROPERTIES PREFIX "" OUTPUT_NAME ZRUDiskCtrl)

# The host simulator behind the README's first command.
add_executable(zr_host tools/HostSimulator.cpp)
target_include_directories(zr_host PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
if(MINGW)
  target_link_options(zr_host PRIVATE -municode)
endif()
add_dependencies(zr_host ZRUDiskCtrl)
