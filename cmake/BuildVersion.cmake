# Run at every build (cmake -P) to write the module's version header: the
# version from VERSION, the commit it is built from and whether the checkout
# matched that commit. The header is rewritten only when its text changes, so
# an unchanged checkout rebuilds nothing.
#
# In:  ZR_SOURCE_DIR, ZR_TEMPLATE, ZR_OUTPUT, ZR_GIT (may be empty),
#      ZR_VERSION (major.minor.patch), ZR_COMPANY_NAME, ZR_PRODUCT_NAME,
#      ZR_FILE_DESCRIPTION.
# The copyright year is that of SOURCE_DATE_EPOCH, which defaults to the
# commit's time, so the same commit gives the same header on any day.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "." ";" zr_parts "${ZR_VERSION}")
list(GET zr_parts 0 ZR_VERSION_MAJOR)
list(GET zr_parts 1 ZR_VERSION_MINOR)
list(GET zr_parts 2 ZR_VERSION_PATCH)

# Sets `out` to git's output, and `out`_OK to whether git succeeded.
function(zr_git out)
  execute_process(COMMAND "${ZR_GIT}" -C "${ZR_SOURCE_DIR}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    set(${out} "${text}" PARENT_SCOPE)
    set(${out}_OK TRUE PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
    set(${out}_OK FALSE PARENT_SCOPE)
  endif()
endfunction()

set(commit "")
set(clean FALSE)
set(tagged FALSE)
if(ZR_GIT)
  # Only a checkout of this project counts, not one that merely contains it.
  zr_git(top rev-parse --show-toplevel)
  if(NOT top STREQUAL "")
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${ZR_SOURCE_DIR}" source)
  endif()
  if(NOT top STREQUAL "" AND top STREQUAL source)
    zr_git(commit rev-parse --verify --short=12 HEAD)
  endif()
endif()
# Compared as text: a hash is never read as a number or a boolean.
if(NOT commit STREQUAL "")
  # Untracked files count as changes too: a file that is not committed may
  # still be built or packed.
  zr_git(changes status --porcelain --untracked-files=normal)
  if(changes_OK AND changes STREQUAL "")
    set(clean TRUE)
  endif()
  zr_git(tags tag --points-at HEAD)
  string(REPLACE "\n" ";" tags "${tags}")
  if("v${ZR_VERSION}" IN_LIST tags)
    set(tagged TRUE)
  endif()
  if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    zr_git(epoch log -1 --format=%ct HEAD)
    if(NOT epoch STREQUAL "")
      set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    endif()
  endif()
endif()

# FILEFLAGS: a build from a commit that is not tagged v<version> is a
# pre-release; one that is not exactly a commit (changes in the checkout, or
# no checkout at all) is a private build and says so in PrivateBuild.
set(flags 0)
if(NOT tagged)
  math(EXPR flags "${flags} | 0x2")   # VS_FF_PRERELEASE
endif()
if(commit STREQUAL "")
  set(ZR_BUILD_COMMIT "unknown")
  set(ZR_BUILD_PRIVATE 1)
  set(ZR_PRIVATE_BUILD_TEXT "built outside a git checkout")
elseif(NOT clean)
  set(ZR_BUILD_COMMIT "${commit}-dirty")
  set(ZR_BUILD_PRIVATE 1)
  set(ZR_PRIVATE_BUILD_TEXT "uncommitted changes on ${commit}")
else()
  set(ZR_BUILD_COMMIT "${commit}")
  set(ZR_BUILD_PRIVATE 0)
  set(ZR_PRIVATE_BUILD_TEXT "")
endif()
if(ZR_BUILD_PRIVATE)
  math(EXPR flags "${flags} | 0x8")   # VS_FF_PRIVATEBUILD
endif()
math(EXPR ZR_FILE_FLAGS "${flags}" OUTPUT_FORMAT HEXADECIMAL)
if(tagged)
  set(ZR_BUILD_TAGGED 1)
else()
  set(ZR_BUILD_TAGGED 0)
endif()

string(TIMESTAMP ZR_COPYRIGHT_YEAR "%Y" UTC)
configure_file("${ZR_TEMPLATE}" "${ZR_OUTPUT}" @ONLY)
