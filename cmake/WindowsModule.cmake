# The module's code as one static library per folder, each declared in its
# folder's CMakeLists.txt, linked in one direction only (control -> detection
# -> audit -> log -> environment; xml on its own). A folder's headers are its
# own; those another folder may use sit in <folder>/include/<folder>/ and are
# included as "<folder>/Name.h". Each library sees only the include folders of
# the libraries it links, so an include against the order does not build.
# The shipped DLL and the test executables link the same libraries, so tests
# exercise exactly the code that ships.

# The build settings (zr_settings, zr_strict_warnings) are made in the
# top-level CMakeLists.txt, before the first target; xml/ is added there too.
add_subdirectory(environment)
add_subdirectory(log)
add_subdirectory(audit)
add_subdirectory(detection)
# The control core and the shipped ZRUDiskCtrl.dll.
add_subdirectory(control)

# The host simulator behind the README's first command, and the
# simulated-device module it can load (tools/CMakeLists.txt).
add_subdirectory(tools)
