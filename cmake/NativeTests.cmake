# The native tree: the XML library's tests with the host compiler, plus the
# checks only a native build can run (comparison with libxml2).
set(ZR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_compile_options(-Wall -Wextra)
add_subdirectory(tests/xml)
add_subdirectory(bench)
# The audit file's schema and the integration guide, checked against what the
# module writes and holds.
add_subdirectory(tests/integration)
