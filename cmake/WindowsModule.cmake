# The module's code as one static library per subsystem, linked in one
# direction only (control -> detection -> audit -> log -> environment; xml on
# its own). The shipped DLL and the test executables link the same libraries,
# so tests exercise exactly the code that ships.

if(MINGW)
  # One file ships: the C++ runtime, libgcc and winpthread go inside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  target_compile_options(zr_settings INTERFACE -Wno-unused-parameter)
elseif(MSVC)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

# Every program and the DLL land in one folder, so a test finds the DLL beside itself.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

target_compile_definitions(zr_settings INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_include_directories(zr_settings INTERFACE ${CMAKE_SOURCE_DIR}/include)

# Host environment: agent paths, the session user, and the platform table.
add_library(zr_environment STATIC
  environment/AgentPath.cpp
  environment/PlatformTable.cpp
  environment/SessionUser.cpp
)
target_link_libraries(zr_environment PUBLIC zr_settings advapi32 setupapi cfgmgr32)

# The diagnostic log, which every subsystem above writes to.
add_library(zr_log STATIC
  control/DebugLog.cpp
  control/IniValue.cpp
)
target_link_libraries(zr_log PUBLIC zr_environment shlwapi)

# Audit records: alert, reporter identity, audit file writer.
add_library(zr_audit STATIC
  audit/AuditDocument.cpp
  audit/AuditFile.cpp
  audit/AuditFileName.cpp
  audit/AuditWriter.cpp
  audit/ReporterIdentity.cpp
  audit/UDiskAlert.cpp
)
target_include_directories(zr_audit PUBLIC ${CMAKE_SOURCE_DIR}/audit)
target_link_libraries(zr_audit PUBLIC zr_log zr_xml)

# Removable device detection: drive scan and device identification.
add_library(zr_detection STATIC
  detection/DeviceIdentification.cpp
  detection/DriveScan.cpp
  detection/InstanceIdParser.cpp
)
target_include_directories(zr_detection PUBLIC ${CMAKE_SOURCE_DIR}/detection)
target_link_libraries(zr_detection PUBLIC zr_audit)

# Control core: the loop and the policy pass.
add_library(zr_control STATIC
  control/ControlLoop.cpp
  control/PolicyPass.cpp
)
target_link_libraries(zr_control PUBLIC zr_detection)

# Everything the DLL is made of, for targets that want the whole module.
add_library(zr_module INTERFACE)
target_link_libraries(zr_module INTERFACE zr_control)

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
target_include_directories(zr_host PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(zr_host PRIVATE zr_settings)
if(MINGW)
  target_link_options(zr_host PRIVATE -municode)
endif()
add_dependencies(zr_host ZRUDiskCtrl)
