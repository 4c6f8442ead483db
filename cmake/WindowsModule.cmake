# The module's code as one static library per subsystem, linked in one
# direction only (control -> detection -> audit -> log -> environment; xml on
# its own). The shipped DLL and the test executables link the same libraries,
# so tests exercise exactly the code that ships.

# The build settings (zr_settings, zr_strict_warnings) are made in the
# top-level CMakeLists.txt, before the first target.

# Headers that cross subsystems; a subsystem's own headers sit beside its sources.
target_include_directories(zr_settings INTERFACE ${CMAKE_SOURCE_DIR}/include)

# Host environment: agent paths, the session user, and the platform table.
add_library(zr_environment STATIC
  environment/AgentPath.cpp
  environment/FolderRelativeFile.cpp
  environment/PlatformTable.cpp
  environment/SessionUser.cpp
)
target_link_libraries(zr_environment PUBLIC zr_settings advapi32 setupapi cfgmgr32 ntdll)
target_link_libraries(zr_environment PRIVATE zr_strict_warnings)

# The diagnostic log, which every subsystem above writes to.
add_library(zr_log STATIC
  control/DebugLog.cpp
  control/IniValue.cpp
)
target_include_directories(zr_log PRIVATE ${CMAKE_SOURCE_DIR}/control)
target_link_libraries(zr_log PUBLIC zr_environment shlwapi)
target_link_libraries(zr_log PRIVATE zr_strict_warnings)

# Audit records: alert, reporter identity, audit file writer.
add_library(zr_audit STATIC
  audit/AuditDocument.cpp
  audit/AuditFile.cpp
  audit/AuditFileName.cpp
  audit/AuditFolder.cpp
  audit/AuditWriter.cpp
  audit/AuditWriterPool.cpp
  audit/CrtErrno.cpp
  audit/ReporterIdentity.cpp
  audit/UDiskAlert.cpp
)
target_include_directories(zr_audit PUBLIC ${CMAKE_SOURCE_DIR}/audit)
target_link_libraries(zr_audit PUBLIC zr_log zr_xml)
target_link_libraries(zr_audit PRIVATE zr_strict_warnings)

# Removable device detection: drive scan and device identification.
add_library(zr_detection STATIC
  detection/DeviceIdentification.cpp
  detection/DriveScan.cpp
  detection/InstanceIdParser.cpp
)
target_include_directories(zr_detection PUBLIC ${CMAKE_SOURCE_DIR}/detection)
target_link_libraries(zr_detection PUBLIC zr_audit)
target_link_libraries(zr_detection PRIVATE zr_strict_warnings)

# Control core: the loop and the policy pass.
add_library(zr_control STATIC
  control/ControlLoop.cpp
  control/PolicyPass.cpp
)
target_include_directories(zr_control PUBLIC ${CMAKE_SOURCE_DIR}/control)
target_link_libraries(zr_control PUBLIC zr_detection)
target_link_libraries(zr_control PRIVATE zr_strict_warnings)

# Everything the DLL is made of, for targets that want the whole module.
add_library(zr_module INTERFACE)
target_link_libraries(zr_module INTERFACE zr_control)

# The shipped module: one export (control/ZRUDiskCtrl.def), a version resource,
# and nothing but Windows system DLLs among its imports.
set(ZR_COMPANY_NAME "Orlix Labs")
set(ZR_PRODUCT_NAME "QDM host-audit agent")
set(ZR_FILE_DESCRIPTION "ZRUDiskCtrl removable-media control module")
# The version header is made at every build, since the commit and the
# checkout's state change without a configure (cmake/BuildVersion.cmake).
find_program(ZR_GIT git)
set(ZR_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/ZRUDiskCtrlVersion.h)
add_custom_target(zr_version_header
  COMMAND ${CMAKE_COMMAND}
          -DZR_SOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DZR_TEMPLATE=${CMAKE_SOURCE_DIR}/control/ZRUDiskCtrlVersion.h.in
          -DZR_OUTPUT=${ZR_VERSION_HEADER}
          -DZR_GIT=${ZR_GIT}
          -DZR_VERSION=${PROJECT_VERSION}
          -DZR_COMPANY_NAME=${ZR_COMPANY_NAME}
          -DZR_PRODUCT_NAME=${ZR_PRODUCT_NAME}
          -DZR_FILE_DESCRIPTION=${ZR_FILE_DESCRIPTION}
          -P ${CMAKE_SOURCE_DIR}/cmake/BuildVersion.cmake
  BYPRODUCTS ${ZR_VERSION_HEADER}
  COMMENT "Version header: VERSION, commit and checkout state"
  VERBATIM)
add_library(ZRUDiskCtrl SHARED
  control/ModuleEntry.cpp
  control/ZRUDiskCtrl.def
  control/ZRUDiskCtrl.rc
)
target_include_directories(ZRUDiskCtrl PRIVATE ${CMAKE_BINARY_DIR}/generated)
add_dependencies(ZRUDiskCtrl zr_version_header)
target_link_libraries(ZRUDiskCtrl PRIVATE zr_module zr_strict_warnings)
set_target_properties(ZRUDiskCtrl PROPERTIES PREFIX "" OUTPUT_NAME ZRUDiskCtrl)
if(MINGW)
  # Address-space layout randomisation and no-execute data. High-entropy
  # addresses exist for 64-bit images only.
  target_link_options(ZRUDiskCtrl PRIVATE -Wl,--dynamicbase -Wl,--nxcompat)

  # The release files: the stripped DLL that ships, and its debug information
  # in a separate file that the DLL names by a debug link (with its CRC), for
  # a debugger or a crash analysis beside the shipped file.
  set(ZR_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
  add_custom_command(TARGET ZRUDiskCtrl POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZR_RELEASE_DIR}
    # objcopy stamps a PE file it writes anew with the time, or with
    # SOURCE_DATE_EPOCH: 0 here, as the linker left it in the DLL.
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:ZRUDiskCtrl> ${ZR_RELEASE_DIR}/ZRUDiskCtrl.dll.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${ZR_RELEASE_DIR}/ZRUDiskCtrl.dll.debug
            $<TARGET_FILE:ZRUDiskCtrl> ${ZR_RELEASE_DIR}/ZRUDiskCtrl.dll
    COMMENT "Release files: stripped ZRUDiskCtrl.dll and ZRUDiskCtrl.dll.debug"
    VERBATIM)
elseif(MSVC)
  # MSVC keeps the debug information in the PDB already; the release folder
  # gets the DLL and its PDB. /DYNAMICBASE and /NXCOMPAT are the linker's defaults.
  target_link_options(ZRUDiskCtrl PRIVATE /DEBUG /OPT:REF /OPT:ICF)
  add_custom_command(TARGET ZRUDiskCtrl POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/release
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ZRUDiskCtrl> $<TARGET_PDB_FILE:ZRUDiskCtrl>
            ${CMAKE_BINARY_DIR}/release
    VERBATIM)
endif()

# The host simulator behind the README's first command, and the
# simulated-device module it can load (tools/CMakeLists.txt).
add_subdirectory(tools)
